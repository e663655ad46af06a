/*
 * Applies the gate and the tanh in place, eight floats per AVX2 register with unaligned loads, and
 * passes a remainder of fewer than eight through the same vector functions in a small stack array.
 */
#include "core/nn/FastMathTier0.h"
#include "core/nn/NetworkActivations.h"

namespace Tvk
{
void gateChannelsTier0 (float* v, std::int32_t channels) noexcept
{
    std::int32_t c = 0;
    for (; c + 8 <= channels; c += 8)
        _mm256_storeu_ps (v + c, _mm256_mul_ps (Avx::fastTanh (_mm256_loadu_ps (v + c)),
                                                Avx::fastSigmoid (_mm256_loadu_ps (v + channels + c))));
    for (; c < channels; ++c)
    {
        // The lanes left over, through the same vector code so no scalar copy of the formula is needed here.
        float a[8] = { v[c] }, b[8] = { v[channels + c] };
        _mm256_storeu_ps (a, _mm256_mul_ps (Avx::fastTanh (_mm256_loadu_ps (a)), Avx::fastSigmoid (_mm256_loadu_ps (b))));
        v[c] = a[0];
    }
}

void tanhValuesTier0 (float* v, std::int32_t count) noexcept
{
    std::int32_t i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps (v + i, Avx::fastTanh (_mm256_loadu_ps (v + i)));
    if (i < count)
    {
        // With a count of 13 the loop above covers 0 to 7 and the five values left go here; the
        // three zero lanes are computed but not copied back.
        float rest[8] = {};
        for (std::int32_t k = i; k < count; ++k)
            rest[k - i] = v[k];
        _mm256_storeu_ps (rest, Avx::fastTanh (_mm256_loadu_ps (rest)));
        for (std::int32_t k = i; k < count; ++k)
            v[k] = rest[k - i];
    }
}
} // namespace Tvk
