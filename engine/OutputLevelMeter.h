#pragma once
#include "engine/EnvelopeFollower.h"
#include <cmath>
#include <cstdint>

namespace Zel
{

/** Fast level (envelope follower) and a held peak over the final output, for the editor's meter. */
struct OutputLevelMeter
{
    EnvelopeFollower follower;
    float level = 0.0f;
    float sampleRate = 44100.0f;
    float holdSeconds = 3.0f;
    int holdSamples = 0;
    float releaseSeconds = 0.2f;
    float releaseCoefficient = 0.0f;
    float peak = 0.0f;
    // Unsigned so the counter wraps cleanly after hours of audio; only differences are used.
    std::uint32_t peakSample = 0;
    std::uint32_t sampleCounter = 0;
    float peakOutput = 0.0f;

    /** Resets for the rate; the published outputs keep their last values until the next sample. */
    void prepare (float fs) noexcept
    {
        follower.prepare (fs, 0.0001f, 0.4f, true);
        sampleRate = fs;
        holdSeconds = 3.0f;
        holdSamples = (int) (3.0f * fs);
        releaseSeconds = 0.2f;
        releaseCoefficient = 1.0f - std::exp (-1.0f / (0.2f * fs));
        peak = 0.0f;
        peakSample = 0;
        sampleCounter = 0;
    }

    /** A sample that is not finite reads as silence: the held peak would keep it for good. */
    void process (float x) noexcept
    {
        if (! std::isfinite (x))
            x = 0.0f;
        level = follower.process (x);

        // The peak decays toward the magnitude: a signed target would drag it below zero.
        const float magnitude = std::abs (x);
        if (magnitude > peak)
        {
            peak = magnitude;
            peakSample = sampleCounter;
        }
        else if (sampleCounter - peakSample > (std::uint32_t) holdSamples)
        {
            peak += (magnitude - peak) * releaseCoefficient;
        }
        peakOutput = peak;
        ++sampleCounter;
    }
};

} // namespace Zel
