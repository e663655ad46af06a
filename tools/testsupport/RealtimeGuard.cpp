// Test-only interposer: the test binary's own malloc family, operator new/delete, the blocking
// pthread calls, sleeps and yields, and the C library's file and console entry points. Outside a
// marked thread they only forward. The binary exports them (RealtimeGuard.symbols), so a plug-in
// loaded into it calls them too.
#undef _FORTIFY_SOURCE
#include "tools/testsupport/RealtimeGuard.h"

#include "tools/testsupport/CountingAllocationFunctions.h"

#include <gtest/gtest.h>

// Sanitizers bring their own malloc and lock interceptors; under them this interposer stays out
// of the way and the counts stay zero (the tests that need it then skip, saying so).
#define LIRAVA_REALTIME_INTERPOSER (! LIRAVA_SANITIZER_ALLOCATOR)

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <new>

extern "C"
{
// The C library's headers declare the checked forms only under _FORTIFY_SOURCE, which is undefined
// above. The wrappers and the decltype slots below need the declarations, because code built with
// fortification calls these names instead of printf and its relatives.
int __printf_chk (int, const char*, ...);
int __fprintf_chk (FILE*, int, const char*, ...);
int __vprintf_chk (int, const char*, va_list);
int __vfprintf_chk (FILE*, int, const char*, va_list);
}

// Every counted call passes through here: "break lirava_realtime_violation" in a debugger shows who made it.
extern "C" void lirava_realtime_violation() noexcept;
// The body does nothing. noinline, used and the empty volatile asm keep the optimiser from
// dropping the function or the calls to it, so a breakpoint here is hit.
extern "C" __attribute__ ((noinline, used)) void lirava_realtime_violation() noexcept { asm volatile (""); }

