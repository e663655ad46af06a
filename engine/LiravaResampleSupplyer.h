#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/EnvelopeFollower.h"
#include "engine/PullHybridResampler.h"
#include "engine/SecondOrderSmoother.h"
#include "engine/resources/CoreModelCalls.h"

namespace Zel
{

/** The source end of the audio path: renders whole 160-sample frames at 32000 Hz through the
    synthesis core (one pitch-generator step and one render call per frame) from the pre-computed
    frames of the current render resource, and hands them to the resampler.

    The supplier itself knows nothing of the engine or the framework: what it renders from comes,
    once per call, from its ISource (the engine's audio path), so it can also run headless.
    Everything it touches per call is sized at construction. */
class LiravaResampleSupplyer : public REX::PullHybridResampler<float>::ISupplier
{
public:
    /** The thirteen expression parameters, read once per call in this order. */
    struct Parameters
    {
        float pitchbendRange = 0.0f; ///< semitones
        float pitchShift = 0.0f;     ///< cents
        float power = 0.0f;          ///< 0..100
        float air = 0.0f;            ///< 0..100
        float kero = 0.0f;           ///< quantisation step in cents (below 0.05: off)
        float fuzzy = 0.0f;          ///< 0..100
        float attack = 0.0f;         ///< 0..100
        float timing = 0.0f;         ///< ms; positive sounds later
        float formant = 0.0f;        ///< 0..100
        float key = 0.0f;            ///< semitones
        float tuning = 0.0f;         ///< Hz of A4
        float vibratoAuto = 0.0f;    ///< 0..100
        float vibratoManual = 0.0f;  ///< passed on as the vibrato depth
    };

    /** What one call renders from. Pointers stay valid for the call (the resource is held by the
        audio slot, which only the audio thread swaps). */
    struct Inputs
    {
        const SynthRT::Resource::ICoreModelCalls* core = nullptr;
        Tvk::PitchModel* pitchModel = nullptr;
        Tvk::PitchGenerator* pitchGenerator = nullptr;
        Tvk::TimbreModel* timbreModel = nullptr;
        Tvk::RenderEngine* renderingEngine = nullptr;

        const float* pitchFrames = nullptr;
        std::size_t pitchFloats = 0;
        const float* timbreFrames = nullptr;
        const float* smoothedTimbreFrames = nullptr; ///< same shape as timbreFrames, or null
        std::size_t timbreFloats = 0;

        Parameters parameters;
        std::int32_t pitchBendValue = 8192; ///< 14-bit, 8192 = centre
        std::int32_t pitchSinger = 0;
        std::int32_t timbreSinger = 0;
        bool synthesisAllowed = false;
        /** KeepVoicing: a stopped transport renders the all-zero frame as it is, so the voice goes on
            sounding; off, it renders a silence that began at the stop. */
        bool keepVoicing = false;
    };

    /** Supplies the inputs of each call; audio thread only. */
    struct ISource
    {
        virtual ~ISource() = default;
        /** False when there is no complete render resource: the call then writes silence. */
        virtual bool beginSupply (Inputs& inputs) noexcept = 0;
        /** A user override of the pitch step's result for this row; false when there is none. */
        virtual bool getPitchOverride (int row, float& pitchCents, float& autoVibratoCents) const noexcept
        {
            (void) row; (void) pitchCents; (void) autoVibratoCents;
            return false;
        }
    };

    static constexpr int frameBufferSize = 1024;
    static constexpr int renderBufferSize = 512;
    static constexpr int breathOffset = 256;
    static constexpr int leftoverCapacity = 8192;
    static constexpr float minimumPitchCents = -5400.0f;
    static constexpr float maximumPitchCents = 4800.0f;

    explicit LiravaResampleSupplyer (ISource& source);

    /** Fills dest[0..numSamples) with synthesis-rate samples. */
    void supply (int numSamples, float* dest) noexcept override;

    /** Set by the audio block before each pull: the host time in seconds, or -1 while stopped.
        Frames before the part are rendered as silence while the transport runs; while it is
        stopped the all-zero frame is rendered, with KeepVoicing off as a silence that began at the
        stop, so the voice rings out for the first 90 ms of it and then rests. */
    void setPosition (double seconds, bool running) noexcept
    {
        playPositionSeconds = seconds;
        transportRunning = running;
    }
    void setPosition (double seconds) noexcept { setPosition (seconds, seconds >= 0.0); }
    double getPosition() const noexcept { return playPositionSeconds; }

    /** The envelope of the rendered voice (before the gate) after the last frame. */
    float getEnvelopeLevel() const noexcept { return voicingLevel; }
    int getLeftoverCount() const noexcept { return leftoverCount; }
    /** Forgets the samples rendered for the position before a relocation. */
    void dropLeftover() noexcept { leftoverCount = 0; }

    /** Whether frames inside a rest skip the core's calls (the default). A rest is a run of frames
        the core says render exact zeros: at its first frame the core keeps its rendering engine's
        state (and a network pitch generator's) aside and at its end returns to it, with the
        shortcut or without, so skipping is the same as running; a rule-based pitch generator steps
        through the rest either way. Off only to check that. */
    void setRestShortcut (bool shouldSkip) noexcept { restShortcut = shouldSkip; }
    /** Whether rests are begun at all (the default). Off, the core's state is never kept aside or
        returned and every call is made: the voice as it is without rests, only to check against. */
    void setRests (bool allowed) noexcept { restsAllowed = allowed; }
    /** Frames whose core calls were skipped since construction. */
    std::uint64_t getFramesSkipped() const noexcept { return framesSkipped; }

    //==============================================================================
    // The derived values of one parameter snapshot, public for tests and tools.
    struct Derived
    {
        float bendCents = 0.0f;
        float control = 0.0f;
        float airGain = 1.0f;
        float airAmount = 0.0f;
        float noiseAmount = 0.0f;
        float blend = 1.0f;
        float timingOffset = 0.0f; ///< samples at the timbre rate
        float formantShift = 0.0f;
        float keyCents = 0.0f;
        float tuningCents = 0.0f;
        float autoVibratoScale = 1.0f;
    };

    static Derived derive (const Parameters& p, std::int32_t pitchBendValue, float timbreSampleRate) noexcept;

    /** Pitch after vibrato scaling, shift, optional quantisation, bend, tuning and key, clamped. */
    static float finalPitch (const SynthRT::Resource::Core::PitchFrameOutput& step, float shift, float kero,
                             float autoVibratoScale, float offsetCents) noexcept;

private:
    void silence (int numSamples, float* dest) noexcept;

    ISource& source;
    double playPositionSeconds = 0.0;
    bool transportRunning = true;
    BasicSecondOrderSmoother<double> pitchShiftSmoother;
    BasicSecondOrderSmoother<double> airGainSmoother;
    EnvelopeFollower outputEnvelope;
    std::vector<float> frameBuffer;
    std::vector<float> pitchBuffer;
    std::vector<float> leftover;
    int leftoverCount = 0;
    float voicingLevel = 0.0f;

    // The rest: whether the frame last handed to the core silences the next call, whether the
    // core's state is kept aside for a rest under way, and for which core objects.
    bool restShortcut = true, restsAllowed = true;
    bool lastFrameSilences = false;
    int silentCalls = 0;
    bool resting = false;
    const Tvk::RenderEngine* restEngine = nullptr;
    const Tvk::PitchGenerator* restGenerator = nullptr;
    int stoppedFrames = 0;
    std::uint64_t framesSkipped = 0;
};

} // namespace Zel
