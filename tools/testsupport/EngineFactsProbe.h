#pragma once
// The facts the engine's audio path reports before each block (engine/EngineFactsHook.h), as the
// test program hears them from an engine it runs or from a plug-in it loads.
#include "engine/EngineFactsHook.h"

namespace LiravaTest::EngineFactsProbe
{
/** The facts of the last block begun in this process, by any engine. */
LiravaEngineFacts last() noexcept;

/** Blocks begun since the program started, by any engine. */
std::uint64_t blocksBegun() noexcept;

/** While set, every engine that begins a block takes the full path from then on. */
void askForFullPath (bool shouldAsk) noexcept;
} // namespace LiravaTest::EngineFactsProbe
