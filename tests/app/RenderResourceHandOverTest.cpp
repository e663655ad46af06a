/*
 * Drives a RenderResourceHandOver, built on a fake synthesis core and model folder, through the
 * life of a resource. A request submits a job to the builder, adoptNewRenderResource() takes the
 * newest finished result in the audio thread's role, and handleAsyncUpdate() then brings the
 * message thread to the same resource. The listener counts the notifications on the way, while the
 * core's live handles and destroy threads show when and where model data dies. Several tests play
 * both roles on the test thread, so the order of these calls decides what each check sees.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "engine/RenderResourceHandOver.h"
#include "tests/app/EngineTestSupport.h"
#include "tools/testsupport/RealtimeGuard.h"

namespace
{
using namespace Zel::SynthRT;
using namespace LiravaTest;
namespace lrva = Zel::lrva;

struct RecordingListener final : RenderResourceHandOver::Listener
{
    // While this is false, adoption returns false and finished resources keep waiting.
    std::atomic<bool> swapAllowed { true };
    std::atomic<int> requested { 0 }, willGenerate { 0 }, audioChanged { 0 }, messageChanged { 0 }, built { 0 };
    std::atomic<bool> destroying { false };
    std::vector<TvkNote> slotNotes;
    std::shared_ptr<const std::vector<View::SynthRTFrameInfo>> frameInfos;
    // Guards results, which tests read back while holding it. The counters are atomic instead, so
    // they can be polled without it.
    std::mutex lock;
    std::vector<RenderResourceBuildResult> results;

    void notifyRenderResourceRequested() override { ++requested; }
    void notifyRenderResourceRequestWillGenerateData() override { ++willGenerate; }
    bool isRenderResourceSwapAllowed() const override { return swapAllowed.load(); }
    void notifyRenderResourceForAudioThreadIsChanged() override { ++audioChanged; }
    void notifyRenderResourceForMessageThreadIsChanged() override { ++messageChanged; }
    void notifyRenderResourceBuildFinished (const RenderResourceBuildResult& r) override
    {
        EXPECT_FALSE (destroying.load()) << "no report once teardown began";
        const std::lock_guard<std::mutex> g (lock);
        results.push_back (r);
        // Raised after the push, so a waiter that sees the new count finds the matching entry in
        // results.
        ++built;
    }
    std::vector<TvkNote> getSequenceSlotNotes() override { return slotNotes; }
    void publishFrameInfos (std::shared_ptr<const std::vector<View::SynthRTFrameInfo>> infos) override { frameInfos = std::move (infos); }
};

struct RenderResourceHandOverFixture : ::testing::Test
{
    FakeSynthesisCore core;
    FakeModelFolder models;
    std::recursive_timed_mutex engineLock;
    RecordingListener listener;
    std::atomic<int> updatesRequested { 0 };
    // Declared last because it is built from the lock, the listener and the core: they must exist
    // before it and outlive it.
    std::unique_ptr<RenderResourceHandOver> handOver =
        std::make_unique<RenderResourceHandOver> (engineLock, listener, [this] { ++updatesRequested; }, core);

    void TearDown() override
    {
        // Set before the reset, so that a build report arriving during destruction fails the test.
        listener.destroying = true;
        handOver.reset();
        // With the hand-over gone nothing may hold model data any more, so every test also checks
        // for leaked handles.
        EXPECT_EQ (core.liveHandles(), 0);
    }

    void waitForBuilds (int count)
    {
        // The count is cumulative, since built is never reset: the second request of a test waits
        // for 2. The report alone is not enough, the job must also have left the builder.
        ASSERT_TRUE (waitUntil ([&] { return listener.built.load() >= count && handOver->getBuilder().getNumJobs() == 0; }));
    }

    // Returns a shared reference taken under the engine lock. The resource stays alive for as long
    // as the caller keeps it, which matters in tests that count live handles.
    std::shared_ptr<const RenderResource> messageResource()
    {
        const std::lock_guard<std::recursive_timed_mutex> g (engineLock);
        return handOver->getMessageThreadResource();
    }

    juce::String lastSubmitted()
    {
        const std::lock_guard<std::recursive_timed_mutex> g (engineLock);
        // The newest name is the last in the list, so at least one request must have been made
        // before.
        return handOver->getSubmittedJobNames()[handOver->getSubmittedJobNames().size() - 1];
    }

    void requestSelection (const juce::String& id, const std::vector<TvkNote>& notes = shortPart())
    {
        // An empty current resource together with a selection asks for new models. Edits do the
        // reverse: they pass the current resource and an empty selection.
        handOver->requestRenderResource ({}, models.selection (id), hostSequence (notes), notes);
    }
};

TEST_F (RenderResourceHandOverFixture, StartsWithAPlaceholderAndAdoptsTheBuiltResource)
{
    const auto initial = messageResource();
    ASSERT_NE (initial, nullptr);
    EXPECT_TRUE (initial->isPlaceholder);
    EXPECT_FALSE (Resource::isComplete (*initial->modelData));
    EXPECT_EQ (initial->frameInfos, nullptr);
    EXPECT_TRUE (initial->metadata.isVoid());
    EXPECT_FALSE (handOver->adoptNewRenderResource()) << "nothing built yet";

    requestSelection ("bank");
    EXPECT_EQ (listener.requested.load(), 1);
    EXPECT_EQ (listener.willGenerate.load(), 1);
    waitForBuilds (1);

    EXPECT_TRUE (handOver->adoptNewRenderResource());
    EXPECT_EQ (handOver->getAudioThreadResource()->jobName, lastSubmitted());
    EXPECT_EQ (listener.audioChanged.load(), 1);
    // Adoption is only half the exchange: the resource stays pending until the message thread has
    // taken it over too.
    EXPECT_TRUE (handOver->hasPendingResource());

    handOver->handleAsyncUpdate();
    EXPECT_FALSE (handOver->hasPendingResource());
    // Compares pointers: both threads must end up on the same object, not on equal copies.
    EXPECT_EQ (messageResource(), handOver->getAudioThreadResource());
    EXPECT_EQ (listener.messageChanged.load(), 1);
    ASSERT_NE (listener.frameInfos, nullptr);
    EXPECT_EQ (listener.frameInfos->size(), 300u);
}

TEST_F (RenderResourceHandOverFixture, RecordingHoldsResourcesUntilItStopsThenOnlyTheNewestIsInstalled)
{
    listener.swapAllowed = false;
    for (int i = 0; i < 3; ++i)
    {
        requestSelection ("bank" + juce::String (i));
        waitForBuilds (i + 1); // each finishes before the next, so all three publish
    }
    EXPECT_FALSE (handOver->adoptNewRenderResource());
    // Before the first adoption the audio side has no resource at all, while the message side
    // already holds a placeholder.
    EXPECT_EQ (handOver->getAudioThreadResource(), nullptr);

    listener.swapAllowed = true;
    // This thread does the adopting, so its id stands for the audio thread in the checks below.
    const auto audioThread = std::this_thread::get_id();
    EXPECT_TRUE (handOver->adoptNewRenderResource());
    EXPECT_EQ (handOver->getAudioThreadResource()->jobName, lastSubmitted());
    EXPECT_EQ (listener.audioChanged.load(), 1);

    const auto destroyedBefore = core.destroyThreads().size();
    EXPECT_EQ (destroyedBefore, 0u) << "the two passed over are not released by the adopting thread";

    // Runs on a thread of its own so that the two roles have different ids and the destroy records
    // can tell them apart.
    std::thread messageThread ([this] { handOver->handleAsyncUpdate(); });
    // Read before join(), after which get_id() would return the empty id.
    const auto messageId = messageThread.get_id();
    messageThread.join();
    const auto threads = core.destroyThreads();
    // bank0 and bank1 are the superseded ones; bank2 is installed and keeps its five handles.
    EXPECT_EQ (threads.size(), 2u * 5u) << "two superseded model data, five handles each";
    for (const auto& id : threads)
    {
        EXPECT_NE (id, audioThread);
        EXPECT_EQ (id, messageId);
    }
}

TEST_F (RenderResourceHandOverFixture, AdoptionAllocatesFreesAndLocksNothing)
{
    LIRAVA_REQUIRE_REALTIME_INTERPOSER();

    requestSelection ("first");
    waitForBuilds (1);
    // Done outside the measurement, so the measured adoption has to replace a resource already in
    // place as well as pass over three waiting ones.
    ASSERT_TRUE (handOver->adoptNewRenderResource());

    listener.swapAllowed = false;
    for (int i = 0; i < 4; ++i)
    {
        requestSelection ("next" + juce::String (i));
        // "first" was build 1, so the round with i = 0 waits for 2 and the last one for 5.
        waitForBuilds (i + 2);
    }
    listener.swapAllowed = true;

    // Kept outside the lambda so that only the adoption is counted and the expectation runs after
    // the measurement.
    bool adopted = false;
    const auto counts = countRealtimeViolations ([&] { adopted = handOver->adoptNewRenderResource(); });
    EXPECT_TRUE (adopted);
    EXPECT_TRUE (counts.isClean()) << counts;

    // Nothing is waiting now, so this measures the path that finds no new resource.
    const auto idle = countRealtimeViolations ([&] { adopted = handOver->adoptNewRenderResource(); });
    EXPECT_FALSE (adopted);
    EXPECT_TRUE (idle.isClean()) << idle;

    // The hook does see what it is meant to see.
    const auto seen = countRealtimeViolations ([] {
        auto* p = new int (1);
        asm volatile ("" : : "g"(p) : "memory"); // keep the pair from being elided
        delete p;
        std::mutex m;
        m.lock();
        m.unlock();
    });
    EXPECT_EQ (seen.allocations, 1u);
    EXPECT_EQ (seen.frees, 1u);
    // One lock() and one unlock() give a count of 1: only taking the lock is counted.
    EXPECT_EQ (seen.blockingLocks, 1u);
    handOver->handleAsyncUpdate();
}

TEST_F (RenderResourceHandOverFixture, ReleaseRequestDropsTheModelsOnTheMessageThread)
{
    requestSelection ("bank");
    waitForBuilds (1);
    ASSERT_TRUE (handOver->adoptNewRenderResource());
    handOver->handleAsyncUpdate();
    EXPECT_EQ (core.liveHandles(), 5);

    handOver->requestReleaseRenderResource();
    // A release goes through the builder like any other request and reports as the second build.
    waitForBuilds (2);
    ASSERT_TRUE (handOver->adoptNewRenderResource());
    EXPECT_EQ (core.liveHandles(), 5) << "still held until the message thread takes over";
    handOver->handleAsyncUpdate();

    const auto released = messageResource();
    EXPECT_TRUE (released->isPlaceholder);
    EXPECT_FALSE (Resource::isComplete (*released->modelData));
    EXPECT_EQ (released->jobName, lastSubmitted());
    EXPECT_EQ (core.liveHandles(), 0);
    // The test thread plays both roles here, so this shows that no handle was destroyed on a
    // builder thread.
    for (const auto& id : core.destroyThreads())
        EXPECT_EQ (id, std::this_thread::get_id());
}

TEST_F (RenderResourceHandOverFixture, RequestsOnTheCurrentResource)
{
    requestSelection ("bank");
    waitForBuilds (1);
    ASSERT_TRUE (handOver->adoptNewRenderResource());
    handOver->handleAsyncUpdate();
    const auto current = messageResource();
    // Baseline for the reuse check: a job that keeps the models of the current resource must not
    // start another timing load.
    const auto loads = core.timingLoadsStarted.load();

    {
        SCOPED_TRACE ("unchanged notes generate nothing; the models are reused");
        const auto before = listener.willGenerate.load();
        handOver->requestRenderResource (current, {}, hostSequence (shortPart()), shortPart());
        EXPECT_EQ (listener.willGenerate.load(), before);
        // The job runs and reports even though no new data was announced.
        waitForBuilds (2);
        EXPECT_EQ (core.timingLoadsStarted.load(), loads);
    }
    {
        SCOPED_TRACE ("a missing part file: no data announced, the job still runs and names the file");
        lrva::Sequence fromFile;
        fromFile.kind = SequenceKind::file;
        fromFile.filePath = models.path ("missing-part.json");
        fromFile.fileName = "missing-part.json";
        const auto before = listener.willGenerate.load();
        const auto submitted = handOver->getSubmittedJobNames().size();
        handOver->requestRenderResource (current, {}, fromFile, {});
        EXPECT_EQ (listener.willGenerate.load(), before);
        EXPECT_EQ (handOver->getSubmittedJobNames().size(), submitted + 1);
        waitForBuilds (3);
        // The guard ends with this block. If it were still held at the next wait, the listener
        // could not store its report and the wait would time out.
        const std::lock_guard<std::mutex> g (listener.lock);
        EXPECT_EQ (listener.results.back().errorText, "The file 'missing-part.json' was not found.");
    }
    {
        SCOPED_TRACE ("a sequence held in the frontend's slot brings the slot's notes");
        // Set before the request, so the notes are in place whenever the hand-over asks the
        // listener for them.
        listener.slotNotes = { makeNote (0.0, 1.0, 0.0f), makeNote (1.0, 2.0, 0.0f, true) };
        lrva::Sequence slot;
        slot.kind = SequenceKind::frontendSlot;
        slot.filePath = "slot";
        handOver->requestRenderResource (current, {}, slot, shortPart());
        waitForBuilds (4);
        const std::lock_guard<std::mutex> g (listener.lock);
        const auto& sung = listener.results.back().summary.notes;
        ASSERT_NE (sung, nullptr);
        ASSERT_EQ (sung->size(), 2u) << "the slot's notes, not the ones given with the request";
        EXPECT_EQ ((*sung)[1].isRest, 1);
    }
    // Adopts and takes over in turn until nothing new is left; the last update covers the case
    // where the loop body never ran.
    while (handOver->adoptNewRenderResource())
        handOver->handleAsyncUpdate();
    handOver->handleAsyncUpdate();
}

TEST_F (RenderResourceHandOverFixture, StormOfRequestsWhileTheAudioThreadAdopts)
{
    std::atomic<bool> stop { false };
    std::atomic<int> adoptions { 0 };
    // A plain variable: the audio thread writes it once, and it is read only after join().
    std::thread::id audioId;
    std::thread audio ([&] {
        audioId = std::this_thread::get_id();
        // Recording now and then, for stretches of blocks: a stretch keyed to the adoption count
        // would never end, and the newest job would wait for room in a full ring for ever.
        for (unsigned block = 0; ! stop.load(); ++block)
        {
            // Refuses blocks 192 to 255 of each run of 448, and allows the other six stretches of
            // 64.
            listener.swapAllowed = (block / 64) % 7 != 3;
            if (handOver->adoptNewRenderResource())
                ++adoptions;
            std::this_thread::yield();
        }
        // The loop may stop inside a refused stretch, so swapping is allowed again and one last
        // adoption fetches the newest result.
        listener.swapAllowed = true;
        if (handOver->adoptNewRenderResource())
            ++adoptions;
    });

    auto notes = shortPart();
    for (int i = 0; i < 150; ++i)
    {
        // Every third request selects a bank, and the two after it edit the notes of whatever
        // resource the message thread holds by then.
        if (i % 3 == 0)
        {
            requestSelection ("bank" + juce::String (i % 4), notes);
        }
        else
        {
            // A new pitch each time, so that no edit repeats the notes of the previous request.
            notes[1].pitch = (float) i;
            handOver->requestRenderResource (messageResource(), {}, hostSequence (notes), notes);
        }
        handOver->handleAsyncUpdate();
        if (i % 10 == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    // Edits on a placeholder publish nothing (nothing to build on), so the storm ends with a selection.
    requestSelection ("final", notes);
    // Stop the audio thread before any assertion can leave the test, or its handle would end the process.
    // The message thread keeps emptying the retire rings meanwhile, as the real one does when asked.
    const bool drained = waitUntil ([&] {
        handOver->handleAsyncUpdate();
        return handOver->getBuilder().getNumJobs() == 0;
    });
    stop = true;
    audio.join();
    ASSERT_TRUE (drained);
    // Takes over what the audio thread adopted just before it ended; without this the message side
    // could still hold an older job.
    handOver->handleAsyncUpdate();

    EXPECT_GT (adoptions.load(), 0);
    EXPECT_EQ (messageResource()->jobName, lastSubmitted()) << "the newest request is what sings";
    for (const auto& id : core.destroyThreads())
        EXPECT_NE (id, audioId) << "nothing dies on the audio thread";
}

TEST_F (RenderResourceHandOverFixture, TeardownWhileAJobLoads)
{
    // Set before the request, so the job is certain to be stuck in its load when teardown begins.
    core.holdTimingLoads = true;
    requestSelection ("bank");
    ASSERT_TRUE (core.waitForTimingLoads (1));
    // The load has to be released from another thread, because this one may be blocked inside
    // reset() until the job ends.
    std::thread releaser ([this] {
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        core.releaseTimingLoads();
    });
    listener.destroying = true;
    handOver.reset();
    releaser.join();
    // A job overtaken by teardown ends without a report.
    EXPECT_EQ (listener.built.load(), 0);
}
} // namespace
