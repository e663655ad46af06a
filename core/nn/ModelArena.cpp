#include "core/nn/ModelArena.h"

#include <cstdlib>
#include <stdexcept>

namespace Tvk
{
Arena::Arena (std::int64_t capacity)
{
    if (capacity < 0)
        failAllocation();

    // aligned_alloc wants a multiple of the alignment; the usable capacity stays as asked.
    const auto rounded = (capacity + alignment - 1) / alignment * alignment;
    block = static_cast<std::uint8_t*> (std::aligned_alloc (alignment, static_cast<std::size_t> (rounded == 0 ? alignment : rounded)));
    if (block == nullptr)
        failAllocation();

    capacityBytes = capacity;
}

Arena::~Arena()
{
    std::free (block);
}

void* Arena::allocate (std::int64_t size)
{
    // Sizes come from model files: refuse negative or absurd values outright,
    // and work in 64 bits so no rounding can wrap.
    if (size < 0 || size > capacityBytes)
    {
        failAllocation();
    }

    const auto old = usedBytes;
    const auto rounded = (size % alignment == 0) ? size : (size - size % alignment) + alignment;
    const auto newUsed = old + rounded;
    usedBytes = newUsed;

    if (capacityBytes - newUsed < 0)
        failAllocation();

    return block + old;
}

void Arena::failAllocation()
{
    throw std::runtime_error ("Failed to alloc memory.");
}

} // namespace Tvk