namespace
{
using LiravaTest::RealtimeCallKind;

// Plain data only, so the thread-local needs no initialisation call on first use.
struct ThreadState
{
    bool marked;
    bool busy; ///< inside the guard's own work (resolving a function): nothing counts
    // Indexed by the numeric value of RealtimeCallKind, so the kinds must stay within 0 to 5. A
    // seventh kind needs a longer array here, a case in nameOf and a field filled in counts().
    std::uint64_t byKind[6];
    std::uint64_t excepted;
    // Holds the first calls made under the mark, in order. Once it is full, later calls still
    // raise byKind but leave no sample.
    LiravaTest::RealtimeCall samples[LiravaTest::RealtimeCounts::sampleCapacity];
    int sampleCount;
    LiravaTest::LockTally::Entry locks[LiravaTest::LockTally::capacity];
    int lockCount;
    bool locksOverflowed;
};

// The initial-exec model reaches the variable at a fixed offset from the thread pointer. The
// general model may go through the dynamic loader, which can allocate on a thread's first access
// and so re-enter malloc, which reads this same state.
__attribute__ ((tls_model ("initial-exec"))) thread_local ThreadState state {};

// Set by the first allocation that comes through countedAllocation, whether or not its thread is
// marked.
std::atomic<bool> interposerSeen { false };

// Every thread started through pthread_create, so the test main can tell which test started one.
// A fixed table: recording a thread allocates nothing of its own.
struct ThreadRecord
{
    void* (*start) (void*);
    void* argument;
    std::atomic<bool> ready;  ///< start, argument and creatorName are written
    std::atomic<bool> failed; ///< pthread_create refused it
    // Zero until the new thread stores its own id, so zero means it has not begun to run.
    std::atomic<int> tid;
    std::atomic<bool> ended;  ///< name holds its last name
    // Linux thread names have at most 15 characters and a terminator, and PR_GET_NAME writes up to
    // 16 bytes.
    char name[16];
    char creatorName[16];
};
// Records are not reused, so this limits the thread starts over the whole life of the process, not
// the threads alive at one time.
constexpr int threadRecordCapacity = 8192;
ThreadRecord threadRecords[threadRecordCapacity];
std::atomic<int> threadsStarted { 0 };

// Named lock exceptions: set outside marked scopes, read inside.
struct ExceptionSlot
{
    // Null marks the slot as free.
    std::atomic<const void*> object { nullptr };
    // The caller's pointer, not a copy: the text must outlive the exception and any LockTally
    // entry that took the pointer from here.
    std::atomic<const char*> name { nullptr };
};
constexpr int exceptionCapacity = 32;
ExceptionSlot exceptionSlots[exceptionCapacity];

// Gives the name registered for a lock, or null when it has no exception. It runs inside marked
// scopes, so it scans the fixed table with atomic loads and takes no lock itself.
const char* exceptionFor (const void* object) noexcept
{
    // Free slots hold null, so a null object would match the first of them; the extra test on
    // object rules that out.
    for (auto& slot : exceptionSlots)
        if (slot.object.load (std::memory_order_acquire) == object && object != nullptr)
            return slot.name.load (std::memory_order_relaxed);
    return nullptr;
}

// The caller is the return address of the interposed call, taken there and passed in.
#define LIRAVA_CALLER __builtin_return_address (0)

// Both flags belong to the calling thread, so work on other threads is not counted while one
// thread is marked.
inline bool counting() noexcept { return state.marked && ! state.busy; }

// Books one call in the calling thread's state. Callers check counting() first, because nothing
// here does.
inline void record (RealtimeCallKind kind, const char* function, const void* caller, const void* object) noexcept
{
    auto& s = state;
    ++s.byKind[(int) kind];
    if (s.sampleCount < LiravaTest::RealtimeCounts::sampleCapacity)
        s.samples[s.sampleCount++] = { kind, function, caller, object };
    // Called after the state is updated, so at the breakpoint the tally and the samples already
    // include this call.
    lirava_realtime_violation();
}

[[maybe_unused]] inline void count (RealtimeCallKind kind, const char* function, const void* caller) noexcept
{
    if (counting())
        record (kind, function, caller, nullptr);
}

// Books a lock twice: once per lock object in the tally, then as an excepted or a blocking lock.
// Three locks of one excepted mutex give one entry with count 3, three excepted locks and no
// blocking lock.
[[maybe_unused]] void countLock (const char* function, const void* caller, const void* object) noexcept
{
    if (! counting())
        return;
    auto& s = state;
    const char* exception = exceptionFor (object);

    // A linear search over the locks this mark has met so far; the tally is a fixed array, so
    // counting a lock allocates nothing.
    int i = 0;
    while (i < s.lockCount && s.locks[i].object != object)
        ++i;
    // An entry keeps the exception name found when its lock was first met, while the choice
    // between excepted and blocking further down is made afresh on each call. With a full tally a
    // new lock gets no entry, but it is still counted below.
    if (i < s.lockCount)
        ++s.locks[i].count;
    else if (s.lockCount < LiravaTest::LockTally::capacity)
        s.locks[s.lockCount++] = { object, 1, exception };
    else
        s.locksOverflowed = true;

    // An excepted lock leaves no sample and does not reach the debugger hook.
    if (exception != nullptr)
        ++s.excepted;
    else
        record (RealtimeCallKind::blockingLock, function, caller, object);
}

// Loading before storing keeps the flag's cache line shared between threads, since this runs on
// each counted allocation and the value changes only once.
[[maybe_unused]] inline void noteInterposed() noexcept
{
    if (! interposerSeen.load (std::memory_order_relaxed))
        interposerSeen.store (true, std::memory_order_relaxed);
}

// ---- the real functions ----
template <typename Fn>
Fn resolve (Fn& slot, const char* name, const char* version = nullptr) noexcept
{
    // A slot is looked up while it is null. After a successful lookup the call costs one test, and
    // dlsym is not entered again.
    if (slot == nullptr)
    {
        // dlsym may allocate (its error text): that is the guard's work, not the caller's.
        const bool was = state.busy;
        // The former value is put back afterwards rather than false, so a resolve nested inside
        // other guard work does not switch counting on too early.
        state.busy = true;
        // RTLD_NEXT starts the search after the object that holds this code, so it finds the C
        // library's function and not the wrapper of the same name, which would call itself without
        // end.
        slot = reinterpret_cast<Fn> (version != nullptr ? dlvsym (RTLD_NEXT, name, version) : dlsym (RTLD_NEXT, name));
        state.busy = was;
    }
    return slot;
}

// decltype takes the exact signature from the header's declaration. The null initialiser is a
// constant, so no later start-up code wipes what resolveAtLoad has stored.
#define LIRAVA_REAL_SLOT(name) decltype (&::name) real_##name = nullptr;
#define LIRAVA_REAL(name) resolve (real_##name, #name)

// The unversioned lookup can return the old compatibility versions of the condition calls.
#define LIRAVA_REAL_COND(name) resolve (real_##name, #name, "GLIBC_2.3.2")

// The one list behind both the slots and the lookups at load. A wrapper that uses LIRAVA_REAL
// needs its function named here, or its real_ slot does not exist. printf, fprintf, dprintf,
// syslog and the variadic checked forms are absent because they forward to the va_list functions
// listed.
#define LIRAVA_INTERPOSED_FUNCTIONS(X) \
    X (pthread_mutex_lock) X (pthread_mutex_timedlock) X (pthread_mutex_clocklock) \
    X (pthread_rwlock_rdlock) X (pthread_rwlock_wrlock) X (pthread_rwlock_timedrdlock) X (pthread_rwlock_timedwrlock) \
    X (pthread_rwlock_clockrdlock) X (pthread_rwlock_clockwrlock) X (pthread_spin_lock) \
    X (pthread_cond_wait) X (pthread_cond_timedwait) X (pthread_cond_clockwait) \
    X (pthread_cond_signal) X (pthread_cond_broadcast) \
    X (sem_wait) X (sem_timedwait) X (sem_clockwait) X (pthread_join) X (pthread_barrier_wait) \
    X (poll) X (ppoll) X (select) X (pselect) X (epoll_wait) X (epoll_pwait) \
    X (sched_yield) X (nanosleep) X (clock_nanosleep) X (usleep) X (sleep) X (syscall) \
    X (mmap) X (munmap) X (pthread_create) \
    X (open) X (open64) X (openat) X (openat64) X (creat) X (close) \
    X (read) X (write) X (pread) X (pread64) X (pwrite) X (pwrite64) X (readv) X (writev) \
    X (fsync) X (fdatasync) X (stat) X (lstat) X (fstat) X (fstatat) X (access) \
    X (unlink) X (rename) X (mkdir) X (opendir) X (readdir) X (closedir) \
    X (fopen) X (fopen64) X (fdopen) X (freopen) X (fclose) X (fflush) \
    X (fread) X (fwrite) X (fgets) X (fgetc) X (getc) X (fputs) X (fputc) X (putc) X (puts) X (putchar) \
    X (vprintf) X (vfprintf) X (vdprintf) X (__vprintf_chk) X (__vfprintf_chk) X (perror) X (vsyslog)

LIRAVA_INTERPOSED_FUNCTIONS (LIRAVA_REAL_SLOT)

__attribute__ ((constructor (101))) void resolveAtLoad()
{
// Priority 101 is the first one open to programs, so this runs before this binary's ordinary
// static constructors. Looking everything up now keeps dlsym out of the first real call, which
// might come from a marked thread.
#define LIRAVA_RESOLVE(name) LIRAVA_REAL (name);
    LIRAVA_INTERPOSED_FUNCTIONS (LIRAVA_RESOLVE)
#undef LIRAVA_RESOLVE
    real_pthread_cond_wait = nullptr;
    // The list above has already filled these slots by the unversioned lookup, and resolve leaves
    // a filled slot alone. They are cleared, like the one before, so that the versioned lookups
    // below take effect.
    real_pthread_cond_timedwait = nullptr;
    real_pthread_cond_signal = nullptr;
    real_pthread_cond_broadcast = nullptr;
    LIRAVA_REAL_COND (pthread_cond_wait);
    LIRAVA_REAL_COND (pthread_cond_timedwait);
    LIRAVA_REAL_COND (pthread_cond_signal);
    LIRAVA_REAL_COND (pthread_cond_broadcast);
}
} // namespace

