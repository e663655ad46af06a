#pragma once
// Inside the kernel folder only: each tier's translation unit fills its entries.
#include "core/nn/kernels/KernelTable.h"

#include <cstdint>

namespace Tvk::Kernels
{
void fillTier0 (KernelTable& table); // AVX2 + FMA + F16C; call only when the processor runs them
void fillTier1 (KernelTable& table); // SSE2
void fillTier3 (KernelTable& table); // portable

/** Exact hardware binary16 to float (F16C); tier-0 processors only. */
float halfToFloatHardware (Half h);

/** Coefficients of the odd polynomial behind the harmonic bank, as bit patterns:
    c(t) = t (a1 + t^2 (a3 + t^2 (a5 + t^2 a7))) approximates cos(pi (t + 1) / 2). */
namespace Harmonic
{
    constexpr std::uint32_t a1 = 0xBFC90FAEu;
    constexpr std::uint32_t a3 = 0x3F25593Cu;
    constexpr std::uint32_t a5 = 0xBDA2AE79u;
    constexpr std::uint32_t a7 = 0x3B8DFCA3u;
    constexpr float phaseScale = 16777216.0f;      // 2^24: phase as a 24-bit fraction of a cycle
    constexpr float fractionScale = 2.384185791015625e-07f; // 2^-22
} // namespace Harmonic

} // namespace Tvk::Kernels
