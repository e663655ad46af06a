/*
 * Chooses the kernel functions that suit the running processor and writes their pointers into a
 * caller's table. selectForCpu reads a process-wide atomic override first and falls back to the
 * detected tier; both routes go through selectTier, which asks canRun before a fill function
 * touches the table. forceTier stores the override after the same check, so it changes tables
 * filled later, not those already filled. entry shows a table as an indexed list.
 */
#include "core/nn/kernels/KernelTable.h"

#include "core/nn/kernels/CpuFeatures.h"
#include "core/nn/kernels/Kernels.h"

#include <atomic>
#include <cstddef>

namespace Tvk
{
// 28 pointers in entry order, then the tier.
static_assert (offsetof (KernelTable, ringDotF16) == (KernelTable::entryCount - 1) * sizeof (void*));
static_assert (offsetof (KernelTable, tier) == KernelTable::entryCount * sizeof (void*));

namespace
{
    std::atomic<int> tierOverride { -1 };

    // Asks whether a tier would run here, not whether it is the best one: a tier-0 processor with
    // SSE2 also accepts 1 and 3. Tier 2 lands in the default and is refused.
    bool canRun (int tier)
    {
        switch (tier)
        {
            case 0: return CpuFeatures::current().tier() == 0;
            case 1: return CpuFeatures::current().hasSse2();
            case 3: return true;
            default: return false;
        }
    }
} // namespace

int KernelTable::processorTier() { return CpuFeatures::current().tier(); }

bool KernelTable::selectTier (KernelTable& table, int tier)
{
    if (! canRun (tier))
        return false;

    switch (tier)
    {
        case 0: Kernels::fillTier0 (table); break;
        case 1: Kernels::fillTier1 (table); break;
        // Only 3 gets here, as canRun has turned away the other values.
        default: Kernels::fillTier3 (table); break;
    }
    return true;
}

void KernelTable::selectForCpu (KernelTable& table)
{
    // Relaxed order is enough because the integer stands alone; no other data is published through
    // it.
    const int forced = tierOverride.load (std::memory_order_relaxed);
    if (forced >= 0 && selectTier (table, forced))
        return;
    selectTier (table, processorTier());
}

bool KernelTable::forceTier (int tier)
{
    if (tier < 0)
    {
        tierOverride.store (-1, std::memory_order_relaxed);
        return true;
    }
    // Checked before the store, so a refused tier leaves the earlier override in force.
    if (! canRun (tier))
        return false;
    tierOverride.store (tier, std::memory_order_relaxed);
    return true;
}

int KernelTable::forcedTier() { return tierOverride.load (std::memory_order_relaxed); }

const void* KernelTable::entry (int index) const noexcept
{
    // The order must follow the field order in KernelTable, since callers index by position.
    const void* entries[entryCount] = {
        reinterpret_cast<const void*> (mulAddF32x16),       reinterpret_cast<const void*> (mulAddF32x32),
        reinterpret_cast<const void*> (mulAddF32x32Batch2), reinterpret_cast<const void*> (mulAddF32x16Batch4),
        reinterpret_cast<const void*> (mulAddF32x64),       reinterpret_cast<const void*> (mulAddF32x96),
        reinterpret_cast<const void*> (mulAddF16x16),       reinterpret_cast<const void*> (mulAddF16x32),
        reinterpret_cast<const void*> (mulAddF16x32Batch2), reinterpret_cast<const void*> (mulAddF16x16Batch4),
        reinterpret_cast<const void*> (spare),              reinterpret_cast<const void*> (mulAddF32Batch5),
        reinterpret_cast<const void*> (mulAddF16x16Batch5), reinterpret_cast<const void*> (mulAddF16x64),
        reinterpret_cast<const void*> (mulAddF16x96),       reinterpret_cast<const void*> (mulF32x32),
        reinterpret_cast<const void*> (mulF32x64),          reinterpret_cast<const void*> (mulF32x96),
        reinterpret_cast<const void*> (mulF16x32),          reinterpret_cast<const void*> (mulF16x64),
        reinterpret_cast<const void*> (mulF16x96),          reinterpret_cast<const void*> (mulF32x64Alt),
        reinterpret_cast<const void*> (dotLanesF32),        reinterpret_cast<const void*> (harmonicCosines),
        reinterpret_cast<const void*> (floatToHalf),        reinterpret_cast<const void*> (halfToFloat),
        reinterpret_cast<const void*> (ringDotF32),         reinterpret_cast<const void*> (ringDotF16),
    };
    return index >= 0 && index < entryCount ? entries[index] : nullptr;
}

} // namespace Tvk
