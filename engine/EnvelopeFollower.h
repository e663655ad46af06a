#pragma once
#include <cmath>
#include <cstring>

namespace Zel
{

/** One-pole follower with separate attack and release coefficients (1 - exp (-1 / (seconds fs))). */
struct EnvelopeFollower
{
    float sampleRate = 44100.0f;
    float attackSeconds = 0.001f;
    float releaseSeconds = 0.1f;
    bool rectify = true;
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    float value = 0.0f;

    void prepare (float fs, float attack, float release, bool shouldRectify) noexcept
    {
        sampleRate = fs;
        attackSeconds = attack;
        releaseSeconds = release;
        rectify = shouldRectify;
        attackCoefficient = 1.0f - std::exp (-1.0f / (attack * fs));
        releaseCoefficient = 1.0f - std::exp (-1.0f / (release * fs));
        value = 0.0f;
    }

    /** Whether process (x) would leave the value exactly as it is. A release toward 0 ends on a
        value whose step is flushed to zero, so a follower of silence holds there for good. */
    bool isHeldBy (float x) const noexcept
    {
        auto probe = *this;
        probe.process (x);
        return std::memcmp (&probe.value, &value, sizeof (value)) == 0;
    }

    float process (float x) noexcept
    {
        if (rectify)
            x = std::abs (x);
        const float d = x - value;
        value += d * (d > 0.0f ? attackCoefficient : releaseCoefficient);
        // A value that is not finite would be held for good: the follower starts again from rest.
        if (! std::isfinite (value))
            value = 0.0f;
        return value;
    }
};

} // namespace Zel
