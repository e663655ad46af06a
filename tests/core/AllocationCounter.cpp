#include "tests/core/AllocationCounter.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

#include <unistd.h>

// Under AddressSanitizer (or another sanitizer with its own allocator) the allocator reports every
// allocation and free to installed hooks; elsewhere this binary's own C allocation functions and
// operator new/delete count and forward to the C library.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define LIRAVA_COUNT_BY_SANITIZER_HOOKS 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define LIRAVA_COUNT_BY_SANITIZER_HOOKS 1
 #endif
#endif
#ifndef LIRAVA_COUNT_BY_SANITIZER_HOOKS
 #define LIRAVA_COUNT_BY_SANITIZER_HOOKS 0
#endif

namespace
{
__attribute__ ((tls_model ("initial-exec"))) thread_local bool counting = false;
__attribute__ ((tls_model ("initial-exec"))) thread_local std::int64_t allocationCount = 0;
__attribute__ ((tls_model ("initial-exec"))) thread_local std::int64_t freeCount = 0;

bool hooksInstalled = false;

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

#if LIRAVA_COUNT_BY_SANITIZER_HOOKS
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
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

void* malloc (size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t n, size_t size)
{
    countAllocation();
    return __libc_calloc (n, size);
}

void* realloc (void* p, size_t size)
{
    if (p != nullptr && size == 0)
        countFree (p);
    else
        countAllocation();
    return __libc_realloc (p, size);
}

void free (void* p)
{
    countFree (p);
    __libc_free (p);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

void* memalign (size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** out, size_t alignment, size_t size)
{
    countAllocation();
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

void* valloc (size_t size)
{
    countAllocation();
    return __libc_memalign ((size_t) sysconf (_SC_PAGESIZE), size);
}
} // extern "C"

namespace
{
__attribute__ ((constructor)) void markInstalled() { hooksInstalled = true; }

void* allocate (std::size_t size)
{
    countAllocation();
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    countAllocation();
    if (void* p = __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    countFree (p);
    __libc_free (p);
}
} // namespace

// Counted once here, not again in malloc: they go to the C library directly.
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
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
    return LIRAVA_COUNT_BY_SANITIZER_HOOKS ? "the sanitizer allocator's hooks" : "the binary's own C allocation functions and operator new";
}
} // namespace AllocationCounter
