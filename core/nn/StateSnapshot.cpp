/*
 * Gathers scattered memory regions into one flat buffer and scatters them back. Both copies walk
 * the region list in the same order with a running pointer, so no offsets are stored and the list
 * must stay as it was when finish() sized the buffer.
 */
#include "core/nn/StateSnapshot.h"

#include <cstring>

#include "core/nn/ModelArena.h"

namespace Tvk
{
void StateSnapshot::add (void* at, std::size_t bytes)
{
    if (at != nullptr && bytes > 0)
        regions.push_back ({ static_cast<std::uint8_t*> (at), bytes });
}

void StateSnapshot::addArena (Arena& arena)
{
    add (arena.base(), static_cast<std::size_t> (arena.used()));
}

void StateSnapshot::finish()
{
    std::size_t total = 0;
    for (const auto& r : regions)
        total += r.bytes;
    stored.assign (total, 0);
    ready = true;
    // Resizing clears the earlier copy, so restore() refuses until keep() runs again.
    held = false;
}

void StateSnapshot::keep() noexcept
{
    if (! ready)
        return;
    std::uint8_t* to = stored.data();
    for (const auto& r : regions)
    {
        std::memcpy (to, r.at, r.bytes);
        to += r.bytes;
    }
    held = true;
}

bool StateSnapshot::restore() noexcept
{
    if (! held)
        return false;
    const std::uint8_t* from = stored.data();
    for (const auto& r : regions)
    {
        std::memcpy (r.at, from, r.bytes);
        from += r.bytes;
    }
    return true;
}
} // namespace Tvk
