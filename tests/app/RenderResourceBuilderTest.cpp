/*
 * Sends build requests to a RenderResourceBuilder that runs on a fake synthesis core and a
 * temporary model folder, and checks both of its outputs: the reports passed to the callbacks and
 * the resources pushed into the ring. A test adds jobs, waits until enough completions are
 * counted, then compares the reports with what the ring holds. Switches on the fake core hold its
 * timing loads or make it fail, which fixes the order of events between the test and the running
 * job. After each test, no core handle may be left.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "engine/RenderResourceBuilder.h"
#include "tests/app/EngineTestSupport.h"

namespace
{
using namespace Zel::SynthRT;
using namespace LiravaTest;

/** A builder on the scripted core, with its reports collected. */
struct BuildJobFixture : ::testing::Test
{
    FakeSynthesisCore core;
    FakeModelFolder models;
    std::shared_ptr<RenderResourceTransporter> ring = std::make_shared<RenderResourceTransporter>();
    std::unique_ptr<RenderResourceBuilder> builder = std::make_unique<RenderResourceBuilder> (ring, core);

    std::mutex lock;
    std::vector<RenderResourceBuildResult> results;
    std::atomic<int> completions { 0 };

    // The first callback only counts, and that count is what the tests wait on. The second stores
    // the report under the lock, because a test may be copying the list while another job reports.
    void SetUp() override
    {
        builder->setCallbacks ([this] { ++completions; },
                               [this] (const RenderResourceBuildResult& r) {
                                   const std::lock_guard<std::mutex> g (lock);
                                   results.push_back (r);
                               });
    }

    void TearDown() override
    {
        // The order matters for the check: the builder goes first, so no job can still create
        // handles, then the ring with any resources left in it. The test's own pointers are
        // already gone, so a handle still alive here has leaked.
        builder.reset();
        ring.reset();
        EXPECT_EQ (core.liveHandles(), 0) << "every core handle is released";
    }

    // The host sequence and the note list are made from the same notes, so the two always agree.
    // Without arguments it asks for the three notes of shortPart.
    BuildRequest request (const std::vector<TvkNote>& notes = shortPart(), const juce::String& id = "bank")
    {
        BuildRequest r;
        r.voicebankSelection = models.selection (id);
        r.sequence = hostSequence (notes);
        r.notes = notes;
        return r;
    }

    // count is the total since the test began, not the number of new reports, and the copy
    // returned holds all of them. It relies on a job's report being stored before its completion
    // is counted.
    std::vector<RenderResourceBuildResult> waitForResults (size_t count)
    {
        EXPECT_TRUE (waitUntil ([&] { return completions.load() >= (int) count; }));
        const std::lock_guard<std::mutex> g (lock);
        return results;
    }
};

TEST_F (BuildJobFixture, PublishesALoadedPreComputedResource)
{
    const auto name = builder->addBuildJob (request());
    EXPECT_TRUE (name.startsWith (RenderResourceBuilder::jobNamePrefix));
    EXPECT_TRUE (name.fromFirstOccurrenceOf ("_", false, false).containsOnly ("0123456789"));

    const auto reports = waitForResults (1);
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].jobName, name);
    EXPECT_EQ (reports[0].errorText, juce::String());
    ASSERT_NE (reports[0].summary.notes, nullptr);
    EXPECT_EQ (reports[0].summary.notes->size(), 3u);

    const auto resource = ring->popNewest();
    ASSERT_NE (resource, nullptr);
    EXPECT_EQ (resource->jobName, name);
    EXPECT_FALSE (resource->isPlaceholder);
    EXPECT_TRUE (Resource::isComplete (*resource->modelData));
    EXPECT_EQ (resource->metadata["voicebank_identifier"].toString(), "bank");
    EXPECT_EQ ((int) resource->metadata["voicebank_singer_style_index"], 2);
    ASSERT_NE (resource->frameInfos, nullptr);
    // There is one frame info for each pitch column, 300 of both for this part.
    EXPECT_EQ (resource->frameInfos->size(), resource->preComputeData->firstPitchColumn.size());
    EXPECT_EQ (resource->preComputeData->firstPitchColumn.size(), 300u);
    EXPECT_EQ (core.segmentCalls().back().timingSinger, 3);
}

