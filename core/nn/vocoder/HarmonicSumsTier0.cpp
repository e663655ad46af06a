// Built for AVX2. The serial sum of each sample waits on its previous addition; eight
// samples in the lanes of one vector let eight such chains run at once.
#include "core/nn/vocoder/HarmonicSums.h"

#include <cstddef>
#include <immintrin.h>

namespace NVGen::HarmonicSums
{
namespace
{
    /** r[l] = lane-l column of the 8 x 8 block rows[l][0..8). */
    inline void transpose8 (__m256 r[8])
    {
        const __m256 t0 = _mm256_unpacklo_ps (r[0], r[1]);
        const __m256 t1 = _mm256_unpackhi_ps (r[0], r[1]);
        const __m256 t2 = _mm256_unpacklo_ps (r[2], r[3]);
        const __m256 t3 = _mm256_unpackhi_ps (r[2], r[3]);
        const __m256 t4 = _mm256_unpacklo_ps (r[4], r[5]);
        const __m256 t5 = _mm256_unpackhi_ps (r[4], r[5]);
        const __m256 t6 = _mm256_unpacklo_ps (r[6], r[7]);
        const __m256 t7 = _mm256_unpackhi_ps (r[6], r[7]);
        const __m256 u0 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0));
        const __m256 u1 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
        const __m256 u2 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0));
        const __m256 u3 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));
        const __m256 u4 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (1, 0, 1, 0));
        const __m256 u5 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (3, 2, 3, 2));
        const __m256 u6 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (1, 0, 1, 0));
        const __m256 u7 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (3, 2, 3, 2));
        r[0] = _mm256_permute2f128_ps (u0, u4, 0x20);
        r[1] = _mm256_permute2f128_ps (u1, u5, 0x20);
        r[2] = _mm256_permute2f128_ps (u2, u6, 0x20);
        r[3] = _mm256_permute2f128_ps (u3, u7, 0x20);
        r[4] = _mm256_permute2f128_ps (u0, u4, 0x31);
        r[5] = _mm256_permute2f128_ps (u1, u5, 0x31);
        r[6] = _mm256_permute2f128_ps (u2, u6, 0x31);
        r[7] = _mm256_permute2f128_ps (u3, u7, 0x31);
    }
} // namespace

void addTier0 (float* out, const float* rows, std::int32_t first, std::int32_t mask, std::int32_t stride,
               const std::int32_t* count, std::int32_t samples, float scale) noexcept
{
    std::int32_t j = 0;
    for (; j + 8 <= samples; j += 8)
    {
        const float* row[8];
        std::int32_t longest = 0;
        for (int l = 0; l < 8; ++l)
        {
            row[l] = rows + static_cast<std::ptrdiff_t> ((first + j + l) & mask) * stride;
            longest = count[j + l] > longest ? count[j + l] : longest;
        }
        const __m256i counts = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (count + j));

        // A lane past its count adds +0, which leaves its sum as it is: a sum from +0
        // of finite values is never -0. Rows hold stride floats, a multiple of 8.
        __m256 sum = _mm256_setzero_ps();
        for (std::int32_t k = 0; k < longest; k += 8)
        {
            __m256 block[8];
            for (int l = 0; l < 8; ++l)
                block[l] = _mm256_loadu_ps (row[l] + k);
            transpose8 (block);
            for (int e = 0; e < 8; ++e)
            {
                const __m256 live = _mm256_castsi256_ps (_mm256_cmpgt_epi32 (counts, _mm256_set1_epi32 (k + e)));
                sum = _mm256_add_ps (sum, _mm256_and_ps (block[e], live));
            }
        }

        const __m256 before = _mm256_loadu_ps (out + j);
        const __m256 after = _mm256_add_ps (before, _mm256_mul_ps (_mm256_set1_ps (scale), sum));
        const __m256 some = _mm256_castsi256_ps (_mm256_cmpgt_epi32 (counts, _mm256_setzero_si256()));
        _mm256_storeu_ps (out + j, _mm256_blendv_ps (before, after, some));
    }
    addScalar (out + j, rows, first + j, mask, stride, count + j, samples - j, scale);
}
} // namespace NVGen::HarmonicSums
