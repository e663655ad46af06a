/*
 * Checks how a processor's feature words map to a kernel tier, how a KernelTable is selected or
 * forced to a tier, and which entries each tier leaves null. The first test builds CpuFeatures by
 * hand and so gives the same result on any machine, while the others depend on the running
 * processor. A forced tier lives outside the tables and changes later selections, so the test that
 * sets one ends by clearing it with forceTier (-1).
 */
#include "KernelTestSupport.h"

#include <set>

#include "core/nn/kernels/CpuFeatures.h"

using Tvk::CpuFeatures;
using Tvk::KernelTable;

namespace
{
// fmaBit, osxsave and f16c belong to leaf 1 ECX, sse2 to leaf 1 EDX and avx2 to leaf 7 EBX;
// features() takes all three words as std::uint32_t, so the compiler can't catch a swap.
constexpr std::uint32_t fmaBit = 1u << 12, osxsave = 1u << 27, f16c = 1u << 29, sse2 = 1u << 26, avx2 = 1u << 5;

CpuFeatures features (std::uint32_t maxLeaf, std::uint32_t ecx, std::uint32_t edx, std::uint32_t ebx7,
                      std::uint64_t xcr0)
{
    CpuFeatures f;
    f.maxLeaf = maxLeaf;
    f.leaf1Ecx = ecx;
    f.leaf1Edx = edx;
    f.leaf7Ebx = ebx7;
    f.xcr0 = xcr0;
    return f;
}
} // namespace

TEST (KernelTier, FollowsTheProcessorAndTheOperatingSystem)
{
    struct Case
    {
        const char* what;
        CpuFeatures cpu;
        int tier;
    };
    const std::uint32_t all = fmaBit | f16c | osxsave;
    // In xcr0, bit 1 is the XMM state and bit 2 the YMM state: 0x7 has both, 0x3 lacks YMM, 0x4
    // lacks XMM, and tier 0 needs both.
    const Case cases[] = {
        { "AVX2, FMA, F16C, YMM state on", features (7, all, sse2, avx2, 0x7), 0 },
        { "higher leaves too", features (0x1F, all, sse2, avx2 | 1u, 0xE7), 0 },
        { "no FMA", features (7, f16c | osxsave, sse2, avx2, 0x7), 1 },
        { "no F16C", features (7, fmaBit | osxsave, sse2, avx2, 0x7), 1 },
        { "no AVX2", features (7, all, sse2, 0, 0x7), 1 },
        { "leaf 7 out of range, whatever it says", features (6, all, sse2, avx2, 0x7), 1 },
        { "OS has not enabled XSAVE", features (7, fmaBit | f16c, sse2, avx2, 0x7), 1 },
        { "OS saves no YMM state", features (7, all, sse2, avx2, 0x3), 1 },
        { "OS saves only YMM state", features (7, all, sse2, avx2, 0x4), 1 },
        { "no SSE2 either", features (7, all, 0, 0, 0x3), 3 },
        { "nothing known", CpuFeatures {}, 3 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.cpu.tier(), c.tier) << c.what;
}

TEST (KernelTier, SelectionMatchesThisProcessor)
{
    const auto cpu = CpuFeatures::read();
    KernelTable table;
    KernelTable::selectForCpu (table);
    EXPECT_EQ (table.tier, cpu.tier());
    EXPECT_EQ (KernelTable::processorTier(), cpu.tier());
    EXPECT_NE (table.tier, 2);
    // x86-64 always has SSE2.
    EXPECT_LE (table.tier, 1);
}

TEST (KernelTier, OnlyTheTiersOfThisProcessorCanBeChosen)
{
    KernelTable table;
    EXPECT_TRUE (KernelTable::selectTier (table, 3));
    EXPECT_TRUE (KernelTable::selectTier (table, 1));
    EXPECT_EQ (KernelTable::selectTier (table, 0), CpuFeatures::read().tier() == 0);

    // The tier 0 attempt above leaves 0 or 1 depending on the processor; a known value gives the
    // last check its meaning.
    table.tier = 1;
    for (int bad : { -1, 2, 4, 99 })
    {
        EXPECT_FALSE (KernelTable::selectTier (table, bad)) << bad;
        // For forceTier, -1 clears the override, so 2 is passed in its place.
        EXPECT_FALSE (KernelTable::forceTier (bad == -1 ? 2 : bad)) << bad;
    }
    EXPECT_EQ (table.tier, 1) << "a refused tier leaves the table as it was";
}

TEST (KernelTier, AForcedTierReachesEveryLaterSelection)
{
    for (int tier : KernelTest::runnableTiers())
    {
        ASSERT_TRUE (KernelTable::forceTier (tier));
        KernelTable table;
        KernelTable::selectForCpu (table);
        EXPECT_EQ (table.tier, tier);
        EXPECT_EQ (KernelTable::forcedTier(), tier);
    }
    KernelTable::forceTier (-1);
    EXPECT_EQ (KernelTable::forcedTier(), -1);
    KernelTable table;
    KernelTable::selectForCpu (table);
    EXPECT_EQ (table.tier, KernelTable::processorTier());
}

TEST (KernelTier, EachTierHasExactlyItsEntries)
{
    // The entries each tier leaves null; 10 is never set.
    const std::set<int> missing[4] = {
        { 2, 3, 10, 11, 26 },
        { 6, 7, 8, 9, 10, 12, 13, 14, 18, 19, 20, 24, 27 },
        {},
        { 2, 3, 6, 7, 8, 9, 10, 12, 13, 14, 18, 19, 20, 24, 27 },
    };
    for (int tier : KernelTest::runnableTiers())
    {
        const auto table = KernelTest::tableFor (tier);
        EXPECT_EQ (table.tier, tier);
        // Compares both ways, so an unexpected entry fails just like an unexpected null. Row 2 of
        // missing is never read, since runnableTiers offers 0, 1 and 3; it keeps tier 3 at index
        // 3.
        for (int e = 0; e < KernelTable::entryCount; ++e)
            EXPECT_EQ (table.entry (e) == nullptr, missing[tier].count (e) == 1) << "tier " << tier << " entry " << e;
        EXPECT_EQ (table.usesHalfWeights(), tier == 0);
    }
    EXPECT_TRUE (KernelTable::usesHalfWeights (2));
    EXPECT_EQ (KernelTable {}.entry (KernelTable::entryCount), nullptr);
}