TEST_F (BuildJobFixture, ANewRequestStopsTheOlderJobs)
{
    // Keeps the first job inside its timing load. Waiting until that load has begun makes sure the
    // job is running, not merely queued, when the next two arrive.
    core.holdTimingLoads = true;
    const auto first = builder->addBuildJob (request (shortPart (1.0f)));
    ASSERT_TRUE (core.waitForTimingLoads (1));
    const auto second = builder->addBuildJob (request (shortPart (2.0f)));
    const auto third = builder->addBuildJob (request (shortPart (3.0f)));
    core.releaseTimingLoads();

    // A superseded job still reports, so three requests give three reports although only one of
    // them publishes.
    const auto reports = waitForResults (3);
    ASSERT_EQ (reports.size(), 3u);
    EXPECT_EQ (reports[0].jobName, first);
    EXPECT_EQ (reports[1].jobName, second);
    EXPECT_EQ (reports[2].jobName, third);
    // One load for the first job and one for the third.
    EXPECT_EQ (core.timingLoadsStarted.load(), 2) << "the second job never ran";

    const auto published = ring->popNewest();
    ASSERT_NE (published, nullptr);
    EXPECT_EQ (published->jobName, third) << "the running first job finished but published nothing";
    EXPECT_EQ (ring->getNumReady(), 0);
}

TEST_F (BuildJobFixture, JobNamesStayUniqueWithinOneMillisecond)
{
    std::set<juce::String> names;
    juce::String previous;
    // Fifty requests in a tight loop, many of them likely within the same millisecond, so a name
    // made from the clock alone would repeat. Release requests keep the jobs small, as they need
    // no models.
    for (int i = 0; i < 50; ++i)
    {
        BuildRequest release;
        release.isReleaseRequest = true;
        const auto name = builder->addBuildJob (release);
        EXPECT_TRUE (names.insert (name).second) << name;
        if (previous.isNotEmpty())
        {
            // Compared as 64-bit numbers because text order would put 10 before 9.
            EXPECT_GT (name.fromFirstOccurrenceOf ("_", false, false).getLargeIntValue(),
                       previous.fromFirstOccurrenceOf ("_", false, false).getLargeIntValue());
        }
        previous = name;
    }
    // Drained like an audio thread would, so the newest can always be published.
    EXPECT_TRUE (waitUntil ([&] { ring->popNewest(); return completions.load() >= 50; }));
}

TEST_F (BuildJobFixture, AFullRingDelaysTheNewestInsteadOfLosingIt)
{
    // Fills the ring with empty resources: all 31 are accepted, and the job added next finds no
    // room.
    for (int i = 0; i < 31; ++i)
        ASSERT_TRUE (ring->push (std::make_shared<const RenderResource>()));

    BuildRequest release;
    release.isReleaseRequest = true;
    const auto name = builder->addBuildJob (release);
    // A slow machine cannot make this check fail wrongly: a job that has not even started has not
    // completed either.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_EQ (completions.load(), 0) << "the job waits for room";

    // The audio thread drains the old ones. The waiting job may push into the room the
    // drain frees (a drain takes what is pushed meanwhile), or just after it.
    auto newest = ring->popNewest();
    ASSERT_NE (newest, nullptr);
    waitForResults (1);
    // Both orders are allowed. If the first drain already caught the job's resource, this pop
    // returns null and newest stays; otherwise the first drain gave one of the empty fillers, and
    // the job's resource is taken here.
    if (auto later = ring->popNewest())
        newest = later;
    EXPECT_EQ (newest->jobName, name);
    EXPECT_EQ (ring->getNumReady(), 0);
}

TEST_F (BuildJobFixture, FailuresReportAMessageAndPublishNothing)
{
    // Each entry spoils one thing, either a file in the model folder or a setting of the core, and
    // names the exact message the report must carry.
    const struct
    {
        const char* name;
        std::function<void (BuildRequest&)> damage;
        juce::String expected; // %PITCH% stands for the pitch model's path
    } cases[] = {
        { "damaged timing model", [this] (BuildRequest&) { models.write ("voice.vtmg", "garbage"); }, "The voicebank's models could not be loaded." },
        { "missing pitch model", [this] (BuildRequest&) { models.folder.getChildFile ("voice.vpit").deleteFile(); },
          "The file '%PITCH%' was not found." },
        { "pitch rows wider than the audio path holds", [this] (BuildRequest&) { models.write ("voice.vpit", "PITCH dim=5000"); },
          "The pitch model's frames hold 5000 values; the engine takes 2 to 1024." },
        { "timbre model at another frame rate", [this] (BuildRequest&) { models.write ("voice.vtbr", "TIMBRE engine=0 rate=24000"); },
          "The timbre model runs at 24000 Hz with hops of 160 samples; the engine renders at 32000 Hz with hops of 160 samples." },
        { "timing model failing during pre-computation", [this] (BuildRequest&) { core.segmentCountOverride = -1; },
          "Get exception from encoding process." },
    };

    size_t expectedReports = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeModelFolder fresh;
        // Gives each case an undamaged folder, so that one case's broken files cannot cause the
        // next one's error. The swap at the end of the loop puts the original back, and the
        // damaged folder goes away with fresh.
        std::swap (models.folder, fresh.folder);
        auto r = request();
        c.damage (r);
        // Taken again after the damage, since request() made its selection while the files were
        // still intact.
        r.voicebankSelection = models.selection();
        builder->addBuildJob (r);
        // The fixture's reports add up over the loop, so the third case waits for 3 and looks at
        // the last.
        const auto reports = waitForResults (++expectedReports);
        ASSERT_EQ (reports.size(), expectedReports);
        // The path is filled in here because it differs for each case's folder.
        EXPECT_EQ (reports.back().errorText, c.expected.replace ("%PITCH%", models.path ("voice.vpit")));
        EXPECT_EQ (ring->getNumReady(), 0);
        // Polled, since the last handles may be released a moment after the report arrives.
        EXPECT_TRUE (waitUntil ([&] { return core.liveHandles() == 0; })) << "nothing leaks";
        core.segmentCountOverride = 0;
        std::swap (models.folder, fresh.folder);
    }
}

