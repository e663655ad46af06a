#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>
#include <atomic>
#include <memory>
#include <mutex>

namespace Zel
{

/** The real-time synthesis engine of one plug-in instance.

    This first version owns what the processor relies on from the start: the
    engine lock, the one-thread build pool "Pool", the transport and controller
    fields the audio block writes, and the frontend interface through which the
    engine sees the plug-in. Render resources and the audio path arrive later.
*/
class SynthRTEngine : private juce::AsyncUpdater
{
public:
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
        virtual ~ISynthRTFrontend() = default;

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
    };

    explicit SynthRTEngine (ISynthRTFrontend& frontend);
    ~SynthRTEngine() override;

    /** Taken by the message thread, the load thread and prepareToPlay; never by the audio thread. */
    std::recursive_timed_mutex& getLock() noexcept { return engineLock; }

    ISynthRTFrontend& getFrontend() noexcept { return frontend; }
    juce::ThreadPool& getBuildPool() noexcept { return buildPool; }

    using juce::AsyncUpdater::triggerAsyncUpdate;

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
    void handleAsyncUpdate() override;

    ISynthRTFrontend& frontend;
    std::recursive_timed_mutex engineLock;
    juce::ThreadPool buildPool { 1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SynthRTEngine)
};

} // namespace Zel
