/*
 * Keeps the facts an engine reports as it begins a block in process-wide atomics that the test
 * reads back, and answers each report with whether the full path is wanted.
 */
#include "tools/testsupport/EngineFactsProbe.h"

#include <atomic>

namespace
{
std::atomic<std::uint64_t> framesSkipped { 0 }, blocksAtRest { 0 }, blocks { 0 };
std::atomic<bool> fullPath { false };
} // namespace

// Exported from the test binaries (RealtimeGuard.symbols), so a plug-in they load reports here too.
extern "C" int liravaEngineFacts (const LiravaEngineFacts* facts)
{
    framesSkipped.store (facts->framesSkipped, std::memory_order_relaxed);
    blocksAtRest.store (facts->blocksAtRest, std::memory_order_relaxed);
    // This release increment follows the two stores and pairs with the acquire load in last(), so
    // a reader that sees the count also sees facts at least that new.
    blocks.fetch_add (1, std::memory_order_release);
    return fullPath.load (std::memory_order_relaxed) ? 1 : 0;
}

namespace LiravaTest::EngineFactsProbe
{
LiravaEngineFacts last() noexcept
{
    blocks.load (std::memory_order_acquire);
    return { framesSkipped.load (std::memory_order_relaxed), blocksAtRest.load (std::memory_order_relaxed) };
}

std::uint64_t blocksBegun() noexcept { return blocks.load (std::memory_order_acquire); }

void askForFullPath (bool shouldAsk) noexcept { fullPath.store (shouldAsk, std::memory_order_relaxed); }
} // namespace LiravaTest::EngineFactsProbe
