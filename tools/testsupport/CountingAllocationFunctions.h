// The C allocation functions and every operator new and delete, defined to report each call and
// forward to the C library's own allocator. For the test binaries' counters: include it in exactly
// one source file of a binary, after defining
//     void countedAllocation (const char* function, const void* caller) noexcept;
//     void countedFree (const void* p, const char* function, const void* caller) noexcept;
// in namespace LiravaAllocationCounting. caller is the return address of the counted call.
// Never under a sanitizer that brings its own allocator (LIRAVA_SANITIZER_ALLOCATOR): count through
// its hooks there. Included without LIRAVA_DEFINE_COUNTING_ALLOCATION_FUNCTIONS it only tells that.
#include <cerrno>
#include <cstddef>
#include <new>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define LIRAVA_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define LIRAVA_SANITIZER_ALLOCATOR 1
 #endif
#endif
#ifndef LIRAVA_SANITIZER_ALLOCATOR
 #define LIRAVA_SANITIZER_ALLOCATOR 0
#endif

#if ! LIRAVA_SANITIZER_ALLOCATOR && defined(LIRAVA_DEFINE_COUNTING_ALLOCATION_FUNCTIONS) && ! defined(LIRAVA_COUNTING_ALLOCATION_FUNCTIONS_DEFINED)
#define LIRAVA_COUNTING_ALLOCATION_FUNCTIONS_DEFINED 1
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

#define LIRAVA_COUNTED_CALLER __builtin_return_address (0)

void* malloc (size_t size)
{
    LiravaAllocationCounting::countedAllocation ("malloc", LIRAVA_COUNTED_CALLER);
    return __libc_malloc (size);
}

void* calloc (size_t n, size_t size)
{
    LiravaAllocationCounting::countedAllocation ("calloc", LIRAVA_COUNTED_CALLER);
    return __libc_calloc (n, size);
}

void* realloc (void* p, size_t size)
{
    if (p != nullptr && size == 0)
        LiravaAllocationCounting::countedFree (p, "realloc", LIRAVA_COUNTED_CALLER);
    else
        LiravaAllocationCounting::countedAllocation ("realloc", LIRAVA_COUNTED_CALLER);
    return __libc_realloc (p, size);
}

void free (void* p)
{
    LiravaAllocationCounting::countedFree (p, "free", LIRAVA_COUNTED_CALLER);
    __libc_free (p);
}

int posix_memalign (void** out, size_t alignment, size_t size)
{
    LiravaAllocationCounting::countedAllocation ("posix_memalign", LIRAVA_COUNTED_CALLER);
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}

void* aligned_alloc (size_t alignment, size_t size)
{
    LiravaAllocationCounting::countedAllocation ("aligned_alloc", LIRAVA_COUNTED_CALLER);
    return __libc_memalign (alignment, size);
}

void* memalign (size_t alignment, size_t size)
{
    LiravaAllocationCounting::countedAllocation ("memalign", LIRAVA_COUNTED_CALLER);
    return __libc_memalign (alignment, size);
}

void* valloc (size_t size)
{
    LiravaAllocationCounting::countedAllocation ("valloc", LIRAVA_COUNTED_CALLER);
    return __libc_memalign ((size_t) sysconf (_SC_PAGESIZE), size);
}
} // extern "C"

// Counted once here and not again in malloc: they go to the C library's allocator directly.
namespace LiravaAllocationCounting
{
inline void* allocateOrThrow (std::size_t size, const void* caller)
{
    countedAllocation ("operator new", caller);
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

inline void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment, const void* caller)
{
    countedAllocation ("operator new (aligned)", caller);
    if (void* p = __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

inline void* allocateOrNull (std::size_t size, const void* caller) noexcept
{
    countedAllocation ("operator new", caller);
    return __libc_malloc (size == 0 ? 1 : size);
}

inline void release (void* p, const void* caller) noexcept
{
    countedFree (p, "operator delete", caller);
    __libc_free (p);
}
} // namespace LiravaAllocationCounting

void* operator new (std::size_t size) { return LiravaAllocationCounting::allocateOrThrow (size, LIRAVA_COUNTED_CALLER); }
void* operator new[] (std::size_t size) { return LiravaAllocationCounting::allocateOrThrow (size, LIRAVA_COUNTED_CALLER); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return LiravaAllocationCounting::allocateOrNull (size, LIRAVA_COUNTED_CALLER); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return LiravaAllocationCounting::allocateOrNull (size, LIRAVA_COUNTED_CALLER); }
void* operator new (std::size_t size, std::align_val_t a) { return LiravaAllocationCounting::allocateAlignedOrThrow (size, a, LIRAVA_COUNTED_CALLER); }
void* operator new[] (std::size_t size, std::align_val_t a) { return LiravaAllocationCounting::allocateAlignedOrThrow (size, a, LIRAVA_COUNTED_CALLER); }
void operator delete (void* p) noexcept { LiravaAllocationCounting::release (p, LIRAVA_COUNTED_CALLER); }
void operator delete[] (void* p) noexcept { LiravaAllocationCounting::release (p, LIRAVA_COUNTED_CALLER); }
void operator delete (void* p, std::size_t) noexcept { LiravaAllocationCounting::release (p, LIRAVA_COUNTED_CALLER); }
void operator delete[] (void* p, std::size_t) noexcept { LiravaAllocationCounting::release (p, LIRAVA_COUNTED_CALLER); }
void operator delete (void* p, std::align_val_t) noexcept { LiravaAllocationCounting::release (p, LIRAVA_COUNTED_CALLER); }
void operator delete[] (void* p, std::align_val_t) noexcept { LiravaAllocationCounting::release (p, LIRAVA_COUNTED_CALLER); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { LiravaAllocationCounting::release (p, LIRAVA_COUNTED_CALLER); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { LiravaAllocationCounting::release (p, LIRAVA_COUNTED_CALLER); }
#endif
