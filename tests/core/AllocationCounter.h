#pragma once
// Counts heap allocations made through operator new (and malloc-family calls
// routed through it) while a scope is open, on the calling thread only.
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
} // namespace AllocationCounter
