/*
 * Tests an arena that hands out consecutive pieces of one fixed block. Sizes are rounded up to 32
 * bytes, which keeps the returned addresses aligned, and used() counts the rounded sizes. A
 * request that does not fit throws a runtime_error with a fixed message.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/nn/ModelArena.h"

namespace
{
// An empty result means that the allocation succeeded.
std::string allocationFailure (Tvk::Arena& arena, std::int64_t size)
{
    try
    {
        arena.allocate (size);
    }
    catch (const std::runtime_error& e)
    {
        return e.what();
    }
    return {};
}
} // namespace

TEST (ModelArena, RoundsEverySizeUpToThirtyTwoBytes)
{
    struct Case { std::int64_t size; std::int64_t consumed; };
    const Case cases[] = { { 0, 0 }, { 1, 32 }, { 31, 32 }, { 32, 32 }, { 33, 64 }, { 65, 96 } };

    for (const auto& c : cases)
    {
        Tvk::Arena arena (1024);
        auto* first = static_cast<std::uint8_t*> (arena.allocate (c.size));
        // The second piece shows where the cursor stood after the first. A size of 0 moves
        // nothing, so both pointers are then equal.
        auto* second = static_cast<std::uint8_t*> (arena.allocate (32));
        EXPECT_EQ (arena.used(), c.consumed + 32) << "size " << c.size;
        EXPECT_EQ (second - first, c.consumed) << "size " << c.size;
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (first) % 32, 0u);
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (second) % 32, 0u);
    }
}

TEST (ModelArena, FillsExactlyToCapacityThenRefuses)
{
    Tvk::Arena arena (96);
    EXPECT_NO_THROW (arena.allocate (64));
    EXPECT_NO_THROW (arena.allocate (32));
    EXPECT_EQ (arena.used(), 96);
    EXPECT_EQ (allocationFailure (arena, 1), "Failed to alloc memory.");

    Tvk::Arena tight (64);
    EXPECT_EQ (allocationFailure (tight, 65), "Failed to alloc memory.");
}

TEST (ModelArena, RefusesSizesThatWouldWrapOrGoBackwards)
{
    // A damaged file must not be able to move the cursor outside the block.
    Tvk::Arena arena (256);
    arena.allocate (32);
    // Rounding INT64_MAX up to a multiple of 32 would overflow, and -32 is already a multiple, so
    // rounding alone would not stop it.
    for (const std::int64_t size : { std::int64_t (-1), std::int64_t (-32), INT64_MAX, std::int64_t (1) << 40 })
        EXPECT_EQ (allocationFailure (arena, size), "Failed to alloc memory.") << size;

    // The element count fits 64 bits, but multiplied by the four bytes of a float it does not.
    EXPECT_THROW (arena.allocateArray<float> (INT64_MAX / 2), std::runtime_error);
    EXPECT_THROW (Tvk::Arena (-5), std::runtime_error);
}
