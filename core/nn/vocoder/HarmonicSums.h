#pragma once
// Sums of the first count[j] entries of harmonic row first + j, for each sample j: the
// harmonic part of the excitation. Each sum runs over its row front to back from +0,
// one rounding per addition, so every path gives the same bits.
#include <cstdint>

namespace NVGen::HarmonicSums
{
/** out[j] += scale * (row[0] + ... + row[count[j] - 1]) for count[j] >= 1; rows at
    rows + ((first + j) & mask) * stride. */
inline void addScalar (float* out, const float* rows, std::int32_t first, std::int32_t mask, std::int32_t stride,
                       const std::int32_t* count, std::int32_t samples, float scale) noexcept
{
    for (std::int32_t j = 0; j < samples; ++j)
    {
        if (count[j] < 1)
            continue;
        const float* row = rows + static_cast<std::ptrdiff_t> ((first + j) & mask) * stride;
        float sum = 0.0f;
        for (std::int32_t k = 0; k < count[j]; ++k)
            sum += row[k];
        out[j] += scale * sum;
    }
}

/** The same, eight samples side by side (one lane each); tier-0 processors only.
    stride is a multiple of 8 and no count exceeds it. */
void addTier0 (float* out, const float* rows, std::int32_t first, std::int32_t mask, std::int32_t stride,
               const std::int32_t* count, std::int32_t samples, float scale) noexcept;
} // namespace NVGen::HarmonicSums
