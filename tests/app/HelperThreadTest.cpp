// The build's helper thread as a task runner: every task runs once, run returns only after all
// have returned, the helper takes its share, and it stops cleanly whether it ever ran or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <sched.h>

#include "engine/HelperThread.h"
#include "engine/PreCompute.h"

namespace
{
using Zel::SynthRT::Resource::HelperThread;

template <typename Condition>
bool waitUntil (Condition&& done);

struct Tally
{
    std::vector<std::atomic<int>> runs;
    std::atomic<int> onOtherThreads { 0 };
    std::thread::id caller = std::this_thread::get_id();
    bool slow = false;

    explicit Tally (int n) : runs ((std::size_t) n) {}

    static void task (void* context, std::int32_t index)
    {
        auto& t = *static_cast<Tally*> (context);
        const auto onCaller = std::this_thread::get_id() == t.caller;
        if (! onCaller)
            ++t.onOtherThreads;
        if (t.slow && onCaller && t.runs.size() > 1)
            waitUntil ([&t] { return t.onOtherThreads > 0; }); // the helper takes one while the caller is busy
        else if (t.slow)
            std::this_thread::sleep_for (std::chrono::milliseconds (2)); // run must outwait the helper's tasks
        ++t.runs[(std::size_t) index];
    }
};

/** The one limit of every wait below, from the first: only a fault reaches it. */
std::chrono::steady_clock::time_point waitLimit()
{
    static const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    return limit;
}

/** Waits for what another thread does. */
template <typename Condition>
bool waitUntil (Condition&& done)
{
    const auto limit = waitLimit();
    while (! done())
    {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for (std::chrono::microseconds (50));
    }
    return true;
}

TEST (HelperThread, RunsEveryTaskOnceAndReturnsOnceAllHaveReturned)
{
    HelperThread helper;
    int offThread = 0;
    for (const int count : { 0, 1, 2, 3, 17 })
        for (int round = 0; round < 20; ++round)
        {
            Tally tally (count);
            // Slow tasks: the helper has time to wake and take some, and run must wait for them.
            tally.slow = round % 4 == 0;
            HelperThread::runTasks (&helper, count, &Tally::task, &tally);
            for (int i = 0; i < count; ++i)
                ASSERT_EQ (tally.runs[(std::size_t) i].load(), 1) << count << " tasks, task " << i;
            offThread += tally.onOtherThreads.load();
            if (count <= 1)
            {
                EXPECT_EQ (tally.onOtherThreads.load(), 0) << "one task runs on the caller";
            }
        }
    EXPECT_GT (offThread, 0) << "the helper took no task";
    EXPECT_GT (helper.offersMade(), 0u);
}

// As a build runs them: one helper's task hands tasks to a second helper, the other task runs
// beside. Every task of both runs once, and the three threads all take some.
TEST (HelperThread, ATaskOfOneHelperMayRunTasksOnAnother)
{
    HelperThread inner, outer;
    struct Nested
    {
        HelperThread* inner = nullptr;
        Tally innerTally { 2 }, outerTally { 2 };
        std::atomic<int> innerBegun { 0 }, outerBegun { 0 };
        std::mutex lock;
        std::set<std::thread::id> threads;

        void note()
        {
            const std::lock_guard<std::mutex> g (lock);
            threads.insert (std::this_thread::get_id());
        }
        // Each task of a run waits until both have begun, so the two cannot run on one thread.
        static void innerTask (void* context, std::int32_t index)
        {
            auto& n = *static_cast<Nested*> (context);
            ++n.innerBegun;
            waitUntil ([&n] { return n.innerBegun == 2; });
            n.note();
            ++n.innerTally.runs[(std::size_t) index];
        }
        static void outerTask (void* context, std::int32_t index)
        {
            auto& n = *static_cast<Nested*> (context);
            ++n.outerBegun;
            waitUntil ([&n] { return n.outerBegun == 2; });
            if (index == 0)
                HelperThread::runTasks (n.inner, 2, &Nested::innerTask, &n);
            n.note();
            ++n.outerTally.runs[(std::size_t) index];
        }
    };
    std::size_t mostThreads = 0;
    for (int round = 0; round < 20; ++round)
    {
        Nested nested;
        nested.inner = &inner;
        HelperThread::runTasks (&outer, 2, &Nested::outerTask, &nested);
        for (int i = 0; i < 2; ++i)
        {
            ASSERT_EQ (nested.outerTally.runs[(std::size_t) i].load(), 1) << "outer task " << i;
            ASSERT_EQ (nested.innerTally.runs[(std::size_t) i].load(), 1) << "inner task " << i;
        }
        mostThreads = std::max (mostThreads, nested.threads.size());
    }
    EXPECT_EQ (mostThreads, 3u) << "the caller and both helpers take tasks";
}

TEST (HelperThread, StopsWhetherItRanOrNot)
{
    {
        HelperThread unused;
        EXPECT_EQ (unused.offersMade(), 0u);
    }
    auto helper = std::make_unique<HelperThread>();
    Tally tally (2);
    helper->run (2, &Tally::task, &tally);
    // Destroyed while it watches for the next offer.
    helper.reset();
    EXPECT_EQ (tally.runs[0].load() + tally.runs[1].load(), 2);
}
// A build job on one core runs alone: its helpers would only take turns with it there.
TEST (HelperThread, ABuildOnOneCoreUsesNoHelpers)
{
    using Zel::SynthRT::Resource::helpersForThisMachine;
    cpu_set_t before;
    CPU_ZERO (&before);
    ASSERT_EQ (sched_getaffinity (0, sizeof (before), &before), 0);
    HelperThread pitchTasks, beside;
    const auto all = helpersForThisMachine (pitchTasks, beside);
    if (CPU_COUNT (&before) > 1)
    {
        EXPECT_EQ (all.pitchTasks, &pitchTasks);
        EXPECT_EQ (all.beside, &beside);
    }
    std::size_t first = 0;
    while (! CPU_ISSET (first, &before))
        ++first;
    cpu_set_t one;
    CPU_ZERO (&one);
    CPU_SET (first, &one);
    ASSERT_EQ (sched_setaffinity (0, sizeof (one), &one), 0);
    const auto alone = helpersForThisMachine (pitchTasks, beside);
    ASSERT_EQ (sched_setaffinity (0, sizeof (before), &before), 0);
    EXPECT_EQ (alone.pitchTasks, nullptr);
    EXPECT_EQ (alone.beside, nullptr);
}
} // namespace
