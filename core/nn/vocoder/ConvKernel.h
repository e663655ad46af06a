#pragma once
// The convolution steps of tier 0 in one pass: every tap of an output block
// summed in registers, then bias, activation and residual, then one store per
// output row. Each output keeps the order of the per-tap products it replaces:
// from zero (or from the bias, in transposed layers), taps in gather order,
// inputs in order, one fused multiply-add each; then the bias, the leak and
// the residual as RowOps::addRow added them.
#include <cstddef>
#include <cstdint>

#include "core/nn/kernels/KernelTable.h"

namespace NVGen::ConvKernel
{
/** Rows of a ring, or of a plain array when mask is -1: row g at data + ((first + g) & mask) * stride. */
template <typename T>
struct RowsOf
{
    T* data = nullptr;
    std::int32_t first = 0;
    std::int32_t mask = -1;
    std::int32_t stride = 0;

    T* row (std::int32_t g) const noexcept { return data + static_cast<std::ptrdiff_t> ((first + g) & mask) * stride; }
};

using Rows = RowsOf<const float>;
using OutputRows = RowsOf<float>;

/** Output blocks of 16 columns, each holding every tap's weights one after another. */
struct Plan
{
    const Tvk::Half* weights = nullptr; ///< [block][tap in gather order][input][16], padding columns zero
    const float* bias = nullptr;        ///< blocks x 16, padding zero
    std::int32_t inChannels = 0;
    std::int32_t outChannels = 0;
    std::int32_t taps = 0;
    std::int32_t dilation = 1;
    std::int32_t stride = 1;
    std::int32_t outputStep = 1; ///< output frame j is row j x outputStep of the output rows
    bool biasFirst = false;      ///< sums start from the bias (transposed layers) instead of adding it last
    bool leakyOutput = false;
    bool leakyInput = false; ///< the step leaks its input rows once, into the gather, before the products
    float slope = 0.1f;
    float copySlope = 0.1f;  ///< slope of the leaked copy, when a step stores one

    static constexpr std::int32_t width = 16;
    std::int32_t blocks() const noexcept { return (outChannels + width - 1) / width; }
    std::ptrdiff_t blockHalves() const noexcept
    {
        return static_cast<std::ptrdiff_t> (taps) * inChannels * width;
    }
};

/** Output frame j (j < count) in row j x outputStep of `output`: input rows j S + k D of
    `input` for tap k, plus the same row of `residual` when it has data; when `copy` has data,
    each final row is stored leaked (copySlope) there too, after the plain store (copy may be
    output itself). Tier-0 processors only. */
void runTier0 (const Plan& plan, const Rows& input, const OutputRows& output, const Rows& residual,
               const OutputRows& copy, std::int32_t count) noexcept;

/** dst[g] = leaky (row g of src) for rows g < count of `width` floats, dst rows `width` apart. */
void leakyGatherTier0 (float* dst, const Rows& src, std::int32_t count, std::int32_t width, float slope) noexcept;
} // namespace NVGen::ConvKernel
