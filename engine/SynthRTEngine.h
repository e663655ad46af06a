#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>
#include <atomic>
#include <memory>
#include <mutex>

#include "engine/EngineAudioPath.h"
#include "engine/LiravaResampleSupplyer.h"
#include "engine/ParameterHandle.h"
#include "engine/RenderResourceHandOver.h"
#include "engine/GuideToneMidi.h"
#include "engine/OutputLevelMeter.h"
#include "engine/PullHybridResampler.h"
#include "engine/SecondOrderSmoother.h"
#include "engine/VoiceEffectChain.h"

namespace Zel
{

/** The real-time synthesis engine of one plug-in instance.

    Owns the engine lock, the render-resource hand-over (its builder runs the
    one-thread pool "Pool"), the transport and controller fields the audio block
    writes, the audio path after synthesis (frame supplier, resampler, voice
    effect chain, output smoothers and meter) and the frontend interface through
    which the engine sees the plug-in.

    Message-thread work is asked for by a flag that a 20 ms message-thread timer
    polls: posting a message from the audio thread would take a lock.
*/
class SynthRTEngine : private juce::Timer,
                      private SynthRT::RenderResourceHandOver::Listener
{
public:
    using RenderResource = SynthRT::RenderResource;
    using VoicebankSelection = SynthRT::VoicebankSelection;
    using RenderResourceBuildResult = SynthRT::RenderResourceBuildResult;
    using ModelData = SynthRT::Resource::ModelData;

    using SecondOrderSmoother = Zel::SecondOrderSmoother;
    using OutputLevelMeter = Zel::OutputLevelMeter;
    using VoiceEffectChain = Zel::VoiceEffectChain;
    using EnvelopeFollower = Zel::EnvelopeFollower;

    /** Parameter identifiers the engine asks its frontend for. */
    struct ParameterID
    {
        static inline const juce::Identifier Air                { "SynthRTEngine::Air" };
        static inline const juce::Identifier Attack             { "SynthRTEngine::Attack" };
        static inline const juce::Identifier Formant            { "SynthRTEngine::Formant" };
        static inline const juce::Identifier Fuzzy              { "SynthRTEngine::Fuzzy" };
        static inline const juce::Identifier KeepVoicing        { "SynthRTEngine::KeepVoicing" };
        static inline const juce::Identifier Kero               { "SynthRTEngine::Kero" };
        static inline const juce::Identifier Key                { "SynthRTEngine::Key" };
        static inline const juce::Identifier MIDIPitchbendRange { "SynthRTEngine::MIDIPitchbendRange" };
        static inline const juce::Identifier OutGain            { "SynthRTEngine::OutGain" };
        static inline const juce::Identifier Power              { "SynthRTEngine::Power" };
        static inline const juce::Identifier PitchShift         { "SynthRTEngine::PitchShift" };
        static inline const juce::Identifier Presence           { "SynthRTEngine::Presence" };
        static inline const juce::Identifier SingerStyle        { "SynthRTEngine::SingerStyle" };
        static inline const juce::Identifier Timing             { "SynthRTEngine::Timing" };
        static inline const juce::Identifier Tuning             { "SynthRTEngine::Tuning" };
        static inline const juce::Identifier VibratoAuto        { "SynthRTEngine::VibratoAuto" };
        static inline const juce::Identifier VibratoManual      { "SynthRTEngine::VibratoManual" };
    };

    /** The engine's view of the plug-in that owns it. */
    class ISynthRTFrontend
    {
    public:
        using FrameInfos = std::vector<SynthRT::View::SynthRTFrameInfo>;

        /** Notes handed to the engine directly rather than through the sequence storage: a request
            whose sequence has source kind 1 sings the notes held here when it is made. */
        struct SequenceSlot
        {
            std::mutex lock;
            std::vector<TvkNote> notes;
            bool pending = false;               ///< notes stored that no request has taken yet
            lrva::Sequence sequence; ///< the record to request with (kind 1 once filled)
        };

        ISynthRTFrontend() = default;
        virtual ~ISynthRTFrontend() = default;

        //==============================================================================
        /** Any thread: fills the slot. The sequence record is kept with source kind 1, so requesting
            with getSequenceSlotRecord() sings these notes. */
        void storeInSequenceSlot (const lrva::Sequence& sequence, const std::vector<TvkNote>& notes);
        /** A copy of the slot's sequence record (source kind 4 until the slot is filled). */
        lrva::Sequence getSequenceSlotRecord() const;
        /** A copy of the slot's notes; the slot is no longer pending. */
        std::vector<TvkNote> takeSequenceSlotNotes();
        bool isSequenceSlotPending() const;

        /** The frame records of the resource the message thread holds, read-only; replaced on the
            message thread each time a new resource arrives there. Safe from any thread. */
        std::shared_ptr<const FrameInfos> getPublishedFrameInfos() const { return std::atomic_load (&publishedFrameInfos); }
        void setPublishedFrameInfos (std::shared_ptr<const FrameInfos> infos) { std::atomic_store (&publishedFrameInfos, std::move (infos)); }

        virtual bool isSynthesisAllowed() const = 0;
        virtual bool isRenderResourceSwapAllowed() const = 0;
        virtual bool isParameterAvailable (const juce::Identifier& engineId) const = 0;
        virtual float getParameterValue (const juce::Identifier& engineId, float fallback) const = 0;
        virtual void setLatencySamples (int samples) = 0;
        virtual void notifyLatencyUpdated (float coreLatencySeconds) = 0;
        virtual void notifyRenderResourceForAudioThreadIsChanged() = 0;
        virtual void notifyRenderResourceForMessageThreadIsChanged() = 0;
        virtual void notifyRenderResourceRequestWillGenerateData() = 0;
        virtual void suspendProcessing (bool shouldSuspend) = 0;
        /** Requester's thread, engine lock held: must not wait for the message thread. */
        virtual void notifyRenderResourceRequested() {}
        /** Pool thread, no lock held. */
        virtual void notifyRenderResourceBuildFinished (const RenderResourceBuildResult&) {}
        /** Message thread, on each tick of the engine's own timer: for what the frontend hears from
            the audio thread through flags, so the two need not wake the message thread apart.
            True when it found something to do (the timer then keeps its short period). */
        virtual bool pollWithEngineTimer() { return false; }

        /** Off the audio thread: a handle for engineId; invalid when the frontend does not know it. */
        virtual ParameterHandle resolveParameter (const juce::Identifier& engineId) const { (void) engineId; return {}; }
        /** Audio thread: the value behind a resolved handle (fallback for an invalid one), read without
            touching a string or an identifier. */
        virtual float parameterValue (ParameterHandle handle, float fallback) const noexcept { (void) handle; return fallback; }

    private:
        std::shared_ptr<const FrameInfos> publishedFrameInfos = std::make_shared<const FrameInfos>();
        std::unique_ptr<SequenceSlot> sequenceSlot = std::make_unique<SequenceSlot>();

        JUCE_DECLARE_NON_COPYABLE (ISynthRTFrontend)
    };

    /** core is the synthesis core behind model loading and pre-computation. */
    explicit SynthRTEngine (ISynthRTFrontend& frontend,
                            const SynthRT::Resource::ICoreModelCalls& core = SynthRT::Resource::getSynthesisCore());
    ~SynthRTEngine() override;

    /** Taken by the message thread, the load thread and prepareToPlay; never by the audio thread. */
    std::recursive_timed_mutex& getLock() noexcept { return engineLock; }

    ISynthRTFrontend& getFrontend() noexcept { return frontend; }

    //==============================================================================
    /** Message or loading thread: a resource on the models of current (when it has model data) or
        on those the selection names, for this sequence and its notes. Takes the engine lock; never
        waits for the message thread. */
    void requestRenderResource (std::shared_ptr<const RenderResource> current, const VoicebankSelection& selection,
                                const lrva::Sequence& sequence, const std::vector<TvkNote>& notes);

    /** Asks for the empty resource, which lets the loaded models go. */
    void requestReleaseRenderResource();

    /** Audio thread, once per block before rendering: true when a new resource was installed.
        Takes no lock, allocates and frees nothing. */
    bool adoptNewRenderResource() noexcept;

    /** Audio thread, after an adoption: replaces the latency figure from the adopted resource when it is
        not a placeholder and its model data is complete; otherwise the previous figure stays. */
    void updateLatencyFromAudioResource() noexcept;

    /** Under the engine lock: the resource the message thread holds (a placeholder at first). */
    std::shared_ptr<const RenderResource> getMessageThreadResource() const { return handOver.getMessageThreadResource(); }
    /** Under the engine lock: every build job name, in submission order. */
    const juce::StringArray& getSubmittedJobNames() const noexcept { return handOver.getSubmittedJobNames(); }
    /** Audio thread only. */
    const std::shared_ptr<const RenderResource>& getAudioThreadResource() const noexcept { return handOver.getAudioThreadResource(); }

    SynthRT::RenderResourceHandOver& getHandOver() noexcept { return handOver; }

    /** Asks the message thread to take over the pending resource. Safe on the audio thread:
        it only sets a flag that a message-thread timer polls (posting a message would lock). */
    void triggerAsyncUpdate() noexcept { asyncUpdatePending.store (true, std::memory_order_release); }
    /** Message thread: runs a pending update now (tests, teardown). */
    void handleUpdateNowIfNeeded();

    /** The timer's period: short while anything is on its way, long once nothing was for a while.
        Only the audio thread's flags can arrive while it is long; they wait one long period at most. */
    static constexpr int busyPeriodMs = 20;
    static constexpr int idlePeriodMs = 200;
    static constexpr int idleTicksBeforeSlowing = 25;

    /** Any thread but the audio thread (it takes a lock): the timer goes back to its short period,
        for work just asked for. Requests for a resource do it themselves. */
    void wakeTimer();

    /** The timer's current period (0 once stopped). */
    int getTimerPeriodMs() const;

    //==============================================================================
    /** Steps of audio preparation that belong to the engine; the caller holds the engine lock.
        Sets the rate, effect chain, smoothers, meter, resampler (bypassed at 32000 Hz),
        work buffer and controller values. */
    void prepareAudio (double sampleRate, int maximumExpectedSamplesPerBlock);

    /** 8 x block size, at least 4096. */
    static int workLengthFor (int maximumExpectedSamplesPerBlock) noexcept;

    /** Whether the current audio resource has pre-computed frames to render. */
    bool audioResourceHasFrames() const noexcept
    {
        const auto& resource = getAudioThreadResource();
        return resource != nullptr && resource->preComputeData != nullptr && ! resource->preComputeData->timbreFrames.empty();
    }
    bool hasAudioResource() const noexcept { return getAudioThreadResource() != nullptr; }
    /** One row of a voice's style table: the style id and the model groups it selects. */
    using SingerStyleEntry = SynthRT::VoicebankSelection::Entry;

    /** The entry with exactly styleId, else the one with the largest id below it (the first such in
        table order when ids repeat); null for an empty table or when every id is above styleId. */
    static const SingerStyleEntry* findSingerStyle (const SingerStyleEntry* table, int count, int styleId) noexcept;

    /** Audio thread: a placeholder resource selects groups 0 and style -1; otherwise the style table of
        the resource's model data picks the groups for the truncated style parameter. Without a resource
        the fields keep their values. */
    void selectSingerStyle (float styleParameter) noexcept;

    /** The style table of the current audio resource's model data. */
    const SingerStyleEntry* getAudioResourceStyles (int& count) const noexcept
    {
        const auto& resource = getAudioThreadResource();
        const auto* data = resource != nullptr ? resource->modelData.get() : nullptr;
        count = data != nullptr ? (int) data->styleEntries.size() : 0;
        return count > 0 ? data->styleEntries.data() : nullptr;
    }

    /** Audio thread: the notes the current audio resource sings, ordered by begin; null when it has none. */
    const lrva::SungNote* getAudioResourceNotes (int& numNotes) const noexcept
    {
        const auto& resource = getAudioThreadResource();
        numNotes = resource != nullptr ? (int) resource->sungNotes.size() : 0;
        return numNotes > 0 ? resource->sungNotes.data() : nullptr;
    }
    bool audioResourceIsPlaceholder() const noexcept
    {
        const auto& resource = getAudioThreadResource();
        return resource == nullptr || resource->isPlaceholder;
    }

    /** Message thread, under the engine lock: the resource the message thread took over last is
        complete, not a placeholder, and the audio path has frames to render from. */
    bool messageThreadResourceHasData() const;

    /** Latency in samples at hostRate: (core + resampler seconds) x host rate, rounded half away from zero.
        The resampler term is ((taps / 2) + 3) / 256000 s, none when bypassed. */
    static int computeLatencySamples (float coreSeconds, bool resamplerBypassed, int resamplerTaps, float hostRate) noexcept;

    // The audio path: the supplier renders from what audioPath gives it.
    EngineAudioPath audioPath { *this };
    LiravaResampleSupplyer frameSupplier { audioPath };
    REX::PullHybridResampler<float> resampler;
    std::unique_ptr<VoiceEffectChain> voiceEffectChain;
    SecondOrderSmoother outputGainSmoother;
    SecondOrderSmoother presenceMixSmoother;
    OutputLevelMeter outputMeter;

    /** The latency last reported: replaced at each adoption of a complete resource. */
    int latencySamples = 0;
    float totalLatencySeconds = 0.0f;
    float engineLatencySeconds = 0.0f;

    /** The thread inside the audio block, none outside it. */
    std::atomic<juce::Thread::ThreadID> audioThreadId { nullptr };

    // Fields the processor's audio block and preparation write and read.
    double positionSeconds = 0.0;
    bool isPlaying = false;
    bool isRecording = false;
    float hostSampleRate = 44100.0f;
    std::atomic<int> pitchBendValue { 8192 };
    std::atomic<int> modulationControllerValue { 64 };
    std::atomic<int> powerControllerValue { 64 };
    std::atomic<int> outputControllerValue { 64 };
    std::atomic<int> timbreGroup { 0 };
    std::atomic<int> pitchGroup { 0 };
    std::atomic<int> currentStyleId { -1 };
    int blockSize = 0;
    juce::AudioBuffer<float> workBuffer;

private:
    void timerCallback() override;
    void handleAsyncUpdate();

    // What the hand-over tells the engine goes on to the frontend.
    void notifyRenderResourceRequested() override { frontend.notifyRenderResourceRequested(); }
    void notifyRenderResourceRequestWillGenerateData() override { frontend.notifyRenderResourceRequestWillGenerateData(); }
    bool isRenderResourceSwapAllowed() const override { return frontend.isRenderResourceSwapAllowed(); }
    void notifyRenderResourceForAudioThreadIsChanged() override { frontend.notifyRenderResourceForAudioThreadIsChanged(); }
    void notifyRenderResourceForMessageThreadIsChanged() override { frontend.notifyRenderResourceForMessageThreadIsChanged(); }
    void notifyRenderResourceBuildFinished (const RenderResourceBuildResult& result) override
    {
        frontend.notifyRenderResourceBuildFinished (result);
    }
    std::vector<TvkNote> getSequenceSlotNotes() override { return frontend.takeSequenceSlotNotes(); }
    void publishFrameInfos (std::shared_ptr<const std::vector<SynthRT::View::SynthRTFrameInfo>> infos) override
    {
        frontend.setPublishedFrameInfos (std::move (infos));
    }

    std::atomic<bool> asyncUpdatePending { false };

    void setTimerPeriod (int periodMs);
    mutable std::mutex periodLock; // message, loading and build threads; never the audio thread
    int timerPeriodMs = 0;
    bool timerStopped = false;
    std::atomic<std::uint32_t> wakes { 0 };
    int idleTicks = 0; // message thread

    ISynthRTFrontend& frontend;
    mutable std::recursive_timed_mutex engineLock;
    // After the lock it uses; its destructor stops the jobs and shuts the pool down.
    SynthRT::RenderResourceHandOver handOver;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SynthRTEngine)
};

} // namespace Zel
