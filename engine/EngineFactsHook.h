#pragma once
#include <cstdint>

extern "C"
{
/** What the engine's audio path tells a program that loads the plug-in to test it. */
struct LiravaEngineFacts
{
    std::uint64_t framesSkipped = 0; ///< frames whose core calls a rest skipped
    std::uint64_t blocksAtRest = 0;  ///< blocks that skipped the stages after the supplier
};

/** Defined only by a test program, which exports it to the plug-ins it loads; a host has no such
    symbol, so there it is null and never called. Called on the audio thread before each block with
    the facts so far; must neither block nor allocate. 1 asks for the full path from then on (every
    core call and every stage run, to compare), anything else leaves the path as it is. */
int liravaEngineFacts (const LiravaEngineFacts* facts) __attribute__ ((weak));
}
