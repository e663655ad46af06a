#pragma once
// Row operations of the vocoder's rings, four floats at a time with SSE2 (part
// of baseline x86-64). The leaky rectifier selects with a mask instead of a
// branch: signs of audio are random, and a mispredicted branch per value costs
// more than the arithmetic. Results equal the scalar forms bit for bit
// (x >= 0 keeps x, -0 and NaN included).
#include <cstdint>

#include <emmintrin.h>

namespace NVGen::RowOps
{
inline float leaky (float x, float slope) noexcept { return x >= 0.0f ? x : slope * x; }

inline __m128 leaky4 (__m128 x, __m128 slope) noexcept
{
    const __m128 keep = _mm_cmpge_ps (x, _mm_setzero_ps());
    return _mm_or_ps (_mm_and_ps (keep, x), _mm_andnot_ps (keep, _mm_mul_ps (slope, x)));
}

/** dst = leaky (src). dst and src may be the same row. */
inline void leakyCopy (float* dst, const float* src, std::int32_t count, float slope) noexcept
{
    const __m128 s = _mm_set1_ps (slope);
    std::int32_t c = 0;
    for (; c + 4 <= count; c += 4)
        _mm_storeu_ps (dst + c, leaky4 (_mm_loadu_ps (src + c), s));
    for (; c < count; ++c)
        dst[c] = leaky (src[c], slope);
}

/** dst = a + b, optionally through the leaky rectifier. */
inline void addRow (float* dst, const float* a, const float* b, std::int32_t count, bool activate, float slope) noexcept
{
    const __m128 s = _mm_set1_ps (slope);
    std::int32_t c = 0;
    for (; c + 4 <= count; c += 4)
    {
        const __m128 v = _mm_add_ps (_mm_loadu_ps (a + c), _mm_loadu_ps (b + c));
        _mm_storeu_ps (dst + c, activate ? leaky4 (v, s) : v);
    }
    for (; c < count; ++c)
    {
        const float v = a[c] + b[c];
        dst[c] = activate ? leaky (v, slope) : v;
    }
}
} // namespace NVGen::RowOps
