#pragma once
// The networks' exponential: the fastpow2 approximation, evaluated in single
// precision in exactly this order so every processor gets the same bits (the
// core is built with -ffp-contract=off). Inputs are clamped so that no
// argument reaches an undefined conversion: below -126 the formula's own clip
// applies, above 128 the argument is held at 128 (a value near FLT_MAX), and
// NaN passes through as NaN.
#include <cstdint>
#include <cstring>

namespace Tvk
{
inline float fastPow2 (float p) noexcept
{
    if (p != p)
        return p;
    const float offset = p < 0.0f ? 1.0f : 0.0f;
    float clipp = p < -126.0f ? -126.0f : p;
    if (clipp > 128.0f)
        clipp = 128.0f;
    const auto w = static_cast<std::int32_t> (clipp);
    const float z = clipp - static_cast<float> (w) + offset;
    const float v = 8388608.0f * (clipp + 121.2740575f + 27.7280233f / (4.84252568f - z) - 1.49012907f * z);
    const auto bits = static_cast<std::uint32_t> (v);
    float result;
    std::memcpy (&result, &bits, sizeof result);
    return result;
}

inline float fastExp (float x) noexcept { return fastPow2 (1.442695040f * x); }

inline float fastTanh (float x) noexcept { return -1.0f + 2.0f / (1.0f + fastPow2 ((x * -2.0f) * 1.442695040f)); }

inline float fastSigmoid (float x) noexcept { return 1.0f / (1.0f + fastPow2 (x * -1.442695040f)); }

/** y = x for x >= 0 (so -0.0 stays -0.0), else 0.01 x; clipped at 4 on request. */
inline float leakyRelu (float x, bool clip) noexcept
{
    float y = 0.0f <= x ? x : 0.01f * x;
    if (clip && y > 4.0f)
        y = 4.0f;
    return y;
}
} // namespace Tvk
