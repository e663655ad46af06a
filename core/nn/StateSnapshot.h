#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Tvk
{
class Arena;

/**
    A copy of the bytes a streaming object changes from frame to frame, so the
    object can go back to where it was. The regions are named once, after the
    object has allocated everything it will ever use (its frame calls allocate
    nothing, so the regions stay where they were); keep() and restore() then
    only copy bytes. Only trivially copyable values and buffers of them may be
    named.
*/
class StateSnapshot
{
public:
    /** Names bytes of the object's state (set-up only). */
    void add (void* at, std::size_t bytes);
    template <typename T>
    void addValue (T& value) { add (&value, sizeof (T)); }
    template <typename T>
    void addVector (std::vector<T>& values) { add (values.data(), values.size() * sizeof (T)); }
    /** The bytes the arena has handed out so far. */
    void addArena (Arena& arena);

    /** Sizes the copy (set-up only, after every add). */
    void finish();

    bool isReady() const noexcept { return ready; }
    bool holdsCopy() const noexcept { return held; }

    /** Copies the named bytes aside. */
    void keep() noexcept;
    /** Puts the bytes kept back; false when nothing was kept. */
    bool restore() noexcept;

private:
    struct Region
    {
        std::uint8_t* at = nullptr;
        std::size_t bytes = 0;
    };
    std::vector<Region> regions;
    std::vector<std::uint8_t> stored;
    bool ready = false, held = false;
};
} // namespace Tvk