TEST_F (BuildJobFixture, ReusedModelDataIsSharedAndSungPitchesAreClamped)
{
    builder->addBuildJob (request());
    waitForResults (1);
    const auto first = ring->popNewest();
    ASSERT_NE (first, nullptr);

    {
        SCOPED_TRACE ("both file paths empty: published at once without pre-computation");
        BuildRequest reuse;
        // Only the model data is set. The result shares that same object, not a copy, and without
        // pre-computation it is a placeholder with no frame infos.
        reuse.modelData = first->modelData;
        builder->addBuildJob (reuse);
        waitForResults (2);
        const auto second = ring->popNewest();
        ASSERT_NE (second, nullptr);
        EXPECT_EQ (second->modelData, first->modelData);
        EXPECT_TRUE (second->isPlaceholder);
        EXPECT_EQ (second->frameInfos, nullptr);
    }
    {
        SCOPED_TRACE ("a sung note at 7000 cents is pre-computed at 5800; a rest keeps its pitch");
        auto notes = shortPart();
        // Two sung notes beyond either end of the range, and a rest above it. The core receives a
        // lead-in rest first, so notes[0] arrives as timed[1]: 7000 becomes 5800, -8000 becomes
        // -6900, and the rest keeps its 9000.
        notes[0].pitch = 7000.0f;
        notes[1].pitch = -8000.0f;
        notes[2].pitch = 9000.0f;
        auto edit = request (notes);
        edit.modelData = first->modelData;
        edit.preComputeData = first->preComputeData;
        builder->addBuildJob (edit);
        waitForResults (3);
        const auto third = ring->popNewest();
        ASSERT_NE (third, nullptr);
        EXPECT_EQ (third->modelData, first->modelData);
        // The edit starts from data that the first resource still holds and that a renderer could
        // be reading. It must therefore get an object of its own, and the first note in the old
        // one must still have pitch 0.
        EXPECT_NE (third->preComputeData, first->preComputeData) << "copy on write";
        EXPECT_EQ (first->preComputeData->summary.notes->at (0).pitch, 0.0f) << "published data unchanged";
        const auto timed = core.segmentCalls().back().notes;
        ASSERT_EQ (timed.size(), 4u); // with the lead-in rest
        EXPECT_EQ (timed[1].pitch, 5800.0f);
        EXPECT_EQ (timed[2].pitch, -6900.0f);
        EXPECT_EQ (timed[3].pitch, 9000.0f);
    }
}

TEST_F (BuildJobFixture, DestroyingTheBuilderStopsARunningJob)
{
    // Catches the builder with one job inside a timing load and another waiting behind it, then
    // destroys it.
    core.holdTimingLoads = true;
    builder->addBuildJob (request());
    ASSERT_TRUE (core.waitForTimingLoads (1));
    builder->addBuildJob (request()); // queued behind the running one
    // Both jobs end during destruction. With the callbacks cleared first, neither may reach the
    // fixture's counter.
    builder->clearCallbacks();

    // Opens the held load from a second thread while this one is inside builder.reset(). If the
    // reset waits for the running job, this thread could not release it itself, and the test would
    // hang.
    std::thread releaser ([this] {
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        core.releaseTimingLoads();
    });
    builder.reset();
    releaser.join();

    EXPECT_EQ (completions.load(), 0) << "cleared callbacks notify nobody";
    EXPECT_EQ (ring->getNumReady(), 0) << "the stopped job published nothing";
    EXPECT_EQ (core.timingLoadsStarted.load(), 1) << "the queued job was removed unrun";
    // The load that had begun was allowed to finish rather than being cut off, and no further one
    // was started.
    EXPECT_EQ (core.timingLoadsFinished.load(), 1);
}
} // namespace
