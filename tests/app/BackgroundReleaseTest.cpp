#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/BackgroundRelease.h"
#include "engine/RenderResource.h"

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

/** A release that is slow by design: its destructor says it has begun, then waits until the test
    opens the gate, and says when it is done. */
struct Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool begun = false, open = false;
    std::atomic<bool> done { false };

    bool waitFor (bool Gate::*flag, std::chrono::seconds limit)
    {
        std::unique_lock lock (mutex);
        return changed.wait_for (lock, limit, [&] { return this->*flag; });
    }
    void set (bool Gate::*flag)
    {
        {
            const std::lock_guard lock (mutex);
            this->*flag = true;
        }
        changed.notify_all();
    }
};

struct HeldRelease
{
    explicit HeldRelease (Gate& g) : gate (g) {}
    ~HeldRelease()
    {
        gate.set (&Gate::begun);
        gate.waitFor (&Gate::open, std::chrono::seconds (60));
        gate.done = true;
    }
    Gate& gate;
};

// While a release is running (held on a gate the test keeps shut), a drop returns at once and
// waitUntilIdle does not: it returns only once the release is done.
TEST (BackgroundRelease, ADropNeverWaitsForARunningReleaseAndWaitUntilIdleDoes)
{
    constexpr auto faultLimit = std::chrono::seconds (20); // only a fault reaches it
    BackgroundRelease::waitUntilIdle();
    const auto before = BackgroundRelease::releasedCount();
    Gate gate;

    BackgroundRelease::drop (std::make_shared<HeldRelease> (gate));
    ASSERT_TRUE (gate.waitFor (&Gate::begun, faultLimit)) << "the release thread never began the release";

    // The queue is empty now and the release runs: an idle wait must still wait for it.
    std::atomic<bool> waited { false }, doneWhenIdle { false };
    std::thread waiter ([&] {
        BackgroundRelease::waitUntilIdle();
        doneWhenIdle = gate.done.load();
        waited = true;
    });

    // A drop from another thread, so a drop that waits shows as one that does not come back.
    std::mutex m;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    std::atomic<bool> dropped { false };
    std::thread dropper ([&] {
        BackgroundRelease::drop (std::make_shared<Witness> (m, order, threads, 1));
        dropped = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + faultLimit;
    while (! dropped && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_TRUE (dropped.load()) << "a drop waited for the release running on the release thread";

    // Time for a wait that ignores the running release to return; one that waits never does.
    for (int i = 0; i < 200 && ! waited; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_FALSE (waited.load()) << "waitUntilIdle returned while a release was still running";
    {
        const std::lock_guard lock (m);
        EXPECT_TRUE (order.empty()) << "what was dropped behind the running release went first";
    }

    gate.set (&Gate::open);
    dropper.join();
    waiter.join();
    EXPECT_TRUE (doneWhenIdle.load()) << "waitUntilIdle returned before the release it should wait for was done";
    BackgroundRelease::waitUntilIdle();
    EXPECT_EQ (order, (std::vector<int> { 1 }));
    EXPECT_EQ (BackgroundRelease::releasedCount() - before, 2u);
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

// A finished part's frames go to the release thread when their last owner goes, whichever object
// that is (the frames, the resource's frame records, the published copy of those); small ones are
// let go of where they are, and frames still shared go only with their last owner.
TEST (BackgroundRelease, LargeFramesGoWithTheirLastOwnerWhoeverThatIs)
{
    using namespace Zel::SynthRT;
    static constexpr std::size_t large = Resource::releaseElsewhereBytes / sizeof (float) + 1;
    static constexpr std::size_t recordsLarge = Resource::releaseElsewhereBytes / sizeof (View::SynthRTFrameInfo) + 1;
    struct Case
    {
        const char* what;
        std::function<void()> makeAndDrop;
        std::size_t handedOver;
    };
    const Case cases[] = {
        { "pitch frames of a long part", [] { Resource::PreComputeData d; d.pitchFrames.resize (large); }, 1 },
        { "timbre and smoothed frames", [] { Resource::PreComputeData d; d.timbreFrames.resize (large / 2); d.smoothedTimbreFrames.resize (large / 2 + 1); }, 1 },
        { "pitch columns", [] { Resource::PreComputeData d; d.firstPitchColumn.resize (large / 2); d.secondPitchColumn.resize (large / 2 + 1); }, 1 },
        { "a short part's frames", [] { Resource::PreComputeData d; d.pitchFrames.resize (1000); d.timbreFrames.resize (1000); }, 0 },
        { "a resource's long frame records and frames", []
          {
              RenderResource r;
              r.frameInfos = std::make_unique<std::vector<View::SynthRTFrameInfo>> (recordsLarge);
              r.preComputeData->pitchFrames.resize (large);
          }, 2 },
        { "a placeholder resource", [] { RenderResource r; }, 0 },
        { "the published copy of long frame records",
          [] { auto copy = Resource::BackgroundRelease::share (std::vector<View::SynthRTFrameInfo> (recordsLarge)); }, 1 },
        { "the published copy of short ones", [] { auto copy = Resource::BackgroundRelease::share (std::vector<View::SynthRTFrameInfo> (10)); }, 0 },
        { "frames another resource still holds", []
          {
              static std::shared_ptr<Resource::PreComputeData> kept;
              {
                  RenderResource r;
                  r.preComputeData->pitchFrames.resize (large);
                  kept = r.preComputeData;
              }
              BackgroundRelease::waitUntilIdle();
              EXPECT_EQ (kept->pitchFrames.size(), large) << "still held: nothing of it went";
              kept.reset();
          }, 1 },
    };
    for (const auto& c : cases)
    {
        BackgroundRelease::waitUntilIdle();
        const auto before = BackgroundRelease::releasedCount();
        c.makeAndDrop();
        BackgroundRelease::waitUntilIdle();
        EXPECT_EQ (BackgroundRelease::releasedCount() - before, c.handedOver) << c.what;
    }
}
} // namespace
