#pragma once
// Eight-lane forms of the fast exponential functions, for translation units
// built with AVX2. Each lane takes exactly the scalar functions' steps (no
// fused multiply-add), so the bits agree with Tvk::fastPow2 and friends.
#include <immintrin.h>

namespace Tvk::Avx
{
inline __m256 fastPow2 (__m256 p) noexcept
{
    const __m256 isNaN = _mm256_cmp_ps (p, p, _CMP_UNORD_Q);
    const __m256 offset = _mm256_and_ps (_mm256_cmp_ps (p, _mm256_setzero_ps(), _CMP_LT_OQ), _mm256_set1_ps (1.0f));
    const __m256 clipp = _mm256_min_ps (_mm256_max_ps (p, _mm256_set1_ps (-126.0f)), _mm256_set1_ps (128.0f));
    const __m256 w = _mm256_cvtepi32_ps (_mm256_cvttps_epi32 (clipp));
    const __m256 z = _mm256_add_ps (_mm256_sub_ps (clipp, w), offset);
    const __m256 sum = _mm256_add_ps (_mm256_add_ps (clipp, _mm256_set1_ps (121.2740575f)),
                                      _mm256_div_ps (_mm256_set1_ps (27.7280233f), _mm256_sub_ps (_mm256_set1_ps (4.84252568f), z)));
    const __m256 v = _mm256_mul_ps (_mm256_set1_ps (8388608.0f), _mm256_sub_ps (sum, _mm256_mul_ps (_mm256_set1_ps (1.49012907f), z)));
    // v stays below 2^31 once the argument is held at 128, so the signed conversion is exact.
    const __m256 result = _mm256_castsi256_ps (_mm256_cvttps_epi32 (v));
    return _mm256_blendv_ps (result, p, isNaN);
}

inline __m256 fastSigmoid (__m256 x) noexcept
{
    const __m256 one = _mm256_set1_ps (1.0f);
    return _mm256_div_ps (one, _mm256_add_ps (one, fastPow2 (_mm256_mul_ps (x, _mm256_set1_ps (-1.442695040f)))));
}

inline __m256 fastTanh (__m256 x) noexcept
{
    const __m256 one = _mm256_set1_ps (1.0f);
    const __m256 a = _mm256_mul_ps (_mm256_mul_ps (x, _mm256_set1_ps (-2.0f)), _mm256_set1_ps (1.442695040f));
    return _mm256_add_ps (_mm256_set1_ps (-1.0f), _mm256_div_ps (_mm256_set1_ps (2.0f), _mm256_add_ps (one, fastPow2 (a))));
}
} // namespace Tvk::Avx
