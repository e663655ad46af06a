#include "tests/core/AllocationCounter.h"

#include <cstddef>

#include "tools/testsupport/CountingAllocationFunctions.h"

// Under AddressSanitizer (or another sanitizer with its own allocator) the allocator reports every
// allocation and free to installed hooks; elsewhere this binary's own C allocation functions and
// operator new/delete count and forward to the C library.
namespace
{
__attribute__ ((tls_model ("initial-exec"))) thread_local bool counting = false;
__attribute__ ((tls_model ("initial-exec"))) thread_local std::int64_t allocationCount = 0;
__attribute__ ((tls_model ("initial-exec"))) thread_local std::int64_t freeCount = 0;

// Without a sanitizer the definitions below count from the start.
bool hooksInstalled = ! LIRAVA_SANITIZER_ALLOCATOR;

inline void countAllocation() noexcept
{
    if (counting)
        ++allocationCount;
}

inline void countFree (const volatile void* p) noexcept
{
    if (p != nullptr && counting)
        ++freeCount;
}
} // namespace

#if LIRAVA_SANITIZER_ALLOCATOR
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, size_t),
                                                         void (*freeHook) (const volatile void*));

namespace
{
void mallocHook (const volatile void*, size_t) { countAllocation(); }
void freeHook (const volatile void* p) { countFree (p); }

__attribute__ ((constructor)) void installHooks()
{
    hooksInstalled = __sanitizer_install_malloc_and_free_hooks (mallocHook, freeHook) != 0;
}
} // namespace

#else
namespace LiravaAllocationCounting
{
void countedAllocation (const char*, const void*) noexcept { countAllocation(); }
void countedFree (const void* p, const char*, const void*) noexcept { countFree (p); }
} // namespace LiravaAllocationCounting

#define LIRAVA_DEFINE_COUNTING_ALLOCATION_FUNCTIONS 1
#include "tools/testsupport/CountingAllocationFunctions.h"
#endif

namespace AllocationCounter
{
Scope::Scope() noexcept : startAllocations (allocationCount), startFrees (freeCount) { counting = true; }
Scope::~Scope() { counting = false; }
std::int64_t Scope::allocations() const noexcept { return allocationCount - startAllocations; }
std::int64_t Scope::frees() const noexcept { return freeCount - startFrees; }

bool isCounting() noexcept { return hooksInstalled; }
const char* method() noexcept
{
    return LIRAVA_SANITIZER_ALLOCATOR ? "the sanitizer allocator's hooks" : "the binary's own C allocation functions and operator new";
}
} // namespace AllocationCounter
