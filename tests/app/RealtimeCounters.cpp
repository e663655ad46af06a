/*
 * Replaces the global operator new and delete and defines its own pthread_mutex_lock, so that a
 * call first tests a per-thread flag and, while it is set, bumps that thread's counters before
 * doing the real work. beginRealtimeCounting zeroes the counters and raises the flag;
 * endRealtimeCounting lowers it and hands back a copy. Flag and counters are thread_local, so they
 * need no lock of their own and calls on other threads go uncounted.
 */
#include "tests/app/RealtimeCounters.h"

#include <dlfcn.h>
#include <pthread.h>

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
 #define LIRAVA_REALTIME_COUNTERS 0
#else
 #define LIRAVA_REALTIME_COUNTERS 1
#endif

namespace
{
thread_local bool counting = false;
thread_local LiravaTest::RealtimeCounts counts;
} // namespace

namespace LiravaTest
{
bool realtimeCountingAvailable() noexcept { return LIRAVA_REALTIME_COUNTERS != 0; }

void beginRealtimeCounting() noexcept
{
    counts = {};
    counting = true;
}

RealtimeCounts endRealtimeCounting() noexcept
{
    counting = false;
    return counts;
}
} // namespace LiravaTest

#if LIRAVA_REALTIME_COUNTERS
namespace
{
void* allocate (std::size_t size)
{
    if (counting)
        ++counts.allocations;
    // malloc (0) may return null, which would read as out of memory here; one byte gives the
    // non-null pointer operator new must return.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (counting)
        ++counts.allocations;
    const auto a = (std::size_t) alignment;
    // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 100
    // bytes at 64 become 163 / 64 * 64 = 128.
    if (auto* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    // Deleting null frees nothing and is not counted.
    if (p != nullptr && counting)
        ++counts.frees;
    std::free (p);
}

using MutexLock = int (*) (pthread_mutex_t*);
MutexLock realMutexLock = nullptr;
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { try { return allocate (size); } catch (...) { return nullptr; } }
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

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (counting)
        ++counts.locks;
    // RTLD_NEXT finds the definition after this one; calling pthread_mutex_lock by name would
    // recurse into this function.
    if (realMutexLock == nullptr)
        realMutexLock = reinterpret_cast<MutexLock> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    return realMutexLock (mutex);
}
#endif
