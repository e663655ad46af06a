#pragma once
// Counts heap allocations and frees made while a scope is open, on the calling thread only: the C
// allocation functions (malloc, calloc, realloc, aligned_alloc, posix_memalign, memalign, valloc,
// free) and operator new/delete alike. Under AddressSanitizer the sanitizer allocator's hooks count
// them; elsewhere this binary's own definitions of those functions do.
#include <cstdint>

namespace AllocationCounter
{
/** Opens counting on this thread; the destructor closes it. */
class Scope
{
public:
    Scope() noexcept;
    ~Scope();
    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;

    /** Allocations and frees made inside the scope so far. */
    std::int64_t allocations() const noexcept;
    std::int64_t frees() const noexcept;

private:
    std::int64_t startAllocations, startFrees;
};

/** False when this build could not set counting up (the sanitizer refused the hooks). */
bool isCounting() noexcept;

/** How this build counts, for test messages. */
const char* method() noexcept;
} // namespace AllocationCounter
