#pragma once
// Several frames through one weight block at a time, for stretches whose inputs
// are all known ahead (pre-computation). Each output keeps the single-frame
// kernel's order and rounding: one fused multiply-add per input, in input order.
#include "core/nn/kernels/KernelTable.h"

#include <cstdint>

namespace Tvk::Kernels
{
/**
    For each frame k below count: ys[k][0..width) = (accumulate ? ys[k] : 0) + W xs[k],
    W being one binary16 block of `width` outputs (a multiple of 16, at most 96) whose rows are
    `stride` apart, n inputs. Tier-0 processors only.
*/
void blockFramesTier0 (const Half* w, std::int32_t width, std::int32_t stride, std::int32_t n,
                       const float* const* xs, float* const* ys, std::int32_t count, bool accumulate) noexcept;
} // namespace Tvk::Kernels
