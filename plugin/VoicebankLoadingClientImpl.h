#pragma once
#include "plugin/SequenceStorage.h"
#include "voicebank/LoadingService.h"

#include <juce_events/juce_events.h>

#include <map>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class AudioPluginAudioProcessor;
namespace Zel { class SynthRTEngine; }
namespace Zel::SynthRT { struct VoicebankSelection; }

namespace Zel::lrva
{

/** What the loading client needs of the real-time engine: its lock, a look at the resource the
    message thread holds, and the two requests. The engine answers it (directly or through a small
    adapter); tests answer it with a fake.
*/
class IRenderResourceRequestSink
{
public:
    /** The models a request names when it does not reuse model data. */
    struct Selection
    {
        /** One singer style of the voicebank: its index and its timbre, pitch and timing groups. */
        struct Entry
        {
            int32_t styleIndex = -1;
            int32_t timbreGroup = 0;
            int32_t pitchGroup = 0;
            int32_t timingGroup = 0;
        };

        juce::var modelConfiguration;      ///< the model configuration object; void in a notes-only request
        juce::String sourcePath;           ///< left empty by the loading client
        juce::String singerStyleName;
        juce::String voicebankIdentifier;
        int32_t singerStyleIndex = -1;
        std::vector<Entry> styleEntries;
        /** Model files by full path: the bytes that passed their check, loaded instead of the file. */
        std::map<std::string, VoiceBank::CheckedContent> checkedContents;
        /** Model files by full path: the MD5 text the bytes loaded must have. */
        std::map<std::string, juce::String> expectedHashes;
    };

    /** What the client reads of the engine's current resource. */
    struct CurrentResource
    {
        std::shared_ptr<const void> resource;  ///< the engine's own resource, handed back to reuse it
        juce::String jobName;
        bool isPlaceholder = true;
        std::string timbreModelPath, pitchModelPath, timingModelPath, vocoderModelPath;
        int32_t timingSingerId = -1;
    };

    virtual ~IRenderResourceRequestSink() = default;

    /** The engine's recursive lock; the calls below take it too, so a caller may hold it. */
    virtual std::recursive_timed_mutex& getEngineLock() = 0;

    /** A copy of the resource the message thread holds; empty while there is none. */
    virtual std::optional<CurrentResource> getCurrentRenderResource() = 0;

    /** The name of the newest build job; empty when none was submitted. */
    virtual juce::String getLastBuildJobName() = 0;

    /** Asks for a resource built on the model data of `reuse` (when given) or by loading the models
        of `selection`, for this sequence and its notes. */
    virtual void requestRenderResource (const std::shared_ptr<const void>& reuse, const Selection& selection,
                                        const SequenceStorage::Sequence& sequence,
                                        const std::vector<TvkNote>& notes) = 0;

    /** Asks for the empty resource, which lets the loaded models go. */
    virtual void requestReleaseRenderResource() = 0;
};

/** The engine answering the loading client: its message-thread resource read under its lock, its
    requests with the selection converted field by field. Never waits for the message thread.
*/
class SynthRTEngineRequestSink final : public IRenderResourceRequestSink
{
public:
    explicit SynthRTEngineRequestSink (SynthRTEngine& target) noexcept : engine (target) {}

    std::recursive_timed_mutex& getEngineLock() override;
    std::optional<CurrentResource> getCurrentRenderResource() override;
    juce::String getLastBuildJobName() override;
    void requestRenderResource (const std::shared_ptr<const void>& reuse, const Selection& selection,
                                const SequenceStorage::Sequence& sequence, const std::vector<TvkNote>& notes) override;
    void requestReleaseRenderResource() override;

    /** The engine's form of a selection, field by field. */
    static SynthRT::VoicebankSelection toEngineSelection (const Selection& selection);

private:
    SynthRTEngine& engine;
};

/** The processor's client of the voicebank loading service: a loaded singer style becomes a render
    resource request, the chosen guids are mirrored into the processor, and every new sequence asks
    for a new resource (every 1000 ms while the engine holds only a placeholder).
*/
class VoicebankLoadingClientImpl : public VoiceBank::LoadingService::LoadingClient,
                                   public juce::ChangeListener,
                                   public juce::Timer
{
public:
    static constexpr int retryIntervalMs = 1000;

    VoicebankLoadingClientImpl (IRenderResourceRequestSink& engine, SequenceStorage& sequenceStorage,
                                AudioPluginAudioProcessor& processor);

    /** The processor's own: the sequence storage is the processor's and requests go to its engine. */
    VoicebankLoadingClientImpl (SynthRTEngine& engine, AudioPluginAudioProcessor& processor);

    ~VoicebankLoadingClientImpl() override;

    void onSingerStyleLoaded (const VoiceBank::LoadedSingerStyle& style) override;
    void onDataStoreChanged() override {}
    void onScanStarted() override {}
    void onProgress (double) override {}
    void onScanFinished() override {}

    /** The sequence storage stored a new sequence (inside its change message, storage lock held). */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The retry while the engine holds a placeholder. */
    void timerCallback() override;

    /** The selection of the last full request, if any. */
    std::optional<IRenderResourceRequestSink::Selection> getLastFullSelection() const;

    /** The selection a loaded style asks the engine for. */
    static IRenderResourceRequestSink::Selection makeSelection (const VoiceBank::LoadedSingerStyle& style);

    /** Whether the current resource already holds the models this style needs. */
    static bool canReuseModels (const IRenderResourceRequestSink::CurrentResource& current, const juce::String& lastJobName,
                                const VoiceBank::LoadedSingerStyle& style);

private:
    struct Notes
    {
        SequenceStorage::Sequence sequence;
        std::vector<TvkNote> notes;
    };

    Notes takeNotes() const;
    void request (const std::shared_ptr<const void>& reuse, const IRenderResourceRequestSink::Selection& selection,
                  const Notes& notes);
    void mirrorSelection (const VoiceBank::LoadedSingerStyle& style);

    std::unique_ptr<IRenderResourceRequestSink> ownSink;
    IRenderResourceRequestSink& engine;
    std::shared_ptr<SequenceStorage> storageOwner;
    SequenceStorage& sequenceStorage;
    AudioPluginAudioProcessor& processor;
    std::optional<IRenderResourceRequestSink::Selection> lastFullSelection;
    mutable std::mutex clientMutex;
    std::shared_ptr<int> lifetime { std::make_shared<int> (0) };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoicebankLoadingClientImpl)
};

} // namespace Zel::lrva
