// The 32-lane noise generator with 256-bit integer vectors (AVX2): four
// vectors of eight lanes, interleaved so the xorshift chains overlap.
#include "core/nn/NormalNoise.h"

#include <cstddef>
#include <immintrin.h>

namespace Tvk::NoiseKernels
{
// Keeps the 32 lane states in registers for the whole call and writes them back at the end, so the
// next call carries on the sequence. The loads and stores on lanes and out accept unaligned
// addresses.
void fillBlock8Avx2 (std::uint32_t* lanes, float* out, std::int32_t count) noexcept
{
    if (count <= 0)
        return;

    __m256i state[4];
    for (int v = 0; v < 4; ++v)
        state[v] = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (lanes + 8 * v));

    const __m256 scale = _mm256_set1_ps (2.3283064365386963e-10f); // 2^-32
    const std::int32_t passes = (count + 31) / 32;

    for (std::int32_t p = 0; p < passes; ++p)
    {
        __m256 acc[4] = { _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps() };
        for (int step = 0; step < 12; ++step)
            for (int v = 0; v < 4; ++v)
            {
                __m256i s = state[v];
                s = _mm256_xor_si256 (s, _mm256_slli_epi32 (s, 13));
                s = _mm256_xor_si256 (s, _mm256_srli_epi32 (s, 17));
                s = _mm256_xor_si256 (s, _mm256_slli_epi32 (s, 5));
                state[v] = s;
                // Converts and adds in the same order as the portable form, with one scaling after
                // the twelfth step, so the float rounding agrees.
                acc[v] = _mm256_add_ps (acc[v], _mm256_cvtepi32_ps (s));
            }

        float* dst = out + static_cast<std::ptrdiff_t> (p) * 32;
        // For count 40 this is 40 in the first pass, which stores all 32, and 8 in the second.
        const std::int32_t keep = count - p * 32;
        if (keep >= 32)
        {
            for (int v = 0; v < 4; ++v)
                _mm256_storeu_ps (dst + 8 * v, _mm256_mul_ps (acc[v], scale));
        }
        else
        {
            // A partial pass goes through a local buffer because whole-vector stores would write
            // past the end of out.
            alignas (32) float last[32];
            for (int v = 0; v < 4; ++v)
                _mm256_store_ps (last + 8 * v, _mm256_mul_ps (acc[v], scale));
            for (std::int32_t k = 0; k < keep; ++k)
                dst[k] = last[k];
        }
    }

    for (int v = 0; v < 4; ++v)
        _mm256_storeu_si256 (reinterpret_cast<__m256i*> (lanes + 8 * v), state[v]);
}

} // namespace Tvk::NoiseKernels
