// The harness itself: it must see everything the audio path is forbidden to do, made directly or
// by a library on the caller's behalf, only on the marked thread, and add nothing of its own.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/testsupport/CountingAllocationFunctions.h"
#include "tools/testsupport/RealtimeGuard.h"

using LiravaTest::countRealtimeViolations;
using LiravaTest::RealtimeCounts;

namespace
{
// Keeps the compiler from eliding a new/delete or malloc/free pair.
void* volatile escaped = nullptr;

// A skip only in a sanitizer build; a failure in every other.
#define SKIP_WITHOUT_INTERPOSER() LIRAVA_REQUIRE_REALTIME_INTERPOSER()

/** Which counter a case must move, and whether the others must stay at zero. */
enum class Field { allocations, frees, blockingLocks, waits, sleeps, io };

// Lets the case table name a counter as data. exceptedLocks has no Field, so the loop over the
// cases checks it separately. The return after the switch is reached only by a value outside the
// enum.
std::uint64_t valueOf (const RealtimeCounts& c, Field f)
{
    switch (f)
    {
        case Field::allocations:   return c.allocations;
        case Field::frees:         return c.frees;
        case Field::blockingLocks: return c.blockingLocks;
        case Field::waits:         return c.waits;
        case Field::sleeps:        return c.sleeps;
        case Field::io:            return c.io;
    }
    return 0;
}

// One action with the counts it must cause. When atLeastOnce is empty, the sum of the exact
// numbers must also equal the total of all violations, so a stray count in an unlisted field fails
// the case. As soon as atLeastOnce has an entry the total is open, and only the listed fields are
// checked.
struct Case
{
    const char* name;
    std::function<void()> run;
    std::vector<std::pair<Field, std::uint64_t>> exactly; ///< every other counter must stay 0
    std::vector<Field> atLeastOnce = {};                  ///< counted, the number left to the library
};
} // namespace

