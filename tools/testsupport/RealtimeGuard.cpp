// Test-only interposer: the test binary's own malloc family, operator new/delete and the
// blocking pthread lock calls. Outside a marked thread they only forward.
#include "tools/testsupport/RealtimeGuard.h"

// Sanitizers bring their own malloc and lock interceptors; under them this interposer stays out
// of the way and the counts stay zero (the self-test then skips).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define LIRAVA_REALTIME_INTERPOSER 0
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define LIRAVA_REALTIME_INTERPOSER 0
 #endif
#endif
#ifndef LIRAVA_REALTIME_INTERPOSER
 #define LIRAVA_REALTIME_INTERPOSER 1
#endif

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <semaphore.h>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <new>

extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);
}

// Every counted call passes through here: "break lirava_realtime_violation" in a debugger shows who made it.
extern "C" __attribute__ ((noinline, used)) void lirava_realtime_violation() noexcept { asm volatile (""); }

namespace
{
struct ThreadCounters
{
    bool marked;
    std::uint64_t allocations, frees, locks;
    std::uint64_t moduleAllocations, moduleFrees, moduleLocks; ///< made from the watched module's own code
};

__attribute__ ((tls_model ("initial-exec"))) thread_local ThreadCounters counters {};

// The address range of the watched module's loaded segments (empty: none watched).
std::uintptr_t watchedBegin = 0, watchedEnd = 0;

inline bool fromWatched (const void* caller) noexcept
{
    const auto a = reinterpret_cast<std::uintptr_t> (caller);
    return a >= watchedBegin && a < watchedEnd;
}

// The caller is the return address of the interposed call, taken there and passed in.
#define LIRAVA_CALLER __builtin_return_address (0)

inline void countAllocation (const void* caller) noexcept
{
    if (! counters.marked) return;
    ++counters.allocations;
    if (fromWatched (caller)) ++counters.moduleAllocations;
    lirava_realtime_violation();
}
inline void countFree (void* p, const void* caller) noexcept
{
    if (! counters.marked || p == nullptr) return;
    ++counters.frees;
    if (fromWatched (caller)) ++counters.moduleFrees;
    lirava_realtime_violation();
}
inline void countLock (const void* caller) noexcept
{
    if (! counters.marked) return;
    ++counters.locks;
    if (fromWatched (caller)) ++counters.moduleLocks;
    lirava_realtime_violation();
}

template <typename Fn>
Fn resolveNext (const char* name) noexcept
{
    return reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
}

using MutexFn = int (*) (pthread_mutex_t*);
using RwFn = int (*) (pthread_rwlock_t*);
using CondWaitFn = int (*) (pthread_cond_t*, pthread_mutex_t*);
using CondTimedWaitFn = int (*) (pthread_cond_t*, pthread_mutex_t*, const struct timespec*);
using SemFn = int (*) (sem_t*);

// Plain pointers resolved lazily without a guarded static: a guard could itself lock.
MutexFn realMutexLock = nullptr;
RwFn realRdLock = nullptr;
RwFn realWrLock = nullptr;
CondWaitFn realCondWait = nullptr;
CondTimedWaitFn realCondTimedWait = nullptr;
SemFn realSemWait = nullptr;

void resolveRealLocks() noexcept
{
    if (realMutexLock == nullptr) realMutexLock = resolveNext<MutexFn> ("pthread_mutex_lock");
    if (realRdLock == nullptr) realRdLock = resolveNext<RwFn> ("pthread_rwlock_rdlock");
    if (realWrLock == nullptr) realWrLock = resolveNext<RwFn> ("pthread_rwlock_wrlock");
    // The unversioned lookup can return the old compatibility versions of the condition calls.
    if (realCondWait == nullptr) realCondWait = reinterpret_cast<CondWaitFn> (dlvsym (RTLD_NEXT, "pthread_cond_wait", "GLIBC_2.3.2"));
    if (realCondTimedWait == nullptr) realCondTimedWait = reinterpret_cast<CondTimedWaitFn> (dlvsym (RTLD_NEXT, "pthread_cond_timedwait", "GLIBC_2.3.2"));
    if (realSemWait == nullptr) realSemWait = resolveNext<SemFn> ("sem_wait");
}

__attribute__ ((constructor (101))) void resolveAtLoad() { resolveRealLocks(); }

std::uint64_t interposedCalls = 0;
} // namespace

