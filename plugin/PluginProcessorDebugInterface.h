#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include "engine/Sequence.h"

#include <cstdint>
#include <memory>

// What the developer tools see of the processor: the one header of plugin/ that devtools/ includes.
namespace Zel::VoiceBank { class LoadingTool; }

namespace Zel::DebugTool
{
class DebugTools;
class SequenceStoragePreviewerWindow;

/** What the developer windows see of one processor: the processor and its four tree members.
    The trees are the members themselves, not copies, so an inspector listening to one hears the
    processor giving the member a new tree. Owns nothing. */
struct PluginProcessorDebugInterface
{
    juce::AudioProcessor* processor = nullptr;
    juce::ValueTree* publicParameterTree = nullptr;  ///< "Parameters"
    juce::ValueTree* privateParameterTree = nullptr; ///< "lirava_private"
    juce::ValueTree* editorStateTree = nullptr;      ///< "lirava_editor"
    juce::ValueTree* profilerStateTree = nullptr;    ///< "lirava_profiler"
};

/** What the sequence storage previewer reads of the processor's sequence storage. */
class ISequenceStorageView
{
public:
    virtual ~ISequenceStorageView() = default;

    struct Preview
    {
        lrva::Sequence workingSequence;
        std::int64_t timestampMs = 0;
    };

    /** A copy of the working sequence and its time stamp, taken under the storage's lock. */
    virtual Preview takePreview() const = 0;

    /** One synchronous change message per store, sent from the storing thread with the storage's
        lock held: a listener only takes note there. */
    virtual juce::ChangeBroadcaster& getChangeMessages() noexcept = 0;
};

/** What the developer menu does to one processor. */
class IProcessorDebugActions
{
public:
    virtual ~IProcessorDebugActions() = default;

    /** Expires when the processor goes; every menu action checks it first. */
    virtual std::weak_ptr<const int> getLifetimeToken() const noexcept = 0;
    virtual std::shared_ptr<DebugTools> getDebugTools() const = 0;
    virtual VoiceBank::LoadingTool& getLoadingTool() = 0;
    virtual std::shared_ptr<ISequenceStorageView> getSequenceStorageView() const = 0;
    /** Keeps the previewer window, replacing the one opened before. */
    virtual void setSequenceStoragePreviewerWindow (std::shared_ptr<SequenceStoragePreviewerWindow> window) = 0;
    virtual void requestReleaseRenderResource() = 0;
    virtual void startVoiceBankScan() = 0;
    virtual void loadTestSequence (bool blankPhonemes) = 0;
};

} // namespace Zel::DebugTool