// Everything a case needs is created before the loop, outside the measured stretch, so a count can
// come only from the action itself. The cases share these objects and run in table order, and each
// must leave its mutexes unlocked for the next.
TEST (RealtimeGuard, CountsEveryForbiddenCallOnTheMarkedThread)
{
    SKIP_WITHOUT_INTERPOSER();

    std::mutex mutex;
    std::timed_mutex timedMutex;
    std::condition_variable condition;
    juce::CriticalSection section;
    pthread_mutex_t plain;
    pthread_mutex_init (&plain, nullptr);
    sem_t semaphore;
    // Starts at 4 so that no wait below can block: sem_wait and sem_timedwait each take one, which
    // leaves 2 for the sem_trywait at the end of the test.
    sem_init (&semaphore, 0, 4);
    std::FILE* devNull = std::fopen ("/dev/null", "w");
    ASSERT_NE (devNull, nullptr);
    // stdio allocates a stream's buffer on first use. Doing that here keeps the allocation out of
    // the fprintf case, which allows one io count and nothing else.
    std::fprintf (devNull, "its buffer, allocated by the first write\n");
    const int devNullFd = ::open ("/dev/null", O_WRONLY);
    ASSERT_GE (devNullFd, 0);
    // Stays 0, while the futex case passes 1 as the expected value. The kernel sees the mismatch
    // and returns at once, so the wait is counted without anyone having to wake it.
    int futexWord = 0;

    // A library the binary does not link, loaded the way a host loads a plug-in.
    void* zlib = dlopen ("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (zlib, nullptr) << dlerror();
    using GzOpen = void* (*) (const char*, const char*);
    using GzClose = int (*) (void*);
    // Called through pointers from dlsym, so the counted calls are those the library makes itself,
    // through its own bindings.
    const auto gzOpen = reinterpret_cast<GzOpen> (dlsym (zlib, "gzopen"));
    const auto gzClose = reinterpret_cast<GzClose> (dlsym (zlib, "gzclose"));
    ASSERT_TRUE (gzOpen != nullptr && gzClose != nullptr);
    std::string grown;
    // Drops spare capacity, so that appending 200 characters cannot fit in place and has to
    // allocate.
    grown.shrink_to_fit();

    // Deadlines that have already passed when a case uses them, one per clock:
    // pthread_mutex_timedlock and sem_timedwait measure against CLOCK_REALTIME, the clocklock case
    // names CLOCK_MONOTONIC. The mutex and the semaphore are free, so the calls succeed without
    // waiting; were one taken, the call would time out rather than hang.
    const timespec now = [] { timespec t {}; clock_gettime (CLOCK_REALTIME, &t); return t; }();
    const timespec monotonicNow = [] { timespec t {}; clock_gettime (CLOCK_MONOTONIC, &t); return t; }();

    using F = Field;
    // Exact numbers are used where one call means one count. realloc counts as an allocation each
    // time, so null to 8 and 8 to 4096 bytes give 2, against a single free. fwrite and fflush
    // count 1 each even though the first may only fill the buffer. In the wait_for case the one
    // blocking lock is the unique_lock; the mutex being taken again inside the wait adds none.
    // Streams, fopen and zlib use atLeastOnce because how often they allocate or touch the file is
    // their own affair.
    const std::vector<Case> cases {
        { "new and delete", [] { escaped = new int (3); delete static_cast<int*> (escaped); }, { { F::allocations, 1 }, { F::frees, 1 } } },
        { "malloc and free", [] { escaped = std::malloc (64); std::free (escaped); }, { { F::allocations, 1 }, { F::frees, 1 } } },
        { "calloc", [] { escaped = std::calloc (4, 16); std::free (escaped); }, { { F::allocations, 1 }, { F::frees, 1 } } },
        { "realloc", [] { escaped = std::realloc (nullptr, 8); escaped = std::realloc (escaped, 4096); std::free (escaped); },
          { { F::allocations, 2 }, { F::frees, 1 } } },
        { "aligned_alloc", [] { escaped = std::aligned_alloc (64, 256); std::free (escaped); }, { { F::allocations, 1 }, { F::frees, 1 } } },
        { "posix_memalign", [] { void* p = nullptr; if (posix_memalign (&p, 64, 256) == 0) escaped = p; std::free (escaped); },
          { { F::allocations, 1 }, { F::frees, 1 } } },
        { "aligned new", [] { escaped = ::operator new (256, std::align_val_t (64)); ::operator delete (escaped, std::align_val_t (64)); },
          { { F::allocations, 1 }, { F::frees, 1 } } },
        { "strdup, the C library allocating for its caller", [] { escaped = strdup ("a copy"); std::free (escaped); },
          { { F::allocations, 1 }, { F::frees, 1 } } },
        { "a string that grows", [&] { grown.append (200, 'x'); }, {}, { F::allocations } },
        { "a string stream", [] { std::ostringstream s; s << 3.25 << " and some text long enough to need the heap"; escaped = (void*) s.str().size(); },
          {}, { F::allocations, F::frees } },

        { "std::mutex", [&] { mutex.lock(); mutex.unlock(); }, { { F::blockingLocks, 1 } } },
        { "juce::CriticalSection", [&] { const juce::ScopedLock sl (section); }, { { F::blockingLocks, 1 } } },
        { "pthread_mutex_timedlock", [&] { if (pthread_mutex_timedlock (&plain, &now) == 0) pthread_mutex_unlock (&plain); },
          { { F::blockingLocks, 1 } } },
        { "pthread_mutex_clocklock", [&] { if (pthread_mutex_clocklock (&plain, CLOCK_MONOTONIC, &monotonicNow) == 0) pthread_mutex_unlock (&plain); },
          { { F::blockingLocks, 1 } } },
        { "std::timed_mutex::try_lock_for", [&] { if (timedMutex.try_lock_for (std::chrono::microseconds (1))) timedMutex.unlock(); },
          { { F::blockingLocks, 1 } } },

        { "condition_variable::wait_for", [&] { std::unique_lock<std::mutex> l (mutex); condition.wait_for (l, std::chrono::microseconds (1)); },
          { { F::blockingLocks, 1 } }, { F::waits } },
        { "condition_variable::notify_one", [&] { condition.notify_one(); }, { { F::waits, 1 } } },
        { "sem_wait", [&] { sem_wait (&semaphore); }, { { F::waits, 1 } } },
        { "sem_timedwait", [&] { sem_timedwait (&semaphore, &now); }, { { F::waits, 1 } } },
        { "a futex wait through syscall", [&] { syscall (SYS_futex, &futexWord, FUTEX_WAIT_PRIVATE, 1, nullptr, nullptr, 0); },
          { { F::waits, 1 } } },

        { "std::this_thread::yield", [] { std::this_thread::yield(); }, { { F::sleeps, 1 } } },
        { "std::this_thread::sleep_for", [] { std::this_thread::sleep_for (std::chrono::microseconds (1)); }, { { F::sleeps, 1 } } },
        { "usleep", [] { usleep (1); }, { { F::sleeps, 1 } } },
        { "clock_nanosleep", [] { const timespec t { 0, 1000 }; clock_nanosleep (CLOCK_MONOTONIC, 0, &t, nullptr); }, { { F::sleeps, 1 } } },

        { "write", [&] { (void) ::write (devNullFd, "x", 1); }, { { F::io, 1 } } },
        { "fprintf", [&] { std::fprintf (devNull, "%d\n", 42); }, { { F::io, 1 } } },
        { "fwrite and fflush", [&] { std::fwrite ("abc", 1, 3, devNull); std::fflush (devNull); }, { { F::io, 2 } } },
        { "fopen and fclose", [] { if (auto* f = std::fopen ("/dev/null", "r")) std::fclose (f); }, {}, { F::io, F::allocations, F::frees } },
        { "an output file stream", [] { std::ofstream out ("/dev/null"); out << "text" << std::flush; }, {}, { F::io } },
        { "zlib, loaded at run time, opening a file: a library's own calls", [&] { if (auto f = gzOpen ("/dev/null", "rb")) gzClose (f); },
          {}, { F::io, F::allocations, F::frees } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Only the action runs under the mark. The expectations and their messages, which may
        // allocate, come after it has ended.
        const auto counted = countRealtimeViolations (c.run);
        std::uint64_t expectedTotal = 0;
        for (const auto& [field, n] : c.exactly)
        {
            EXPECT_EQ (valueOf (counted, field), n) << counted;
            expectedTotal += n;
        }
        for (const auto field : c.atLeastOnce)
            EXPECT_GE (valueOf (counted, field), 1u) << counted;
        // The total can be compared only when every number is known; with an open count in the
        // case the sum is open too.
        if (c.atLeastOnce.empty())
        {
            EXPECT_EQ (counted.violations(), expectedTotal) << "nothing else, the guard's own work included: " << counted;
        }
        EXPECT_EQ (counted.exceptedLocks, 0u);
        // Each violation leaves a sample until the array is full: the realloc case has 2 + 1 = 3
        // violations, so 3 samples.
        EXPECT_EQ (counted.sampleCount, (int) std::min<std::uint64_t> (counted.violations(), RealtimeCounts::sampleCapacity));
    }

    // The counterpart to the table: calls that return at once whatever the state of the lock, and
    // so must count nothing. Nothing here is held by another thread, so both try-locks succeed and
    // the unlocks that follow are covered as well. The spin lock is free, so it never has to
    // yield, which would count as a sleep.
    const auto trying = countRealtimeViolations ([&] {
        if (mutex.try_lock()) mutex.unlock();
        const juce::ScopedTryLock stl (section);
        juce::SpinLock spin;
        const juce::SpinLock::ScopedLockType sl (spin);
        if (sem_trywait (&semaphore) == 0) sem_post (&semaphore);
    });
    EXPECT_TRUE (trying.isClean()) << "try-locks, an uncontended spin lock and a semaphore post: " << trying;

    std::fclose (devNull);
    ::close (devNullFd);
    sem_destroy (&semaphore);
    // gzOpen and gzClose point into this library, so it may be unloaded only after the last case
    // that calls them.
    dlclose (zlib);
}

// Checks the record behind the numbers. Four calls are made but three samples are expected,
// because an unlock is no violation. Samples keep the order of the calls, so index 0 is the lock,
// 1 the malloc and 2 the free.
TEST (RealtimeGuard, SaysWhatWasCalledAndFromWhere)
{
    SKIP_WITHOUT_INTERPOSER();
    std::mutex mutex;
    const auto counted = countRealtimeViolations ([&] {
        mutex.lock();
        mutex.unlock();
        escaped = std::malloc (8);
        std::free (escaped);
    });
    ASSERT_EQ (counted.sampleCount, 3);
    EXPECT_EQ (counted.samples[0].kind, LiravaTest::RealtimeCallKind::blockingLock);
    EXPECT_STREQ (counted.samples[0].function, "pthread_mutex_lock");
    // For a lock the sample holds the address of the pthread mutex, which tells two mutexes apart
    // when the function name is the same.
    EXPECT_EQ (counted.samples[0].object, (const void*) mutex.native_handle());
    EXPECT_STREQ (counted.samples[1].function, "malloc");
    EXPECT_STREQ (counted.samples[2].function, "free");

    std::ostringstream text;
    text << counted;
    EXPECT_NE (text.str().find ("blocking lock: pthread_mutex_lock"), std::string::npos) << text.str();
    EXPECT_NE (text.str().find ("called from "), std::string::npos) << "the module the call returned to: " << text.str();

    // Adding adds the counters, 3 times 1 allocation giving 3, while the samples are capped: 3
    // times 3 makes 9 on offer, and sampleCount stops at sampleCapacity instead of running past
    // the array.
    RealtimeCounts sum;
    for (int i = 0; i < 3; ++i)
        sum += counted;
    EXPECT_EQ (sum.allocations, 3u);
    EXPECT_EQ (sum.blockingLocks, 3u);
    EXPECT_EQ (sum.sampleCount, RealtimeCounts::sampleCapacity);
}

// An exception is tied to one mutex address. Locks of that mutex move to exceptedLocks, while
// other mutexes, and waits on a condition used with the excepted one, stay violations.
TEST (RealtimeGuard, ANamedLockExceptionCoversExactlyItsOneLock)
{
    SKIP_WITHOUT_INTERPOSER();
    std::mutex excepted, other;
    std::condition_variable condition;
    // Declared outside the block so that the copies outlive the mark. They are taken while it is
    // still in force and examined after it has ended, when the assertions can no longer add to
    // them.
    RealtimeCounts counted;
    LiravaTest::LockTally locks;
    {
        // Set up before the mark and, since locals are destroyed in reverse order, ended after it,
        // so no marked lock falls outside the exception.
        const LiravaTest::ScopedLockException exception (excepted.native_handle(), "the one allowed");
        ASSERT_TRUE (exception.isActive());
        LiravaTest::ScopedAudioThreadMark mark;
        for (int i = 0; i < 3; ++i)
        {
            excepted.lock();
            excepted.unlock();
        }
        other.lock();
        other.unlock();
        {
            std::unique_lock<std::mutex> l (excepted);
            condition.wait_for (l, std::chrono::microseconds (1));
        }
        counted = mark.counts();
        locks = mark.locks();
    }
    // Three locks from the loop and one from the unique_lock. The mutex being taken again at the
    // end of wait_for does not make a fifth.
    EXPECT_EQ (counted.exceptedLocks, 4u);
    EXPECT_EQ (counted.blockingLocks, 1u) << "the other mutex still counts";
    EXPECT_GE (counted.waits, 1u) << "waiting on the excepted mutex's condition still counts";

    // The tally has one entry per mutex, not per lock: 4 + 1 locks give two entries. It also lists
    // the excepted mutex, with the name of its exception, while a mutex without one has a null
    // there.
    ASSERT_EQ (locks.size, 2);
    const auto* allowed = locks.find (excepted.native_handle());
    ASSERT_NE (allowed, nullptr);
    EXPECT_EQ (allowed->count, 4u);
    EXPECT_STREQ (allowed->exception, "the one allowed");
    const auto* counted_other = locks.find (other.native_handle());
    ASSERT_NE (counted_other, nullptr);
    EXPECT_EQ (counted_other->count, 1u);
    EXPECT_EQ (counted_other->exception, nullptr);

    // Once the exception ends, the same mutex is a violation again.
    const auto after = countRealtimeViolations ([&] { excepted.lock(); excepted.unlock(); });
    EXPECT_EQ (after.blockingLocks, 1u);
    EXPECT_EQ (after.exceptedLocks, 0u);
}

TEST (RealtimeGuard, TheTestBinaryExportsEveryInterposedFunction)
{
    SKIP_WITHOUT_INTERPOSER();
    // A plug-in loaded at run time binds only to what the binary exports: each of these must be ours.
    Dl_info self {};
    // dladdr tells which loaded module an address lies in. A function known to be in this binary
    // gives the base address that the functions below must share.
    ASSERT_NE (dladdr (reinterpret_cast<void*> (&LiravaTest::isRealtimeInterposerActive), &self), 0);
    // _Znwm and _ZdlPv are the mangled names of operator new (unsigned long) and operator delete
    // (void*); dlsym knows only such symbol names. __printf_chk is what printf becomes when
    // glibc's fortified headers are in use.
    for (const char* name : { "malloc", "aligned_alloc", "posix_memalign", "free", "_Znwm", "_ZdlPv", "pthread_mutex_lock",
                              "pthread_mutex_timedlock", "pthread_mutex_clocklock", "pthread_rwlock_wrlock", "pthread_cond_wait",
                              "pthread_cond_clockwait", "sem_wait", "sem_timedwait", "sched_yield", "nanosleep", "usleep",
                              "clock_nanosleep", "syscall", "open", "openat", "read", "write", "fopen", "fwrite", "fputs", "printf",
                              "__printf_chk", "puts", "pthread_create" })
    {
        SCOPED_TRACE (name);
        // RTLD_DEFAULT searches in the global order, starting with the executable. A function that
        // is linked in but not exported would be passed over, and the C library's would be found
        // instead.
        void* found = dlsym (RTLD_DEFAULT, name);
        ASSERT_NE (found, nullptr);
        Dl_info info {};
        ASSERT_NE (dladdr (found, &info), 0);
        EXPECT_EQ (info.dli_fbase, self.dli_fbase) << "resolves to " << (info.dli_fname != nullptr ? info.dli_fname : "?");
    }
}

// The counting must not switch off unseen: the build says where it must count (every build
// but a sanitizer's), and there the interposer must be reached, by this binary and by a plug-in alike.
TEST (RealtimeGuard, CountsInEveryBuildThatMustCount)
{
    // Compares two independent sources, what the build says and what the compiler detects, so a
    // wrong setting in either one shows. The skip macro is not used in this test, because a skip
    // could hide the very thing it checks.
    EXPECT_EQ (LiravaTest::isRealtimeInterposerExpected(), ! LIRAVA_SANITIZER_ALLOCATOR) << "the build and the compiler disagree";
    if (! LiravaTest::isRealtimeInterposerExpected())
    {
        EXPECT_FALSE (LiravaTest::isRealtimeInterposerActive()) << "a sanitizer build that counts: the build's word is wrong";
        return;
    }
    ASSERT_TRUE (LiravaTest::isRealtimeInterposerActive()) << "no hook was reached: the interposer is not linked in, or off";

    // What a plug-in calls is what the binary exports.
    using Malloc = void* (*) (size_t);
    using Free = void (*) (void*);
    // The address a library loaded at run time would get. Calling it beside the direct malloc and
    // free tests both routes: one count from each gives the 2 expected below.
    const auto exportedMalloc = reinterpret_cast<Malloc> (dlsym (RTLD_DEFAULT, "malloc"));
    const auto exportedFree = reinterpret_cast<Free> (dlsym (RTLD_DEFAULT, "free"));
    ASSERT_TRUE (exportedMalloc != nullptr && exportedFree != nullptr);
    const auto c = countRealtimeViolations ([&] {
        escaped = exportedMalloc (24);
        exportedFree (escaped);
        escaped = std::malloc (24);
        std::free (escaped);
    });
    EXPECT_EQ (c.allocations, 2u) << c;
    EXPECT_EQ (c.frees, 2u) << c;
}

// The threaded-test check's source: every thread started is recorded, with the name it gives itself.
TEST (RealtimeGuard, RecordsEveryStartedThreadWithItsName)
{
    SKIP_WITHOUT_INTERPOSER();
    // The record may already hold threads started earlier in the process, so the new ones are
    // found relative to this number: index before is the first, before + 1 the second.
    const int before = LiravaTest::startedThreadCount();
    std::atomic<bool> named { false }, release { false };
    // Stays alive until release is set, so that one of the two records belongs to a running
    // thread. It raises named only after setting its name; reading the record earlier could find
    // the name not yet set.
    std::thread live ([&] {
        pthread_setname_np (pthread_self(), "guard live");
        named = true;
        while (! release.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    });
    // Joined straight away, so its record must still give the name although the thread is gone.
    std::thread ended ([] { pthread_setname_np (pthread_self(), "guard ended"); });
    ended.join();
    while (! named.load())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    ASSERT_EQ (LiravaTest::startedThreadCount(), before + 2);
    // Records are in the order the threads were started, and live was constructed first.
    const auto first = LiravaTest::startedThread (before);
    const auto second = LiravaTest::startedThread (before + 1);
    EXPECT_FALSE (first.ended);
    EXPECT_NE (first.tid, 0);
    EXPECT_STREQ (first.name, "guard live");
    EXPECT_TRUE (second.ended);
    EXPECT_STREQ (second.name, "guard ended") << "the name it had when it ended";
    // Linux thread names have at most 15 characters and a terminating null. This thread started
    // both others, so its name is the expected creatorName.
    char own[16] {};
    pthread_getname_np (pthread_self(), own, sizeof (own));
    EXPECT_STREQ (first.creatorName, own);
    release = true;
    live.join();
}

// The other thread allocates, locks, yields and opens files without a mark, while this one is
// marked and does nothing. Any count in the result would have leaked across threads.
TEST (RealtimeGuard, IgnoresThreadsThatAreNotMarked)
{
    std::mutex mutex;
    RealtimeCounts marked;
    std::thread other ([&] {
        for (int i = 0; i < 100; ++i)
        {
            auto p = std::make_unique<int> (i);
            const std::lock_guard<std::mutex> guard (mutex);
            std::this_thread::yield();
            if (auto* f = std::fopen ("/dev/null", "r"))
                std::fclose (f);
        }
    });
    {
        LiravaTest::ScopedAudioThreadMark mark;
        // volatile keeps the compiler from removing the empty loop, which holds the mark open for
        // a while without making a call that could count.
        for (volatile int i = 0; i < 100000; ++i) {}
        marked = mark.counts();
    }
    // Joined after the mark has ended, so the waiting is not part of what is measured.
    other.join();
    EXPECT_TRUE (marked.isClean()) << marked;
}
