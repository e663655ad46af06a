#pragma once
#include <cstdint>

namespace Tvk
{
/** A binary16 value kept as its bit pattern. */
using Half = std::uint16_t;

/** Signatures of the kernel families. Counts are int32 throughout. */
namespace Kernel
{
    using ProductF32 = void (*) (const float* w, const float* x, float* y, std::int32_t n, std::int32_t stride);
    using ProductF16 = void (*) (const Half* w, const float* x, float* y, std::int32_t n, std::int32_t stride);

    using Product2F32 = void (*) (const float* w, const float* x0, const float* x1, float* y,
                                  std::int32_t n, std::int32_t stride);
    using Product2F16 = void (*) (const Half* w, const float* x0, const float* x1, float* y,
                                  std::int32_t n, std::int32_t stride);

    using Product4F32 = void (*) (const float* w, const float* x0, const float* x1, const float* x2,
                                  const float* x3, float* y, std::int32_t n, std::int32_t stride);
    using Product4F16 = void (*) (const Half* w, const float* x0, const float* x1, const float* x2,
                                  const float* x3, float* y, std::int32_t n, std::int32_t stride);

    using Product5F32 = void (*) (const float* w, const float* x0, const float* x1, const float* x2,
                                  const float* x3, const float* x4, float* y0, float* y1, float* y2,
                                  float* y3, float* y4, std::int32_t n, std::int32_t stride);
    using Product5F16 = void (*) (const Half* w, const float* x0, const float* x1, const float* x2,
                                  const float* x3, const float* x4, float* y0, float* y1, float* y2,
                                  float* y3, float* y4, std::int32_t n, std::int32_t stride);

    using LaneDot = void (*) (const float* a, const float* b, float* out, std::int32_t groups);
    using HarmonicBank = void (*) (float* out, std::int32_t groups, float x);
    using FloatToHalf = Half (*) (float);
    using HalfToFloat = float (*) (Half);

    using RowDotF32 = void (*) (const float* c, const float* rows, std::int32_t start, std::int32_t rowStride,
                                std::int32_t mask, float* out, std::int32_t outStride, std::int32_t count);
    using RowDotF16 = void (*) (const Half* c, const float* rows, std::int32_t start, std::int32_t rowStride,
                                std::int32_t mask, float* out, std::int32_t outStride, std::int32_t count);

    using Spare = void (*)();
} // namespace Kernel

/**
    The numeric kernels of one processor tier, filled once when an owner loads
    and read-only afterwards. Entries a tier lacks are null; callers choose the
    entry by tier or by the element type of their matrix, never by testing for null.

    Tier 0: AVX2 + FMA + F16C, block-matrix weights in binary16.
    Tier 1: SSE2, float weights.
    Tier 2: never selected; consumers treat it like tier 0.
    Tier 3: portable, float weights.
*/
struct KernelTable
{
    Kernel::ProductF32 mulAddF32x16 = nullptr;        //  0
    Kernel::ProductF32 mulAddF32x32 = nullptr;        //  1
    Kernel::Product2F32 mulAddF32x32Batch2 = nullptr; //  2
    Kernel::Product4F32 mulAddF32x16Batch4 = nullptr; //  3
    Kernel::ProductF32 mulAddF32x64 = nullptr;        //  4
    Kernel::ProductF32 mulAddF32x96 = nullptr;        //  5
    Kernel::ProductF16 mulAddF16x16 = nullptr;        //  6
    Kernel::ProductF16 mulAddF16x32 = nullptr;        //  7
    Kernel::Product2F16 mulAddF16x32Batch2 = nullptr; //  8
    Kernel::Product4F16 mulAddF16x16Batch4 = nullptr; //  9
    Kernel::Spare spare = nullptr;                    // 10
    Kernel::Product5F32 mulAddF32Batch5 = nullptr;    // 11
    Kernel::Product5F16 mulAddF16x16Batch5 = nullptr; // 12
    Kernel::ProductF16 mulAddF16x64 = nullptr;        // 13
    Kernel::ProductF16 mulAddF16x96 = nullptr;        // 14
    Kernel::ProductF32 mulF32x32 = nullptr;           // 15
    Kernel::ProductF32 mulF32x64 = nullptr;           // 16
    Kernel::ProductF32 mulF32x96 = nullptr;           // 17
    Kernel::ProductF16 mulF16x32 = nullptr;           // 18
    Kernel::ProductF16 mulF16x64 = nullptr;           // 19
    Kernel::ProductF16 mulF16x96 = nullptr;           // 20
    Kernel::ProductF32 mulF32x64Alt = nullptr;        // 21
    Kernel::LaneDot dotLanesF32 = nullptr;            // 22
    Kernel::HarmonicBank harmonicCosines = nullptr;   // 23
    Kernel::FloatToHalf floatToHalf = nullptr;        // 24
    Kernel::HalfToFloat halfToFloat = nullptr;        // 25
    Kernel::RowDotF32 ringDotF32 = nullptr;           // 26
    Kernel::RowDotF16 ringDotF16 = nullptr;           // 27
    std::int32_t tier = 3;

    static constexpr int entryCount = 28;

    /** Fills every entry for this processor's tier (or the process-wide forced tier). */
    static void selectForCpu (KernelTable& table);

    /** Fills the table for one tier (0, 1 or 3). Returns false, leaving the table
        untouched, when the tier is unknown or this processor cannot run it. */
    static bool selectTier (KernelTable& table, int tier);

    /** The tier this processor supports, ignoring any forced tier. */
    static int processorTier();

    /** Makes selectForCpu (and the noise source's block path) behave as on a processor
        of the given tier, for tests. Returns false when the tier can't run here.
        A negative tier clears the override. Not meant to change while models load. */
    static bool forceTier (int tier);

    /** The forced tier, or -1. */
    static int forcedTier();

    /** True when tier is 0 or 2: block matrices then hold binary16 weights. */
    static bool usesHalfWeights (int tier) noexcept { return tier == 0 || tier == 2; }
    bool usesHalfWeights() const noexcept { return usesHalfWeights (tier); }

    /** Entry i in table order, as an untyped pointer (null where the tier lacks it). */
    const void* entry (int index) const noexcept;
};

} // namespace Tvk
