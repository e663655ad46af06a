#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/BackgroundRelease.h"

using Zel::SynthRT::Resource::BackgroundRelease;

namespace
{
/** Notes, as it goes, which thread let it go and in which place. */
struct Witness
{
    Witness (std::mutex& m, std::vector<int>& o, std::vector<std::thread::id>& t, int i, int pauseMs = 0)
        : mutex (m), order (o), threads (t), index (i), pause (pauseMs) {}
    ~Witness()
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (pause));
        const std::lock_guard lock (mutex);
        order.push_back (index);
        threads.push_back (std::this_thread::get_id());
    }
    std::mutex& mutex;
    std::vector<int>& order;
    std::vector<std::thread::id>& threads;
    int index, pause;
};

// What a stopped build held goes on the release thread, in the order handed over, each once; the
// caller does not wait for a slow release, and waitUntilIdle does.
TEST (BackgroundRelease, LetsGoOnItsOwnThreadInOrderAndTheCallerNeverWaits)
{
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    BackgroundRelease::waitUntilIdle();
    const auto before = BackgroundRelease::releasedCount();

    BackgroundRelease::drop (std::make_shared<Witness> (mutex, order, threads, 0, 1000));
    for (int i = 1; i < 5; ++i)
        BackgroundRelease::drop (std::make_shared<Witness> (mutex, order, threads, i));
    BackgroundRelease::drop (nullptr);
    {
        const std::lock_guard lock (mutex);
        EXPECT_TRUE (order.empty()) << "the first release takes a second; the hand-over must not wait for it";
    }

    BackgroundRelease::waitUntilIdle();
    EXPECT_EQ (order, (std::vector<int> { 0, 1, 2, 3, 4 }));
    ASSERT_EQ (threads.size(), 5u);
    for (const auto& t : threads)
    {
        EXPECT_NE (t, std::this_thread::get_id());
        EXPECT_EQ (t, threads.front());
    }
    EXPECT_EQ (BackgroundRelease::releasedCount() - before, 5u);
}

// A shared owner the caller still holds is let go of only when the caller lets go too.
TEST (BackgroundRelease, AnOwnerStillHeldElsewhereStaysAlive)
{
    auto frames = std::make_shared<std::vector<float>> (1000, 1.0f);
    std::weak_ptr<std::vector<float>> watch = frames;
    BackgroundRelease::drop (frames);
    BackgroundRelease::waitUntilIdle();
    EXPECT_FALSE (watch.expired());
    frames.reset();
    EXPECT_TRUE (watch.expired());
}
} // namespace
