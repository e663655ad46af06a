#pragma once
#include <cstddef>
#include <cstdint>

namespace Tvk
{
/**
    Grow-only bump allocator owning one 32-byte aligned block. Everything a
    loaded model needs while rendering is carved from arenas at load time, so
    rendering itself never touches the heap.
*/
class Arena
{
public:
    /** Obtains a block of exactly capacityBytes; throws std::runtime_error when it can't. */
    explicit Arena (std::int64_t capacityBytes);
    ~Arena();

    Arena (const Arena&) = delete;
    Arena& operator= (const Arena&) = delete;

    /** Returns size bytes (rounded up to 32) or throws "Failed to alloc memory.". */
    void* allocate (std::int64_t size);

    /** Typed helper: count elements of T, 32-byte aligned. */
    template <typename T>
    T* allocateArray (std::int64_t count)
    {
        if (count < 0 || count > INT64_MAX / static_cast<std::int64_t> (sizeof (T)))
            failAllocation();
        return static_cast<T*> (allocate (count * static_cast<std::int64_t> (sizeof (T))));
    }

    std::int64_t capacity() const noexcept { return capacityBytes; }
    std::int64_t used() const noexcept { return usedBytes; }
    std::uint8_t* base() const noexcept { return block; }

    static constexpr std::int64_t alignment = 32;

    [[noreturn]] static void failAllocation();

private:
    std::int64_t capacityBytes = 0;
    std::int64_t usedBytes = 0;
    std::uint8_t* block = nullptr;
};

} // namespace Tvk

namespace NVGen
{
using Arena = Tvk::Arena;
}
