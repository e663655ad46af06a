#pragma once
#include "engine/EnvelopeFollower.h"
#include <array>
#include <cmath>

namespace Zel
{

/** y = b0 x + b1 x1 + a1 y1: the 10 Hz control smoothers inside the chain. */
struct OnePoleSmoother
{
    float b0 = 1.0f, b1 = 0.0f, a1 = 0.0f;
    float x1 = 0.0f, y1 = 0.0f;

    void prepare (float cutoffHz, float fs) noexcept;
    void reset() noexcept { x1 = y1 = 0.0f; }
    /** A value that is not finite is never kept: the smoother starts again from rest and gives 0. */
    float process (float x) noexcept
    {
        const float y = b0 * x + b1 * x1 + a1 * y1;
        if (! std::isfinite (y))
        {
            reset();
            return 0.0f;
        }
        x1 = x;
        y1 = y;
        return y;
    }
};

/** One second-order section, direct form I, feedback signs folded in. */
struct BiquadSection
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    /** theta is pi times the frequency; K = tan (theta / fs). */
    void setButterworthLowPass (float theta, float fs) noexcept;
    void setButterworthHighPass (float theta, float fs) noexcept;
    /** Centre gain n / d. */
    void setPeaking (float theta, float fs, float n, float d) noexcept;
    /** omega = theta / fs directly (no pre-warp); A the amplitude factor, s the slope divisor. */
    void setHighShelf (float theta, float fs, float amplitude, float slope) noexcept;
    void setPassThrough() noexcept;
    void reset() noexcept { x1 = x2 = y1 = y2 = 0.0f; }
    /** Resets when every stored value is below floor in size. */
    void settleBelow (float floor) noexcept
    {
        if (std::abs (x1) < floor && std::abs (x2) < floor && std::abs (y1) < floor && std::abs (y2) < floor)
            reset();
    }

    /** A value that is not finite is never kept: the section starts again from rest and gives 0. */
    float process (float x) noexcept
    {
        const float y = b0 * x + b1 * x1 + b2 * x2 + a1 * y1 + a2 * y2;
        if (! std::isfinite (y))
        {
            reset();
            return 0.0f;
        }
        x2 = x1; x1 = x;
        y2 = y1; y1 = y;
        return y;
    }
};

/** Feed-forward compressor with a soft knee; the followers smooth the gain reduction in dB. */
struct Compressor
{
    float thresholdDb = 0.0f;
    float ratio = 1.0f;
    float kneeDb = 1.0f;
    std::array<EnvelopeFollower, 2> followers;
    std::array<BiquadSection, 2> sideChain;
    int channels = 1;
    float sampleRate = 44100.0f;
    float makeupDb = 0.0f;
    float gainReductionDb = 0.0f;

    void prepare (float fs, float threshold, float ratioToUse, float knee, float makeup,
                  float attackSeconds, float releaseSeconds) noexcept;
    /** One mono sample through channel 0. */
    float process (float x) noexcept;
};

/** Five sections in cascade per channel. */
struct FilterBank
{
    std::array<std::array<BiquadSection, 2>, 5> sections; // section-major, two channels
    int channels = 1;
    float sampleRate = 44100.0f;

    float process (float x) noexcept
    {
        for (auto& section : sections)
            x = section[0].process (x);
        return x;
    }
};

/** The fixed voice-processing chain after the resampler: input trim, a four-band parallel compressor
    crossfaded with the trimmed voice, two high-passed compressor and equaliser stages whose second
    adds the presence, and an output trim. Mono: channel 0 only. */
class VoiceEffectChain
{
public:
    static constexpr int maximumPiece = 2048;

    VoiceEffectChain() { prepare (44100.0); }

    /** Every coefficient for the rate; clears the smoothers, followers, crossover and stage filters
        (the filter banks keep their state) and sets the default targets. */
    void prepare (double sampleRate) noexcept;

    /** presenceGain := 10^(curve (presencePosition) / 20); mixAmount := compressorMix; trims refreshed. */
    void setControlValues (float presencePosition, float compressorMix) noexcept;

    /** From the Presence knob (0..100): mix 1.12 p and presence curve (0.8 p), both clamped, p = sqrt (presence / 100). */
    void setPresence (float presence) noexcept;

    /** Reads n dry samples and writes n processed ones (may be the same array). */
    void process (const float* dry, float* out, int numSamples) noexcept;

    /** Before a block of silence: every filter section whose state is all below tailFloor starts again
        from rest. With denormals flushed a decaying section does not reach zero by itself but ends in
        a cycle of values near the smallest normal float (the flush feeds it), so without this the
        chain would never come to rest. */
    void settleTails() noexcept;
    static constexpr float tailFloor = 1.0e-30f; // -600 dB

    /** Whether one sample of +0.0 would give exactly zero and leave every filter, follower and smoother
        exactly as it is, so that a run of them can be skipped. Found by running that sample on a copy
        (about as dear as one sample); the targets set by setPresence() are part of what is compared.
        Asked inside the audio block, whose flushed denormals the answer depends on. */
    bool isAtRest() const noexcept;

    /** The presence curve in dB at a position 0..1 (three points at 0, 0.5 and 1, linear between). */
    float presenceCurveDb (float position) const noexcept;

    float getMixAmount() const noexcept { return mixAmount; }
    float getPresenceGain() const noexcept { return presenceGain; }
    float getInputTrimGain() const noexcept { return inputTrimGain; }
    float getOutputTrimGain() const noexcept { return outputTrimGain; }

    static constexpr float inputTrimDb = -3.0f;
    static constexpr float outputTrimDb = 1.726f;
    static constexpr std::array<float, 3> presenceCurve { -76.3f, -36.3f, -6.3f };

private:
    float processSample (float x) noexcept;

    double sampleRate = 44100.0;

    OnePoleSmoother inputTrim, mixSmoother, presenceSmoother, outputTrim;
    float inputTrimGain = 1.0f, outputTrimGain = 1.0f, mixAmount = 0.7f, presenceGain = 0.0f;

    BiquadSection crossoverLow, crossoverHigh, crossoverAir;
    Compressor bandLow, bandMid, bandHigh, bandAir;

    BiquadSection stageAHighPass, stageBHighPass;
    Compressor compressorA, compressorB;
    FilterBank bankA, bankB;
};

} // namespace Zel