#if LIRAVA_REALTIME_INTERPOSER
//==============================================================================
extern "C"
{
void* malloc (size_t size)
{
    ++interposedCalls;
    countAllocation (LIRAVA_CALLER);
    return __libc_malloc (size);
}

void* calloc (size_t n, size_t size)
{
    countAllocation (LIRAVA_CALLER);
    return __libc_calloc (n, size);
}

void* realloc (void* p, size_t size)
{
    countAllocation (LIRAVA_CALLER);
    return __libc_realloc (p, size);
}

void free (void* p)
{
    countFree (p, LIRAVA_CALLER);
    __libc_free (p);
}

int posix_memalign (void** out, size_t alignment, size_t size)
{
    countAllocation (LIRAVA_CALLER);
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return 12; // ENOMEM
    *out = p;
    return 0;
}

void* aligned_alloc (size_t alignment, size_t size)
{
    countAllocation (LIRAVA_CALLER);
    return __libc_memalign (alignment, size);
}

void* memalign (size_t alignment, size_t size)
{
    countAllocation (LIRAVA_CALLER);
    return __libc_memalign (alignment, size);
}

int pthread_mutex_lock (pthread_mutex_t* m)
{
    countLock (LIRAVA_CALLER);
    return (resolveRealLocks(), realMutexLock) (m);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* l)
{
    countLock (LIRAVA_CALLER);
    return (resolveRealLocks(), realRdLock) (l);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* l)
{
    countLock (LIRAVA_CALLER);
    return (resolveRealLocks(), realWrLock) (l);
}

int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    countLock (LIRAVA_CALLER);
    return (resolveRealLocks(), realCondWait) (c, m);
}

int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
{
    countLock (LIRAVA_CALLER);
    return (resolveRealLocks(), realCondTimedWait) (c, m, t);
}

int sem_wait (sem_t* s)
{
    countLock (LIRAVA_CALLER);
    return (resolveRealLocks(), realSemWait) (s);
}
} // extern "C"

//==============================================================================
namespace
{
void* allocateOrThrow (std::size_t size, const void* caller)
{
    countAllocation (caller);
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment, const void* caller)
{
    countAllocation (caller);
    if (void* p = __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocateOrThrow (size, LIRAVA_CALLER); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size, LIRAVA_CALLER); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { countAllocation (LIRAVA_CALLER); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { countAllocation (LIRAVA_CALLER); return __libc_malloc (size == 0 ? 1 : size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a, LIRAVA_CALLER); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a, LIRAVA_CALLER); }
void operator delete (void* p) noexcept { countFree (p, LIRAVA_CALLER); __libc_free (p); }
void operator delete[] (void* p) noexcept { countFree (p, LIRAVA_CALLER); __libc_free (p); }
void operator delete (void* p, std::size_t) noexcept { countFree (p, LIRAVA_CALLER); __libc_free (p); }
void operator delete[] (void* p, std::size_t) noexcept { countFree (p, LIRAVA_CALLER); __libc_free (p); }
void operator delete (void* p, std::align_val_t) noexcept { countFree (p, LIRAVA_CALLER); __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { countFree (p, LIRAVA_CALLER); __libc_free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { countFree (p, LIRAVA_CALLER); __libc_free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { countFree (p, LIRAVA_CALLER); __libc_free (p); }

#endif // LIRAVA_REALTIME_INTERPOSER

//==============================================================================
namespace LiravaTest
{

ScopedAudioThreadMark::ScopedAudioThreadMark() noexcept
{
    resolveRealLocks();
    counters.allocations = counters.frees = counters.locks = 0;
    counters.moduleAllocations = counters.moduleFrees = counters.moduleLocks = 0;
    counters.marked = true;
}

ScopedAudioThreadMark::~ScopedAudioThreadMark() noexcept
{
    counters.marked = false;
}

RealtimeCounts ScopedAudioThreadMark::counts() const noexcept
{
    return { counters.allocations, counters.frees, counters.locks };
}

RealtimeCounts ScopedAudioThreadMark::countsFromWatchedModule() const noexcept
{
    return { counters.moduleAllocations, counters.moduleFrees, counters.moduleLocks };
}

bool watchModule (const char* pathPart) noexcept
{
    if (pathPart == nullptr || *pathPart == 0)
    {
        watchedBegin = watchedEnd = 0;
        return false;
    }

    struct Search
    {
        const char* part;
        std::uintptr_t begin, end;
    } search { pathPart, 0, 0 };

    dl_iterate_phdr ([] (dl_phdr_info* info, size_t, void* data) {
        auto& s = *static_cast<Search*> (data);
        if (info->dlpi_name == nullptr || std::strstr (info->dlpi_name, s.part) == nullptr)
            return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i)
        {
            const auto& h = info->dlpi_phdr[i];
            if (h.p_type != PT_LOAD)
                continue;
            const auto from = info->dlpi_addr + h.p_vaddr, to = from + h.p_memsz;
            s.begin = s.begin == 0 ? from : std::min (s.begin, from);
            s.end = std::max (s.end, to);
        }
        return 1;
    }, &search);

    watchedBegin = search.begin;
    watchedEnd = search.end;
    return watchedEnd > watchedBegin;
}

bool isRealtimeInterposerActive() noexcept
{
    return interposedCalls > 0;
}

} // namespace LiravaTest
