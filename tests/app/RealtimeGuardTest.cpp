// The harness itself: it must see what the audio path is forbidden to do, and only on the marked thread.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/testsupport/RealtimeGuard.h"

using LiravaTest::countRealtimeViolations;

namespace
{
// Keeps the compiler from eliding a new/delete or malloc/free pair.
void* volatile escaped = nullptr;
}

TEST (RealtimeGuard, CountsAllocationsFreesAndBlockingLocksOnTheMarkedThread)
{
    if (! LiravaTest::isRealtimeInterposerActive())
        GTEST_SKIP() << "built under a sanitizer: the interposer is off";

    std::mutex mutex;
    juce::CriticalSection section;

    const auto allocation = countRealtimeViolations ([] { escaped = new int (3); delete static_cast<int*> (escaped); });
    EXPECT_EQ (allocation.allocations, 1u);
    EXPECT_EQ (allocation.frees, 1u);

    const auto vector = countRealtimeViolations ([] { std::vector<float> v (100); v.resize (10000); });
    EXPECT_GE (vector.allocations, 2u);

    const auto locking = countRealtimeViolations ([&] { mutex.lock(); mutex.unlock(); const juce::ScopedLock sl (section); });
    EXPECT_EQ (locking.blockingLocks, 2u);

    const auto trying = countRealtimeViolations ([&] {
        if (mutex.try_lock()) mutex.unlock();
        const juce::ScopedTryLock stl (section);
        juce::SpinLock spin;
        const juce::SpinLock::ScopedLockType sl (spin);
    });
    EXPECT_TRUE (trying.isClean()) << trying;

    const auto malloced = countRealtimeViolations ([] { escaped = std::malloc (64); std::free (escaped); });
    EXPECT_EQ (malloced.allocations, 1u);
    EXPECT_EQ (malloced.frees, 1u);
}

TEST (RealtimeGuard, TellsAWatchedModulesOwnCallsFromTheRest)
{
    if (! LiravaTest::isRealtimeInterposerActive())
        GTEST_SKIP() << "built under a sanitizer: the interposer is off";

    // strdup allocates from inside the C library; the free and the new below are this binary's.
    ASSERT_TRUE (LiravaTest::watchModule ("libc.so"));
    LiravaTest::RealtimeCounts all, own;
    {
        LiravaTest::ScopedAudioThreadMark mark;
        escaped = strdup ("a text the C library copies");
        std::free (escaped);
        escaped = new int (5);
        delete static_cast<int*> (escaped);
        all = mark.counts();
        own = mark.countsFromWatchedModule();
    }
    EXPECT_EQ (all.allocations, 2u);
    EXPECT_EQ (all.frees, 2u);
    EXPECT_EQ (own.allocations, 1u) << "strdup's";
    EXPECT_EQ (own.frees, 0u);

    EXPECT_FALSE (LiravaTest::watchModule ("no-such-module-is-loaded.so"));
    EXPECT_FALSE (LiravaTest::watchModule (nullptr));
    const auto unwatched = [] {
        LiravaTest::ScopedAudioThreadMark mark;
        escaped = strdup ("again");
        std::free (escaped);
        return mark.countsFromWatchedModule();
    }();
    EXPECT_TRUE (unwatched.isClean()) << unwatched;
}

TEST (RealtimeGuard, IgnoresThreadsThatAreNotMarked)
{
    std::mutex mutex;
    LiravaTest::RealtimeCounts marked;
    std::thread other ([&] {
        for (int i = 0; i < 100; ++i)
        {
            auto p = std::make_unique<int> (i);
            const std::lock_guard<std::mutex> guard (mutex);
        }
    });
    {
        LiravaTest::ScopedAudioThreadMark mark;
        for (volatile int i = 0; i < 100000; ++i) {}
        marked = mark.counts();
    }
    other.join();
    EXPECT_TRUE (marked.isClean()) << marked;
}
