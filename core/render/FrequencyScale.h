#pragma once
// Frequency scales of the spectral synthesizer: HTK mel, Slaney mel and an
// all-pass warped axis (0 at 0 Hz, 1 at half the sample rate).
#include <cmath>
#include <cstdint>

namespace Tvk::FrequencyScale
{
constexpr std::int32_t htkMel = 1;
constexpr std::int32_t allPass = 2;
constexpr float pi = 3.14159265358979323846f;

inline float toScale (float f, std::int32_t kind, float alpha, float sampleRate) noexcept
{
    if (kind == htkMel)
        return 2595.0f * std::log10 (1.0f + f / 700.0f);
    if (kind == allPass)
    {
        const float w = 2.0f * pi * f / sampleRate;
        return (w + 2.0f * std::atan (alpha * std::sin (w) / (1.0f - alpha * std::cos (w)))) / pi;
    }
    if (f < 1000.0f)
        return f / 66.666664f;
    return 15.000001f + std::log (f / 1000.0f) / 0.068751775f;
}

inline float fromScale (float m, std::int32_t kind, float alpha, float sampleRate) noexcept
{
    if (kind == htkMel)
        return (std::pow (10.0f, m / 2595.0f) - 1.0f) * 700.0f;
    if (kind == allPass)
    {
        const float t = pi * m;
        return 0.5f * sampleRate * (t + 2.0f * std::atan (-alpha * std::sin (t) / (1.0f + alpha * std::cos (t)))) / pi;
    }
    if (m < 15.000001f)
        return m * 66.666664f;
    return 1000.0f * std::exp ((m - 15.000001f) * 0.068751775f);
}

/** The envelope frequency read for output frequency f under formant coefficient a. */
inline float formantWarp (float f, float a, float sampleRate) noexcept
{
    if (a == 0.0f)
        return f;
    const float w = 2.0f * pi * f / sampleRate;
    return (w + 2.0f * std::atan (-a * std::sin (w) / (1.0f + a * std::cos (w)))) * sampleRate / (2.0f * pi);
}
} // namespace Tvk::FrequencyScale
