#pragma once
// Helpers for the kernel, block-matrix and noise tests: deterministic data,
// aligned scratch, the tiers this processor can run, and error bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/nn/ModelArena.h"
#include "core/nn/kernels/HalfFloat.h"
#include "core/nn/kernels/KernelTable.h"

namespace KernelTest
{
/** Small deterministic generator of values in [-1, 1). */
class Values
{
public:
    explicit Values (std::uint32_t seed) : state (seed * 2654435761u + 1u) {}

    float next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float> (static_cast<std::int32_t> (state >> 8) - (1 << 23)) / static_cast<float> (1 << 23);
    }

    std::uint32_t bits()
    {
        state = state * 1664525u + 1013904223u;
        return state ^ (state >> 15);
    }

private:
    std::uint32_t state;
};

/** 32-byte aligned scratch carved from an arena, as the core's own buffers are. */
class Scratch
{
public:
    explicit Scratch (std::int64_t bytes = 8 << 20) : arena (bytes) {}

    template <typename T>
    T* take (std::int64_t count, T fill)
    {
        T* p = arena.allocateArray<T> (count);
        for (std::int64_t i = 0; i < count; ++i)
            p[i] = fill;
        return p;
    }

    Tvk::Arena arena;
};

inline const float quietNaN = std::numeric_limits<float>::quiet_NaN();

/** The tiers this processor can run (tier 0 only with AVX2, FMA, F16C and the OS's YMM state). */
inline std::vector<int> runnableTiers()
{
    std::vector<int> tiers;
    for (int tier : { 0, 1, 3 })
    {
        Tvk::KernelTable probe;
        if (Tvk::KernelTable::selectTier (probe, tier))
            tiers.push_back (tier);
    }
    return tiers;
}

inline Tvk::KernelTable tableFor (int tier)
{
    Tvk::KernelTable table;
    EXPECT_TRUE (Tvk::KernelTable::selectTier (table, tier)) << "tier " << tier;
    return table;
}

inline std::string tierName (const testing::TestParamInfo<int>& info) { return "Tier" + std::to_string (info.param); }

/** Skips the current test when the tier can't run on this processor. */
#define LIRAVA_SKIP_UNLESS_RUNNABLE(tier)                                                   \
    do                                                                                      \
    {                                                                                       \
        Tvk::KernelTable probe_;                                                            \
        if (! Tvk::KernelTable::selectTier (probe_, (tier)))                                \
            GTEST_SKIP() << "tier " << (tier) << " needs instructions this processor lacks"; \
    } while (false)

/** Forward error bound of an n-term float sum of products: (n + 2) u (|start| + sum |terms|), u = 2^-24. */
inline double sumBound (int n, double magnitude)
{
    return (n + 2) * std::ldexp (1.0, -24) * magnitude + 1e-30;
}

/** Makes every table filled in its lifetime the given tier's (see accepted); clears the override after. */
struct ForcedTier
{
    explicit ForcedTier (int tier) : accepted (Tvk::KernelTable::forceTier (tier)) {}
    ~ForcedTier() { Tvk::KernelTable::forceTier (-1); }
    ForcedTier (const ForcedTier&) = delete;
    ForcedTier& operator= (const ForcedTier&) = delete;
    bool accepted;
};

inline float roundToHalf (float v) { return Tvk::HalfFloat::halfToFloatPortable (Tvk::HalfFloat::floatToHalfPortable (v)); }

} // namespace KernelTest