#if LIRAVA_REALTIME_INTERPOSER
namespace
{
// Lives on the new thread's stack, so its destructor runs on that thread, which PR_GET_NAME
// requires: it reads the name of the calling thread.
struct NameAtEnd
{
    ThreadRecord& record;
    ~NameAtEnd()
    {
        prctl (PR_GET_NAME, record.name, 0, 0, 0);
        // Stored last and with release, so a reader that sees ended also sees the complete name.
        record.ended.store (true, std::memory_order_release);
    }
};

void* recordedThreadEntry (void* p)
{
    // pthread_create hands over the record in place of the caller's argument; the caller's own
    // function and argument are taken from it below.
    auto& record = *static_cast<ThreadRecord*> (p);
    // Stored before the caller's function runs, so a thread that is doing its work can already be
    // found by id.
    record.tid.store ((int) gettid(), std::memory_order_release);
    const NameAtEnd atEnd { record }; // runs on return and on pthread_exit's unwinding alike
    return record.start (record.argument);
}
} // namespace

//==============================================================================
extern "C"
{
// ---- heap: the C allocation functions and operator new/delete are the shared counting ones ----
void* mmap (void* address, size_t length, int protection, int flags, int fd, off_t offset)
{
    // Mapping memory counts as an allocation and unmapping it as a free, for anonymous memory and
    // files alike; the flags are not looked at.
    count (RealtimeCallKind::allocation, "mmap", LIRAVA_CALLER);
    return LIRAVA_REAL (mmap) (address, length, protection, flags, fd, offset);
}

int munmap (void* address, size_t length)
{
    count (RealtimeCallKind::free, "munmap", LIRAVA_CALLER);
    return LIRAVA_REAL (munmap) (address, length);
}

// ---- threads: recorded, not counted (starting one is not an audio-thread call that happens) ----

int pthread_create (pthread_t* thread, const pthread_attr_t* attributes, void* (*start) (void*), void* argument)
{
    // The increment gives each start its own index, even when several threads start others at
    // once. The start numbered 8193 gets index 8192, one past the last record, and goes ahead
    // unrecorded.
    const int index = threadsStarted.fetch_add (1, std::memory_order_relaxed);
    if (index >= threadRecordCapacity)
        return LIRAVA_REAL (pthread_create) (thread, attributes, start, argument);

    auto& record = threadRecords[index];
    record.start = start;
    record.argument = argument;
    // Names the calling thread, the creator. The new thread's own name is read later.
    prctl (PR_GET_NAME, record.creatorName, 0, 0, 0);
    // Published before the real call, because the new thread may run, and even end, before
    // pthread_create returns here.
    record.ready.store (true, std::memory_order_release);
    const int result = LIRAVA_REAL (pthread_create) (thread, attributes, recordedThreadEntry, &record);
    // recordedThreadEntry does not run in this case, so tid would stay zero for good; the flag
    // tells such a record from a thread that is merely slow to start.
    if (result != 0)
        record.failed.store (true, std::memory_order_release);
    return result;
}

// ---- locks ----
#define LIRAVA_LOCK_1(name, Type) \
    int name (Type* l) { countLock (#name, LIRAVA_CALLER, l); return LIRAVA_REAL (name) (l); }
// The timed forms count as blocking too, since they may wait until their deadline. Each wrapper
// counts before it calls the real function, so a lock that then hangs has already been recorded.
#define LIRAVA_LOCK_2(name, Type) \
    int name (Type* l, const struct timespec* t) { countLock (#name, LIRAVA_CALLER, l); return LIRAVA_REAL (name) (l, t); }
#define LIRAVA_LOCK_CLOCK(name, Type) \
    int name (Type* l, clockid_t c, const struct timespec* t) { countLock (#name, LIRAVA_CALLER, l); return LIRAVA_REAL (name) (l, c, t); }

// Try-lock calls have no wrapper here, as they return at once instead of waiting, so they leave no
// trace in the counts.
LIRAVA_LOCK_1 (pthread_mutex_lock, pthread_mutex_t)
LIRAVA_LOCK_2 (pthread_mutex_timedlock, pthread_mutex_t)
LIRAVA_LOCK_CLOCK (pthread_mutex_clocklock, pthread_mutex_t)
LIRAVA_LOCK_1 (pthread_rwlock_rdlock, pthread_rwlock_t)
LIRAVA_LOCK_1 (pthread_rwlock_wrlock, pthread_rwlock_t)
LIRAVA_LOCK_2 (pthread_rwlock_timedrdlock, pthread_rwlock_t)
LIRAVA_LOCK_2 (pthread_rwlock_timedwrlock, pthread_rwlock_t)
LIRAVA_LOCK_CLOCK (pthread_rwlock_clockrdlock, pthread_rwlock_t)
LIRAVA_LOCK_CLOCK (pthread_rwlock_clockwrlock, pthread_rwlock_t)

int pthread_spin_lock (pthread_spinlock_t* l)
{
    // pthread_spinlock_t is a volatile int, so the cast is needed to drop the volatile for
    // countLock's const void*.
    countLock ("pthread_spin_lock", LIRAVA_CALLER, (const void*) l);
    return LIRAVA_REAL (pthread_spin_lock) (l);
}

// ---- waits ----
int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
{
    // Counted once, as a wait. The C library takes the mutex again internally before it returns,
    // and that does not pass through the pthread_mutex_lock wrapper.
    count (RealtimeCallKind::wait, "pthread_cond_wait", LIRAVA_CALLER);
    return LIRAVA_REAL_COND (pthread_cond_wait) (c, m);
}

int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const struct timespec* t)
{
    count (RealtimeCallKind::wait, "pthread_cond_timedwait", LIRAVA_CALLER);
    return LIRAVA_REAL_COND (pthread_cond_timedwait) (c, m, t);
}

int pthread_cond_clockwait (pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock, const struct timespec* t)
{
    count (RealtimeCallKind::wait, "pthread_cond_clockwait", LIRAVA_CALLER);
    return LIRAVA_REAL (pthread_cond_clockwait) (c, m, clock, t);
}

// Waking a waiter is a system call and is only correct with the waiter's mutex held.
int pthread_cond_signal (pthread_cond_t* c)
{
    count (RealtimeCallKind::wait, "pthread_cond_signal", LIRAVA_CALLER);
    // The versioned slot must match the one used for waiting: the old and the new condition calls
    // lay out pthread_cond_t differently and cannot be mixed on one object.
    return LIRAVA_REAL_COND (pthread_cond_signal) (c);
}

int pthread_cond_broadcast (pthread_cond_t* c)
{
    count (RealtimeCallKind::wait, "pthread_cond_broadcast", LIRAVA_CALLER);
    return LIRAVA_REAL_COND (pthread_cond_broadcast) (c);
}

int sem_wait (sem_t* s)
{
    // Counted even when the semaphore is free and the call returns at once: what matters is that
    // it could block.
    count (RealtimeCallKind::wait, "sem_wait", LIRAVA_CALLER);
    return LIRAVA_REAL (sem_wait) (s);
}

int sem_timedwait (sem_t* s, const struct timespec* t)
{
    count (RealtimeCallKind::wait, "sem_timedwait", LIRAVA_CALLER);
    return LIRAVA_REAL (sem_timedwait) (s, t);
}

int sem_clockwait (sem_t* s, clockid_t clock, const struct timespec* t)
{
    count (RealtimeCallKind::wait, "sem_clockwait", LIRAVA_CALLER);
    return LIRAVA_REAL (sem_clockwait) (s, clock, t);
}

int pthread_join (pthread_t thread, void** result)
{
    count (RealtimeCallKind::wait, "pthread_join", LIRAVA_CALLER);
    return LIRAVA_REAL (pthread_join) (thread, result);
}

int pthread_barrier_wait (pthread_barrier_t* b)
{
    count (RealtimeCallKind::wait, "pthread_barrier_wait", LIRAVA_CALLER);
    return LIRAVA_REAL (pthread_barrier_wait) (b);
}

int poll (struct pollfd* fds, nfds_t n, int timeout)
{
    // A timeout of 0 counts as well, although such a poll only looks and returns.
    count (RealtimeCallKind::wait, "poll", LIRAVA_CALLER);
    return LIRAVA_REAL (poll) (fds, n, timeout);
}

int ppoll (struct pollfd* fds, nfds_t n, const struct timespec* t, const sigset_t* mask)
{
    count (RealtimeCallKind::wait, "ppoll", LIRAVA_CALLER);
    return LIRAVA_REAL (ppoll) (fds, n, t, mask);
}

int select (int n, fd_set* r, fd_set* w, fd_set* e, struct timeval* t)
{
    count (RealtimeCallKind::wait, "select", LIRAVA_CALLER);
    return LIRAVA_REAL (select) (n, r, w, e, t);
}

int pselect (int n, fd_set* r, fd_set* w, fd_set* e, const struct timespec* t, const sigset_t* mask)
{
    count (RealtimeCallKind::wait, "pselect", LIRAVA_CALLER);
    return LIRAVA_REAL (pselect) (n, r, w, e, t, mask);
}

int epoll_wait (int fd, struct epoll_event* events, int max, int timeout)
{
    count (RealtimeCallKind::wait, "epoll_wait", LIRAVA_CALLER);
    return LIRAVA_REAL (epoll_wait) (fd, events, max, timeout);
}

int epoll_pwait (int fd, struct epoll_event* events, int max, int timeout, const sigset_t* mask)
{
    count (RealtimeCallKind::wait, "epoll_pwait", LIRAVA_CALLER);
    return LIRAVA_REAL (epoll_pwait) (fd, events, max, timeout, mask);
}

// ---- sleeps and yields ----
int sched_yield()
{
    // Yielding gives the processor away for an unknown time, so it is counted with the sleeps.
    count (RealtimeCallKind::sleep, "sched_yield", LIRAVA_CALLER);
    return LIRAVA_REAL (sched_yield)();
}

int nanosleep (const struct timespec* t, struct timespec* left)
{
    count (RealtimeCallKind::sleep, "nanosleep", LIRAVA_CALLER);
    return LIRAVA_REAL (nanosleep) (t, left);
}

int clock_nanosleep (clockid_t clock, int flags, const struct timespec* t, struct timespec* left)
{
    count (RealtimeCallKind::sleep, "clock_nanosleep", LIRAVA_CALLER);
    return LIRAVA_REAL (clock_nanosleep) (clock, flags, t, left);
}

int usleep (useconds_t us)
{
    count (RealtimeCallKind::sleep, "usleep", LIRAVA_CALLER);
    return LIRAVA_REAL (usleep) (us);
}

unsigned int sleep (unsigned int seconds)
{
    count (RealtimeCallKind::sleep, "sleep", LIRAVA_CALLER);
    return LIRAVA_REAL (sleep) (seconds);
}

// The raw system-call entry: libstdc++'s atomic waits and semaphores reach the futex through it.
long syscall (long number, ...)
{
    va_list ap;
    va_start (ap, number);
    long a[6];
    // A Linux system call takes at most six arguments. The wrapper does not know how many this
    // number uses, so it passes on six.
    for (auto& v : a)
        v = va_arg (ap, long);
    va_end (ap);

    // Numbers not tested below are forwarded without being counted.
    if (counting())
    {
        if (number == SYS_futex)
        {
            // The mask removes the private and clock flags from the operation. A private
            // FUTEX_WAIT arrives as 0 | 128 = 128 and becomes 0 again, which then compares equal
            // to FUTEX_WAIT.
            const auto op = (int) a[1] & FUTEX_CMD_MASK;
            // Only the operations that can put the caller to sleep are recorded, so a futex wake
            // passes uncounted. The futex address is kept as the sample's object.
            if (op == FUTEX_WAIT || op == FUTEX_WAIT_BITSET || op == FUTEX_LOCK_PI || op == FUTEX_WAIT_REQUEUE_PI)
                record (RealtimeCallKind::wait, "syscall (futex wait)", LIRAVA_CALLER, (const void*) a[0]);
        }
        else if (number == SYS_nanosleep || number == SYS_clock_nanosleep || number == SYS_sched_yield)
            record (RealtimeCallKind::sleep, "syscall (sleep)", LIRAVA_CALLER, nullptr);
        else if (number == SYS_read || number == SYS_write || number == SYS_openat || number == SYS_open)
            record (RealtimeCallKind::io, "syscall (file)", LIRAVA_CALLER, nullptr);
    }
    return LIRAVA_REAL (syscall) (number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

// ---- file and console I/O ----
// With optimisation the C library's headers carry inline forms of a few of these (putchar, vprintf).
#pragma GCC diagnostic ignored "-Wredundant-decls"
#define LIRAVA_IO(ret, name, params, args) \
    ret name params { count (RealtimeCallKind::io, #name, LIRAVA_CALLER); return LIRAVA_REAL (name) args; }

// __OPEN_NEEDS_MODE covers O_TMPFILE as well as O_CREAT. Reading a variable argument that was not
// passed is undefined, so otherwise 0 is handed on, which the real function ignores.
static mode_t modeArgument (int flags, va_list ap) noexcept
{
    return __OPEN_NEEDS_MODE (flags) ? (mode_t) va_arg (ap, int) : 0;
}

// The mode argument is there only when the flags create a file.
#define LIRAVA_IO_OPEN(name, params, args) \
    int name params \
    { \
        va_list ap; \
        va_start (ap, flags); \
        const auto mode = modeArgument (flags, ap); \
        va_end (ap); \
        count (RealtimeCallKind::io, #name, LIRAVA_CALLER); \
        return LIRAVA_REAL (name) args; \
    }

// The macro names flags in va_start and mode in the forwarded arguments, so the parameter lists
// and the args given here must use exactly those names.
LIRAVA_IO_OPEN (open, (const char* path, int flags, ...), (path, flags, mode))
LIRAVA_IO_OPEN (open64, (const char* path, int flags, ...), (path, flags, mode))
LIRAVA_IO_OPEN (openat, (int dir, const char* path, int flags, ...), (dir, path, flags, mode))
LIRAVA_IO_OPEN (openat64, (int dir, const char* path, int flags, ...), (dir, path, flags, mode))

LIRAVA_IO (int, creat, (const char* p, mode_t m), (p, m))
LIRAVA_IO (int, close, (int fd), (fd))
LIRAVA_IO (ssize_t, read, (int fd, void* b, size_t n), (fd, b, n))
LIRAVA_IO (ssize_t, write, (int fd, const void* b, size_t n), (fd, b, n))
LIRAVA_IO (ssize_t, pread, (int fd, void* b, size_t n, off_t o), (fd, b, n, o))
LIRAVA_IO (ssize_t, pread64, (int fd, void* b, size_t n, off64_t o), (fd, b, n, o))
LIRAVA_IO (ssize_t, pwrite, (int fd, const void* b, size_t n, off_t o), (fd, b, n, o))
LIRAVA_IO (ssize_t, pwrite64, (int fd, const void* b, size_t n, off64_t o), (fd, b, n, o))
LIRAVA_IO (ssize_t, readv, (int fd, const struct iovec* v, int n), (fd, v, n))
LIRAVA_IO (ssize_t, writev, (int fd, const struct iovec* v, int n), (fd, v, n))
LIRAVA_IO (int, fsync, (int fd), (fd))
LIRAVA_IO (int, fdatasync, (int fd), (fd))
LIRAVA_IO (int, stat, (const char* __restrict p, struct stat* __restrict s), (p, s))
LIRAVA_IO (int, lstat, (const char* __restrict p, struct stat* __restrict s), (p, s))
LIRAVA_IO (int, fstat, (int fd, struct stat* s), (fd, s))
LIRAVA_IO (int, fstatat, (int d, const char* __restrict p, struct stat* __restrict s, int f), (d, p, s, f))
LIRAVA_IO (int, access, (const char* p, int m), (p, m))
LIRAVA_IO (int, unlink, (const char* p), (p))
LIRAVA_IO (int, rename, (const char* a, const char* b), (a, b))
LIRAVA_IO (int, mkdir, (const char* p, mode_t m), (p, m))
LIRAVA_IO (DIR*, opendir, (const char* p), (p))
LIRAVA_IO (struct dirent*, readdir, (DIR* d), (d))
LIRAVA_IO (int, closedir, (DIR* d), (d))

LIRAVA_IO (FILE*, fopen, (const char* __restrict p, const char* __restrict m), (p, m))
LIRAVA_IO (FILE*, fopen64, (const char* __restrict p, const char* __restrict m), (p, m))
LIRAVA_IO (FILE*, fdopen, (int fd, const char* m), (fd, m))
LIRAVA_IO (FILE*, freopen, (const char* __restrict p, const char* __restrict m, FILE* __restrict f), (p, m, f))
LIRAVA_IO (int, fclose, (FILE* f), (f))
LIRAVA_IO (int, fflush, (FILE* f), (f))
LIRAVA_IO (size_t, fread, (void* __restrict b, size_t s, size_t n, FILE* __restrict f), (b, s, n, f))
LIRAVA_IO (size_t, fwrite, (const void* __restrict b, size_t s, size_t n, FILE* __restrict f), (b, s, n, f))
LIRAVA_IO (char*, fgets, (char* __restrict b, int n, FILE* __restrict f), (b, n, f))
LIRAVA_IO (int, fgetc, (FILE* f), (f))
LIRAVA_IO (int, getc, (FILE* f), (f))
LIRAVA_IO (int, fputs, (const char* __restrict s, FILE* __restrict f), (s, f))
LIRAVA_IO (int, fputc, (int c, FILE* f), (c, f))
LIRAVA_IO (int, putc, (int c, FILE* f), (c, f))
LIRAVA_IO (int, puts, (const char* s), (s))
LIRAVA_IO (int, putchar, (int c), (c))
LIRAVA_IO (int, vprintf, (const char* __restrict f, va_list ap), (f, ap))
LIRAVA_IO (int, vfprintf, (FILE* __restrict s, const char* __restrict f, va_list ap), (s, f, ap))
LIRAVA_IO (int, vdprintf, (int fd, const char* __restrict f, va_list ap), (fd, f, ap))
LIRAVA_IO (int, __vprintf_chk, (int flag, const char* f, va_list ap), (flag, f, ap))
LIRAVA_IO (int, __vfprintf_chk, (FILE* s, int flag, const char* f, va_list ap), (s, flag, f, ap))
LIRAVA_IO (void, perror, (const char* s), (s))
LIRAVA_IO (void, vsyslog, (int p, const char* f, va_list ap), (p, f, ap))

// The variadic forms go to their va_list forms.
#define LIRAVA_IO_VARIADIC(name, vname, params, args) \
    int name params \
    { \
        count (RealtimeCallKind::io, #name, LIRAVA_CALLER); \
        va_list ap; \
        va_start (ap, f); \
        const int r = LIRAVA_REAL (vname) args; \
        va_end (ap); \
        return r; \
    }

LIRAVA_IO_VARIADIC (printf, vprintf, (const char* __restrict f, ...), (f, ap))
LIRAVA_IO_VARIADIC (fprintf, vfprintf, (FILE* __restrict s, const char* __restrict f, ...), (s, f, ap))
LIRAVA_IO_VARIADIC (dprintf, vdprintf, (int fd, const char* __restrict f, ...), (fd, f, ap))
LIRAVA_IO_VARIADIC (__printf_chk, __vprintf_chk, (int flag, const char* f, ...), (flag, f, ap))
LIRAVA_IO_VARIADIC (__fprintf_chk, __vfprintf_chk, (FILE* s, int flag, const char* f, ...), (s, flag, f, ap))

void syslog (int priority, const char* f, ...)
{
    // Written out because the variadic macro returns an int and syslog returns nothing. The count
    // is made here, and the real vsyslog is reached directly, so one call is counted once.
    count (RealtimeCallKind::io, "syslog", LIRAVA_CALLER);
    va_list ap;
    va_start (ap, f);
    LIRAVA_REAL (vsyslog) (priority, f, ap);
    va_end (ap);
}
} // extern "C"

//==============================================================================
namespace LiravaAllocationCounting
{
// Called by the allocation functions of the counting header. The interposer is noted first and on
// any thread, so one allocation anywhere proves that calls arrive here, even when no thread is
// marked.
void countedAllocation (const char* function, const void* caller) noexcept
{
    noteInterposed();
    count (RealtimeCallKind::allocation, function, caller);
}

void countedFree (const void* p, const char* function, const void* caller) noexcept
{
    // Freeing null does nothing, so it is not counted.
    if (p != nullptr)
        count (RealtimeCallKind::free, function, caller);
}
} // namespace LiravaAllocationCounting

// The header has no include guard. Its first inclusion only supplied LIRAVA_SANITIZER_ALLOCATOR;
// this one defines the functions, and must come after the two counting functions above, which
// their bodies call.
#define LIRAVA_DEFINE_COUNTING_ALLOCATION_FUNCTIONS 1
#include "tools/testsupport/CountingAllocationFunctions.h"

#endif // LIRAVA_REALTIME_INTERPOSER

//==============================================================================
namespace LiravaTest
{

const char* nameOf (RealtimeCallKind kind) noexcept
{
    switch (kind)
    {
        case RealtimeCallKind::allocation:   return "allocation";
        case RealtimeCallKind::free:         return "free";
        case RealtimeCallKind::blockingLock: return "blocking lock";
        case RealtimeCallKind::wait:         return "wait";
        case RealtimeCallKind::sleep:        return "sleep or yield";
        case RealtimeCallKind::io:           return "I/O";
    }
    // Reached only by a value outside the listed kinds. With no default label, a compiler that
    // checks switches over enums can warn here when a kind is added.
    return "?";
}

// Adds up the counts of several marks. The totals are complete even when the samples are not.
RealtimeCounts& RealtimeCounts::operator+= (const RealtimeCounts& other) noexcept
{
    allocations += other.allocations;
    frees += other.frees;
    blockingLocks += other.blockingLocks;
    waits += other.waits;
    sleeps += other.sleeps;
    io += other.io;
    exceptedLocks += other.exceptedLocks;
    // Samples are appended until the array is full and the rest are dropped: with three places
    // left and five samples in other, its first three are kept.
    for (int i = 0; i < other.sampleCount && sampleCount < sampleCapacity; ++i)
        samples[sampleCount++] = other.samples[i];
    return *this;
}

std::ostream& operator<< (std::ostream& os, const RealtimeCounts& c)
{
    os << "{allocations " << c.allocations << ", frees " << c.frees << ", blocking locks " << c.blockingLocks
       << ", waits " << c.waits << ", sleeps " << c.sleeps << ", I/O " << c.io;
    if (c.exceptedLocks != 0)
        os << ", excepted locks " << c.exceptedLocks;
    os << "}";
    for (int i = 0; i < c.sampleCount; ++i)
    {
        const auto& s = c.samples[i];
        os << "\n  " << nameOf (s.kind) << ": " << s.function;
        if (s.object != nullptr)
            os << " on " << s.object;
        // dladdr finds the loaded module that contains the return address. If none does, the
        // sample is printed without its caller.
        Dl_info info {};
        if (s.caller != nullptr && dladdr (s.caller, &info) != 0 && info.dli_fname != nullptr)
        {
            // The offset from the module's load address does not change with where it was loaded:
            // a caller at 0x7f0000001234 in a module based at 0x7f0000000000 prints +0x1234.
            // std::dec follows because std::hex would stay set on the stream.
            os << ", called from " << info.dli_fname << " +0x" << std::hex
               << (reinterpret_cast<std::uintptr_t> (s.caller) - reinterpret_cast<std::uintptr_t> (info.dli_fbase)) << std::dec;
            // dladdr knows only dynamic symbols, so a static function has no name here and the
            // offset must do.
            if (info.dli_sname != nullptr)
                os << " (" << info.dli_sname << ")";
        }
    }
    return os;
}

// The result points into this tally and is valid only as long as it; null means the lock has no
// entry, which proves it was not taken only if the tally did not overflow.
const LockTally::Entry* LockTally::find (const void* object) const noexcept
{
    for (int i = 0; i < size; ++i)
        if (entries[i].object == object)
            return entries + i;
    return nullptr;
}

// Marks the constructing thread and starts its counts from zero. Marks do not nest: an inner one
// would clear the outer one's counts, and its destructor would end the marking.
ScopedAudioThreadMark::ScopedAudioThreadMark() noexcept
{
    auto& s = state;
    for (auto& k : s.byKind)
        k = 0;
    s.excepted = 0;
    // Setting the lengths to zero is enough; old samples and lock entries past them are not read.
    s.sampleCount = 0;
    s.lockCount = 0;
    s.locksOverflowed = false;
    s.busy = false;
    // Set last, so counting begins only once the state is clean.
    s.marked = true;
}

ScopedAudioThreadMark::~ScopedAudioThreadMark() noexcept
{
    // Counting stops, but the numbers stay in the thread's state until the next mark on it.
    state.marked = false;
}

RealtimeCounts ScopedAudioThreadMark::counts() const noexcept
{
    // Clean counts from a guard that sees nothing would pass every check made on them.
    if (! isRealtimeInterposerActive() && isRealtimeInterposerExpected())
        ADD_FAILURE() << "the real-time interposer sees no calls in a build that must count: these counts mean nothing";
    // The state is thread-local, so this must be called on the marked thread; another thread would
    // read its own state. Reading resets nothing, so a later call includes what an earlier one
    // returned.
    const auto& s = state;
    RealtimeCounts c;
    c.allocations = s.byKind[(int) RealtimeCallKind::allocation];
    c.frees = s.byKind[(int) RealtimeCallKind::free];
    c.blockingLocks = s.byKind[(int) RealtimeCallKind::blockingLock];
    c.waits = s.byKind[(int) RealtimeCallKind::wait];
    c.sleeps = s.byKind[(int) RealtimeCallKind::sleep];
    c.io = s.byKind[(int) RealtimeCallKind::io];
    c.exceptedLocks = s.excepted;
    c.sampleCount = s.sampleCount;
    for (int i = 0; i < s.sampleCount; ++i)
        c.samples[i] = s.samples[i];
    return c;
}

// Lists excepted locks too, with their names, unlike the samples in counts(). It must also be
// called on the marked thread.
LockTally ScopedAudioThreadMark::locks() const noexcept
{
    const auto& s = state;
    LockTally t;
    t.size = s.lockCount;
    t.overflowed = s.locksOverflowed;
    for (int i = 0; i < s.lockCount; ++i)
        t.entries[i] = s.locks[i];
    return t;
}

ScopedLockException::ScopedLockException (const void* lockObject, const char* name) noexcept
{
    if (lockObject == nullptr)
        return;
    // Takes the first free slot. When all 32 are in use no exception is made, and the lock goes on
    // counting as a blocking one.
    for (int i = 0; i < exceptionCapacity; ++i)
    {
        const void* expected = nullptr;
        if (exceptionSlots[i].object.load() == nullptr)
        {
            exceptionSlots[i].name.store (name);
            // Succeeds only if the slot is still free; if another thread has just taken it, the
            // loop goes on to the next.
            if (exceptionSlots[i].object.compare_exchange_strong (expected, lockObject))
            {
                slot = i;
                return;
            }
        }
    }
}

ScopedLockException::~ScopedLockException() noexcept
{
    // Clearing object alone frees the slot, since exceptionFor reads a name only after its object
    // has matched.
    if (slot >= 0)
        exceptionSlots[slot].object.store (nullptr);
}

bool isRealtimeInterposerActive() noexcept
{
    // Stays false when the sanitizers' allocator is in use, because countedAllocation is then not
    // compiled.
    return interposerSeen.load (std::memory_order_relaxed);
}

#ifndef LIRAVA_REALTIME_INTERPOSER_EXPECTED
 #error "the build says whether this binary must count (LIRAVA_REALTIME_INTERPOSER_EXPECTED)"
#endif

bool isRealtimeInterposerExpected() noexcept
{
    // A fixed answer from the build, set against what was really seen by counts(), which reports a
    // test failure when calls were expected and none arrived.
    return LIRAVA_REALTIME_INTERPOSER_EXPECTED != 0;
}

// Includes starts that failed and starts past the table. Indices follow the order of the starts,
// so the count taken before and after a piece of work bounds the threads it started.
int startedThreadCount() noexcept
{
    return threadsStarted.load (std::memory_order_acquire);
}

bool startedThreadsOverflowed() noexcept
{
    // Exactly 8192 starts still fit; one more means some thread has no record.
    return startedThreadCount() > threadRecordCapacity;
}

// Gives what is known of one start at this moment. An index out of range, or a record still being
// written, gives a default-constructed result.
StartedThread startedThread (int index) noexcept
{
    StartedThread t;
    if (index < 0 || index >= std::min (startedThreadCount(), threadRecordCapacity))
        return t;
    const auto& record = threadRecords[index];
    if (! record.ready.load (std::memory_order_acquire))
        return t;
    std::memcpy (t.creatorName, record.creatorName, sizeof (t.creatorName));
    // Tested before tid, because a refused start would otherwise look like a thread that has not
    // run yet.
    if (record.failed.load (std::memory_order_acquire))
    {
        t.ended = true; // never ran: no tid
        return t;
    }
    // With tid still zero the thread has been asked for but has not reached its entry function, so
    // only the creator's name is returned.
    t.tid = record.tid.load (std::memory_order_acquire);
    if (t.tid == 0)
        return t;

    // A live thread's name is the kernel's; once it has ended, the one it had last.
    char path[48];
    std::snprintf (path, sizeof (path), "/proc/self/task/%d/comm", t.tid);
    const int fd = ::open (path, O_RDONLY);
    // If the file cannot be opened, for instance because the thread has just gone, length stays -1
    // and the name is left as it was.
    ssize_t length = -1;
    if (fd >= 0)
    {
        // One byte less than the buffer is read, which leaves room for the terminator added below.
        length = ::read (fd, t.name, sizeof (t.name) - 1);
        ::close (fd);
    }
    if (length > 0)
    {
        t.name[length] = 0;
        // The kernel ends the name in this file with a newline, which is not part of it.
        if (auto* newline = std::strchr (t.name, '\n'))
            *newline = 0;
    }
    // Checked after reading the file, so a thread that ended in between gets its recorded name.
    // That also replaces a name read from a newer thread to which the kernel has given the same
    // id.
    if (record.ended.load (std::memory_order_acquire))
    {
        t.ended = true;
        std::memcpy (t.name, record.name, sizeof (t.name));
    }
    return t;
}

} // namespace LiravaTest
