#include <gtest/gtest.h>

#include <chrono>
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
