// The loading client driving the real engine: a loaded style becomes a build job, the finished
// resource is adopted by the audio side without allocating or locking, the message thread takes it
// over and retires the one before, and teardown copes with a job still running.
#include "VoiceBankTestSupport.h"
#include "engine/SynthRTEngine.h"
#include "plugin/PluginProcessor.h"
#include "plugin/VoicebankLoadingClientImpl.h"
#include "tests/app/EngineTestSupport.h"
#include "tools/testsupport/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

using namespace LiravaTest;
using Zel::SynthRTEngine;
using Zel::lrva::SequenceStorage;
using Zel::lrva::SynthRTEngineRequestSink;
using Zel::lrva::VoicebankLoadingClientImpl;

namespace
{
/** The engine's view of a plug-in: swapping allowed unless told, everything it hears counted. */
struct RecordingFrontend final : SynthRTEngine::ISynthRTFrontend
{
    // The engine may call in from its build thread, the audio side and the message thread while
    // the test reads, so the flags and counters are atomics.
    std::atomic<bool> swapAllowed { true };
    std::atomic<int> requested { 0 }, willGenerate { 0 }, audioChanged { 0 }, messageChanged { 0 }, latencyReports { 0 };
    // Both last-seen values start at -1, so a test can tell "nothing reported yet" from a reported
    // latency of zero.
    std::atomic<int> lastLatency { -1 };
    std::atomic<float> lastEngineSeconds { -1.0f };
    // Set by a test just before it destroys the engine. From then on a build report counts as a
    // failure.
    std::atomic<bool> tearingDown { false };
    // Guards results, whose entries are not atomic. It is mutable because the const readers below
    // lock it too.
    mutable std::mutex lock;
    std::vector<SynthRTEngine::RenderResourceBuildResult> results;

    bool isSynthesisAllowed() const override { return true; }
    bool isRenderResourceSwapAllowed() const override { return swapAllowed.load(); }
    // No parameter exists here, and reading one hands back the engine's own fallback, so each test
    // runs on those fallback values.
    bool isParameterAvailable (const juce::Identifier&) const override { return false; }
    float getParameterValue (const juce::Identifier&, float fallback) const override { return fallback; }
    void setLatencySamples (int samples) override { lastLatency = samples; }
    void notifyLatencyUpdated (float seconds) override { lastEngineSeconds = seconds; ++latencyReports; }
    void notifyRenderResourceForAudioThreadIsChanged() override { ++audioChanged; }
    void notifyRenderResourceForMessageThreadIsChanged() override { ++messageChanged; }
    void notifyRenderResourceRequestWillGenerateData() override { ++willGenerate; }
    void suspendProcessing (bool) override {}
    void notifyRenderResourceRequested() override { ++requested; }
    void notifyRenderResourceBuildFinished (const SynthRTEngine::RenderResourceBuildResult& result) override
    {
        EXPECT_FALSE (tearingDown.load()) << "no report once teardown began";
        const std::lock_guard<std::mutex> g (lock);
        results.push_back (result);
    }

    size_t numResults() const
    {
        const std::lock_guard<std::mutex> g (lock);
        return results.size();
    }

    // Returns a copy made under the lock, so it stays valid while further reports arrive. Before
    // the first report it is a default-constructed result, which is why the tests wait for a count
    // first.
    SynthRTEngine::RenderResourceBuildResult lastResult() const
    {
        const std::lock_guard<std::mutex> g (lock);
        return results.empty() ? SynthRTEngine::RenderResourceBuildResult() : results.back();
    }
};

// Wraps notes the way a host's part reaches the storage: kindNotes, with one label serving as both
// path and name.
SequenceStorage::Sequence hostPart (const std::vector<TvkNote>& notes)
{
    SequenceStorage::Sequence part;
    part.kind = SequenceStorage::Sequence::kindNotes;
    part.filePath = part.fileName = "SVS API - part";
    part.notes = notes;
    return part;
}

/** A loaded style naming the scripted core's model texts. */
LoadedSingerStyle scriptedStyle (const FakeModelFolder& models)
{
    // The three model paths come from FakeModelFolder. Tests later compare them with the paths the
    // engine reports for its current resource.
    VoiceBankInfo info;
    info.name = "Alto";
    info.identifier = "alto_id";
    info.guid = "vb-alto";
    info.timbreModelFile = juce::File (models.path ("voice.vtbr"));
    info.pitchModelFile = juce::File (models.path ("voice.vpit"));
    info.timingModelFile = juce::File (models.path ("voice.vtmg"));

    SingerStyleInfo style;
    style.index = 0;
    style.name = "Normal";
    style.guid = "vb-alto-normal";
    // The groups differ on purpose where it matters: timingGroup 0 comes back as timingSingerId 0
    // in the first test below.
    style.timbreGroup = 1;
    style.pitchGroup = 0;
    style.timingGroup = 0;
    info.singerStyles.add (style);
    return LoadedSingerStyle::fromRecords (info, info.singerStyles[0]);
}

class EngineRequestRoadTest : public ::testing::Test
{
protected:
    // The processor has a loading service of its own, which scans at start-up. Waiting until that
    // scan is done and no selection is parked, then running what was posted, keeps this work out
    // of the counts a test takes.
    void SetUp() override
    {
        auto service = processor.getLoadingService();
        ASSERT_TRUE (runPostedTasksUntil ([&] { return service->getProcessor().isScanned.load() && ! service->hasParkedSelection(); }));
        runPostedTasks();
    }

    // The order matters. The client goes first because it asks the engine through sink. The flag
    // is raised before the engine is destroyed, so a report sent during destruction is caught. The
    // handles are counted last, when the engine has let go of its models.
    void TearDown() override
    {
        client.reset();
        frontend.tearingDown = true;
        engine.reset();
        EXPECT_EQ (core.liveHandles(), 0) << "every model handle is released with the engine";
    }

    // The count is a total since the start of the test, not an increase: a test waits for 1, then
    // 2, then 3. The job count must also be zero, so no build is still running when the wait ends.
    // A failed ASSERT leaves this helper, not the test that called it.
    void waitForBuilds (size_t count)
    {
        ASSERT_TRUE (waitUntil ([&] { return frontend.numResults() >= count && engine->getHandOver().getBuilder().getNumJobs() == 0; }));
    }

    /** One audio block's adoption, counted as the audio thread. */
    bool adoptAsAudioThread()
    {
        // Latency is updated only after a real adoption, so latencyReports rises with adoptions
        // and not with calls. Both steps run inside the guard, because both belong to an audio
        // block.
        bool adopted = false;
        const auto counts = countRealtimeViolations ([&] {
            adopted = engine->adoptNewRenderResource();
            if (adopted)
                engine->updateLatencyFromAudioResource();
        });
        EXPECT_TRUE (counts.isClean()) << counts;
        return adopted;
    }

    // The engine's lock is held just for the read. The caller gets its own shared pointer, which
    // keeps the resource alive after the lock is gone, so a test that checks a release must not
    // hold on to it.
    std::shared_ptr<const SynthRTEngine::RenderResource> messageResource()
    {
        const std::lock_guard<std::recursive_timed_mutex> g (engine->getLock());
        return engine->getMessageThreadResource();
    }

    // Members are built in this order and destroyed in reverse. The core and frontend must come
    // before the engine that refers to them, folders before processor, and sink, storage and
    // processor before the client.
    FakeSynthesisCore core;
    FakeModelFolder models;
    ScopedAppFolders folders;
    AudioPluginAudioProcessor processor;
    RecordingFrontend frontend;
    // Held by pointer so that a test can destroy the engine at a moment of its choosing while the
    // core and frontend live on to be inspected.
    std::unique_ptr<SynthRTEngine> engine = std::make_unique<SynthRTEngine> (frontend, core);
    SynthRTEngineRequestSink sink { *engine };
    SequenceStorage storage;
    std::unique_ptr<VoicebankLoadingClientImpl> client = std::make_unique<VoicebankLoadingClientImpl> (sink, storage, processor);
};
} // namespace

TEST_F (EngineRequestRoadTest, ALoadedStyleIsBuiltAdoptedAndTakenOverThenANoteEditReusesItsModels)
{
    // The part is stored before a style is loaded. That alone asks for nothing, as the single
    // request counted after the load shows.
    storage.setSequence (hostPart (shortPart()));
    client->stopTimer(); // the engine holds its first placeholder: the retry is not what is tested here

    const auto style = scriptedStyle (models);
    client->onSingerStyleLoaded (style);
    EXPECT_EQ (frontend.requested.load(), 1);
    EXPECT_EQ (frontend.willGenerate.load(), 1);
    waitForBuilds (1);
    EXPECT_TRUE (frontend.lastResult().errorText.isEmpty()) << frontend.lastResult().errorText;
    // The name in the report ties it to the request the sink made last, not to some earlier job.
    EXPECT_EQ (frontend.lastResult().jobName, sink.getLastBuildJobName());

    // The audio side installs it and reports the rendering engine's latency; nothing is allocated or locked.
    core.renderLatency = 320;
    ASSERT_TRUE (adoptAsAudioThread());
    auto first = engine->getAudioThreadResource();
    ASSERT_NE (first, nullptr);
    EXPECT_FALSE (first->isPlaceholder);
    EXPECT_TRUE (Zel::SynthRT::Resource::isComplete (first->modelData.get()));
    EXPECT_EQ (first->jobName, sink.getLastBuildJobName());
    EXPECT_EQ (frontend.audioChanged.load(), 1);
    EXPECT_EQ (frontend.latencyReports.load(), 1);
    // The core's 320 samples arrive as 0.01 s because 320 / 32000 = 0.01: the report counts them
    // at 32 kHz.
    EXPECT_FLOAT_EQ (frontend.lastEngineSeconds.load(), 0.01f);
    // The host is told a figure in samples, the one the engine keeps in latencySamples, while the
    // report above is in seconds.
    EXPECT_EQ (frontend.lastLatency.load(), engine->latencySamples);
    EXPECT_FALSE (adoptAsAudioThread()) << "nothing newer waits";

    // The message thread takes it over; the client then sees its models.
    EXPECT_TRUE (messageResource()->isPlaceholder);
    engine->handleUpdateNowIfNeeded();
    // The same object, not an equal copy: both sides now share one resource.
    EXPECT_EQ (messageResource(), first);
    EXPECT_EQ (frontend.messageChanged.load(), 1);

    auto current = sink.getCurrentRenderResource();
    ASSERT_TRUE (current.has_value());
    EXPECT_FALSE (current->isPlaceholder);
    EXPECT_EQ (current->jobName, sink.getLastBuildJobName());
    EXPECT_EQ (juce::String (current->timbreModelPath), style.timbreModelFile.getFullPathName());
    EXPECT_EQ (juce::String (current->pitchModelPath), style.pitchModelFile.getFullPathName());
    EXPECT_EQ (juce::String (current->timingModelPath), style.timingModelFile.getFullPathName());
    // Follows from timingGroup 0 in scriptedStyle.
    EXPECT_EQ (current->timingSingerId, 0);
    // The sink's record exposes the resource without its type, so the two are compared as plain
    // addresses.
    EXPECT_EQ (current->resource.get(), static_cast<const void*> (first.get()));

    // A note edit asks again on the same models; the resource it replaces is let go on the message thread only.
    const std::weak_ptr<const SynthRTEngine::RenderResource> firstWeak = first;
    const auto firstModels = first->modelData;
    // The record holds a reference to the first resource. Keeping it would hold that resource
    // alive and spoil the expiry check further down.
    current.reset();
    auto edited = shortPart();
    // Only a pitch moves, by 200 cents. The voice is unchanged, so its models can be carried over.
    edited[1].pitch += 200.0f;
    // Storing the new part is enough to start a build; no call to the client follows.
    storage.setSequence (hostPart (edited));
    waitForBuilds (2);
    EXPECT_TRUE (frontend.lastResult().errorText.isEmpty()) << frontend.lastResult().errorText;

    ASSERT_TRUE (adoptAsAudioThread());
    EXPECT_EQ (engine->getAudioThreadResource()->modelData, firstModels) << "the models were reused, not loaded again";
    EXPECT_NE (engine->getAudioThreadResource(), first);
    // One live timing model although two resources exist at this point: both point to the same
    // model data.
    EXPECT_EQ (core.live[FakeSynthesisCore::timing].load(), 1);

    // The engine lets the first one go in the message thread's update, not before.
    first.reset();
    // The test's own reference has just been dropped and the audio side has moved on, so what
    // keeps the object alive is the engine's hold for the message thread.
    EXPECT_FALSE (firstWeak.expired()) << "the message thread still holds it";
    engine->handleUpdateNowIfNeeded();
    EXPECT_TRUE (firstWeak.expired());
    EXPECT_EQ (messageResource().get(), engine->getAudioThreadResource().get());
    EXPECT_EQ (frontend.messageChanged.load(), 2);
}

TEST_F (EngineRequestRoadTest, WhatTheAudioSideLetsGoDiesOnTheMessageThread)
{
    storage.setSequence (hostPart (shortPart()));
    client->stopTimer();

    client->onSingerStyleLoaded (scriptedStyle (models));
    waitForBuilds (1);
    ASSERT_TRUE (adoptAsAudioThread());
    // Both sides now hold the loaded resource, which is the starting point for following its
    // release.
    engine->handleUpdateNowIfNeeded();

    // Unloading asks for the empty resource; the loaded models go once it reaches the message thread.
    std::weak_ptr<const SynthRTEngine::RenderResource> loaded = engine->getAudioThreadResource();
    client->onSingerStyleLoaded (LoadedSingerStyle::unload());
    waitForBuilds (2);
    // The build of the empty resource has finished, yet nothing is freed: the loaded one stays in
    // use until the swap has gone through both sides.
    EXPECT_GT (core.liveHandles(), 0);

    ASSERT_TRUE (adoptAsAudioThread());
    EXPECT_TRUE (engine->audioResourceIsPlaceholder());
    EXPECT_FALSE (loaded.expired()) << "the audio side hands it on instead of releasing it";
    EXPECT_GT (core.liveHandles(), 0);

    // Here the last reference goes, and with it the model handles, on the thread that runs the
    // update.
    engine->handleUpdateNowIfNeeded();
    EXPECT_TRUE (loaded.expired());
    EXPECT_EQ (core.liveHandles(), 0);
    // The core notes the thread of each destroy call. This test's thread plays the message thread,
    // so each id must be its own.
    for (const auto& id : core.destroyThreads())
        EXPECT_EQ (id, std::this_thread::get_id());

    const auto current = sink.getCurrentRenderResource();
    ASSERT_TRUE (current.has_value());
    EXPECT_TRUE (current->isPlaceholder);
}

TEST_F (EngineRequestRoadTest, ARecordingHostHoldsTheResourceBackUntilItStops)
{
    storage.setSequence (hostPart (shortPart()));
    client->stopTimer();
    // Holding back concerns adoption alone: the build below still runs and reports as usual.
    frontend.swapAllowed = false;

    client->onSingerStyleLoaded (scriptedStyle (models));
    waitForBuilds (1);
    EXPECT_FALSE (adoptAsAudioThread());
    EXPECT_FALSE (engine->hasAudioResource());

    // No new request is made. The finished resource was kept waiting, and the next adoption after
    // the permission returns picks it up.
    frontend.swapAllowed = true;
    EXPECT_TRUE (adoptAsAudioThread());
    EXPECT_TRUE (engine->hasAudioResource());
}

TEST_F (EngineRequestRoadTest, TheSequenceSlotSingsItsNotesAndFrameRecordsArePublishedOncePerResource)
{
    storage.setSequence (hostPart (shortPart()));
    client->stopTimer();
    EXPECT_TRUE (frontend.getPublishedFrameInfos()->empty());

    client->onSingerStyleLoaded (scriptedStyle (models));
    waitForBuilds (1);
    ASSERT_TRUE (adoptAsAudioThread());
    engine->handleUpdateNowIfNeeded();
    const auto hostFrames = engine->getAudioThreadResource()->frameInfos->size();
    // Kept as a snapshot for the rest of the test: first to show that idle updates publish no new
    // object, later to show that a newer publication leaves it untouched.
    const auto published = frontend.getPublishedFrameInfos();
    ASSERT_GT (hostFrames, 0u);
    EXPECT_EQ (published->size(), hostFrames);

    // Updates without a new resource publish nothing new: no copy of the records per tick.
    for (int i = 0; i < 5; ++i)
    {
        // handleUpdateNowIfNeeded runs an update only if one is pending, so each round has to
        // trigger one first; otherwise the loop would test nothing.
        engine->triggerAsyncUpdate();
        engine->handleUpdateNowIfNeeded();
    }
    EXPECT_EQ (frontend.getPublishedFrameInfos(), published);

    // Notes put in the slot are sung by a request with the slot's record, rests left out of the guide's list.
    std::vector<TvkNote> slotNotes = { makeNote (2.0, 2.5, 300.0f), makeNote (0.0, 0.5, -100.0f), makeNote (0.5, 2.0, 0.0f, true) };
    // The slot's notes are out of time order and one is a rest: 2.0 to 2.5 s at 300 cents, 0.0 to
    // 0.5 s at -100 cents, and a rest from 0.5 to 2.0 s. This lets the checks below tell the
    // stored list from the sorted one.
    SequenceStorage::Sequence named;
    named.fileName = named.filePath = "slot part";
    frontend.storeInSequenceSlot (named, slotNotes);
    EXPECT_TRUE (frontend.isSequenceSlotPending());
    const auto record = frontend.getSequenceSlotRecord();
    EXPECT_EQ (record.kind, Zel::SynthRT::SequenceKind::frontendSlot);

    const auto before = frontend.willGenerate.load();
    // The request also carries shortPart as its notes. Because the record is of kind frontendSlot,
    // the slot's notes are used instead, as the summary below confirms.
    engine->requestRenderResource (messageResource(), {}, record, shortPart());
    EXPECT_FALSE (frontend.isSequenceSlotPending()) << "the request took the notes";
    EXPECT_EQ (frontend.willGenerate.load(), before + 1);
    waitForBuilds (2);
    const auto result = frontend.lastResult();
    EXPECT_TRUE (result.errorText.isEmpty()) << result.errorText;
    ASSERT_NE (result.summary.notes, nullptr);
    // The summary keeps the notes as they were put in the slot: all three, rest included, in their
    // original order.
    ASSERT_EQ (result.summary.notes->size(), slotNotes.size());
    for (size_t i = 0; i < slotNotes.size(); ++i)
        EXPECT_EQ ((*result.summary.notes)[i].pitch, slotNotes[i].pitch) << i;

    ASSERT_TRUE (adoptAsAudioThread());
    // A reference into the resource the audio side holds. It must not be used after the unload
    // further down has been adopted and taken over.
    const auto& slotResource = *engine->getAudioThreadResource();
    EXPECT_FALSE (slotResource.preComputeData->timbreFrames.empty());
    // Three notes less the rest leaves two. Sorted by begin they are -100 cents at 0.0 s, then 300
    // cents at 2.0 s.
    ASSERT_EQ (slotResource.sungNotes.size(), 2u);
    EXPECT_EQ (slotResource.sungNotes[0].pitchCents, -100.0f) << "ordered by begin";
    EXPECT_EQ (slotResource.sungNotes[1].beginSeconds, 2.0);

    engine->handleUpdateNowIfNeeded();
    EXPECT_NE (frontend.getPublishedFrameInfos(), published);
    EXPECT_EQ (frontend.getPublishedFrameInfos()->size(), slotResource.frameInfos->size());

    // An empty resource clears the records, so they keep no model data of the last voice alive.
    client->onSingerStyleLoaded (LoadedSingerStyle::unload());
    waitForBuilds (3);
    ASSERT_TRUE (adoptAsAudioThread());
    engine->handleUpdateNowIfNeeded();
    EXPECT_TRUE (frontend.getPublishedFrameInfos()->empty());
    EXPECT_EQ (published->size(), hostFrames) << "a reader's copy stays as it was";
}

TEST_F (EngineRequestRoadTest, TeardownWithAJobStillLoading)
{
    storage.setSequence (hostPart (shortPart()));
    client->stopTimer();
    core.holdTimingLoads = true;

    client->onSingerStyleLoaded (scriptedStyle (models));
    // Without this wait the teardown could begin before the job has started, and the case under
    // test would not occur.
    ASSERT_TRUE (core.waitForTimingLoads (1));
    // This thread is about to be busy destroying the engine, so another one has to let the held
    // load go on. The delay gives the teardown time to begin first.
    std::thread releaser ([this] {
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
        core.releaseTimingLoads();
    });

    // The same order as TearDown, which runs again afterwards and finds both pointers already
    // empty.
    client.reset();
    frontend.tearingDown = true;
    engine.reset();
    releaser.join();
    // A job stopped by teardown ends without reporting, not even an error.
    EXPECT_EQ (frontend.numResults(), 0u);
}

TEST_F (EngineRequestRoadTest, TeardownInTheMiddleOfABuildStopsItAtTheNextStage)
{
    // The engine goes while its build job is inside one stage; the job leaves at the next stage
    // boundary instead of loading and pre-computing the rest (which a real voice takes seconds for).
    struct Case { const char* what; bool modelsLoadedBefore; };
    for (const auto& c : { Case { "while its models load", false }, Case { "while it pre-computes the part", true } })
    {
        SCOPED_TRACE (c.what);
        // Each case gets a core, frontend and engine of its own, so the counters start at zero and
        // one case cannot disturb the other.
        FakeSynthesisCore stageCore;
        RecordingFrontend stageFrontend;
        auto stageEngine = std::make_unique<SynthRTEngine> (stageFrontend, stageCore);
        if (c.modelsLoadedBefore)
        {
            // With no current resource and a model selection, the request loads models. The later
            // request passes the current resource and an empty selection, which reuses them and
            // goes on to the pre-computation.
            stageEngine->requestRenderResource ({}, models.selection(), hostPart (shortPart()), shortPart());
            ASSERT_TRUE (waitUntil ([&] { return stageFrontend.numResults() == 1 && stageEngine->getHandOver().getBuilder().getNumJobs() == 0; }));
            ASSERT_TRUE (stageEngine->adoptNewRenderResource());
            stageEngine->handleUpdateNowIfNeeded();
            // Set after the first build has finished, which would otherwise be held as well.
            stageCore.holdSegments = true;
            auto edited = shortPart();
            edited[0].pitch += 300.0f;
            const auto current = [&] {
                const std::lock_guard<std::recursive_timed_mutex> g (stageEngine->getLock());
                return stageEngine->getMessageThreadResource();
            }();
            stageEngine->requestRenderResource (current, {}, hostPart (edited), edited);
            // Teardown has to begin while the job is inside this stage, so the test goes on only
            // once the job has reached it.
            ASSERT_TRUE (stageCore.waitForSegmentCalls (2));
        }
        else
        {
            stageCore.holdTimingLoads = true;
            stageEngine->requestRenderResource ({}, models.selection(), hostPart (shortPart()), shortPart());
            ASSERT_TRUE (stageCore.waitForTimingLoads (1));
        }
        // Taken while the job is held. Any rise after this point is work done after the stop.
        const int pitchModels = stageCore.made[FakeSynthesisCore::pitch].load();
        const int pitchFrames = stageCore.pitchFrameCalls.load(), timbreFrames = stageCore.timbreFrameCalls.load();

        stageFrontend.tearingDown = true;
        // Destroying the engine runs on its own thread, which leaves this one free to release the
        // held job.
        std::thread teardown ([&] { stageEngine.reset(); });
        std::this_thread::sleep_for (std::chrono::milliseconds (30)); // the teardown has told the job to stop
        // One call serves both cases, whether the job is held in a timing load or in a segment
        // call.
        stageCore.releaseTimingLoads();
        teardown.join();

        EXPECT_EQ (stageCore.made[FakeSynthesisCore::pitch].load(), pitchModels) << "no model loaded after the stop";
        // With the models loaded beforehand there is the one from the first build; otherwise the
        // job stopped at its timing model and no timbre model was made.
        EXPECT_EQ (stageCore.made[FakeSynthesisCore::timbre].load(), c.modelsLoadedBefore ? 1 : 0);
        EXPECT_EQ (stageCore.pitchFrameCalls.load(), pitchFrames) << "no pre-computation step after the stop";
        EXPECT_EQ (stageCore.timbreFrameCalls.load(), timbreFrames);
        EXPECT_EQ (stageCore.liveHandles(), 0) << "what the stopped job made is released";
    }
}

TEST_F (EngineRequestRoadTest, ANewerRequestStopsTheOlderBuildAtItsNextStage)
{
    core.holdTimingLoads = true;
    engine->requestRenderResource ({}, models.selection ("older"), hostPart (shortPart()), shortPart());
    ASSERT_TRUE (core.waitForTimingLoads (1));
    // The second request arrives while the first job sits in its timing load, so the older one is
    // already out of date when it is let go.
    engine->requestRenderResource ({}, models.selection ("newer"), hostPart (shortPart()), shortPart());
    core.releaseTimingLoads();
    // Two results are expected: a job overtaken by a newer request still reports, unlike one
    // stopped by teardown.
    waitForBuilds (2);

    // The older job loaded its timing model and no more; the newer one loaded every model and sings.
    EXPECT_EQ (core.made[FakeSynthesisCore::timing].load(), 2);
    EXPECT_EQ (core.made[FakeSynthesisCore::pitch].load(), 1);
    EXPECT_EQ (core.made[FakeSynthesisCore::timbre].load(), 1);
    ASSERT_TRUE (adoptAsAudioThread());
    // The text given to selection comes back as the identifier of the loaded models and shows
    // which job won.
    EXPECT_EQ (engine->getAudioThreadResource()->modelData->voicebankIdentifier, "newer");
}

TEST_F (EngineRequestRoadTest, RequestsFromManyThreadsWhileTheAudioSideAdopts)
{
    storage.setSequence (hostPart (shortPart()));
    client->stopTimer();
    client->onSingerStyleLoaded (scriptedStyle (models));

    std::atomic<bool> stop { false };
    // Stands in for the audio thread and keeps adopting for the whole test. It must still run
    // during the final wait, since the last resource cannot reach the message side without being
    // adopted first.
    std::thread audio ([&] {
        while (! stop.load())
        {
            if (engine->adoptNewRenderResource())
                engine->updateLatencyFromAudioResource();
            std::this_thread::yield();
        }
    });

    // Three threads with five loads each make 15 requests, on top of the one above and whatever
    // the 20 part changes below ask for.
    std::vector<std::thread> loaders;
    for (int t = 0; t < 3; ++t)
        loaders.emplace_back ([&, t] {
            for (int i = 0; i < 5; ++i)
                client->onSingerStyleLoaded (scriptedStyle (models));
            juce::ignoreUnused (t);
        });

    for (int i = 0; i < 20; ++i)
    {
        auto notes = shortPart ((float) i * 10.0f);
        storage.setSequence (hostPart (notes));
        // This thread acts as the message thread, taking over and retiring resources while the
        // others ask and adopt.
        engine->handleUpdateNowIfNeeded();
    }

    // Joined before the waits, so no later request can change the last job name they compare with.
    for (auto& t : loaders)
        t.join();
    // Just one result is asked for, because how many of the overlapping jobs report is not what
    // this test is about; the wait below is the one that decides.
    waitForBuilds (1);
    // Compares names instead of counting: the test is done once the message side holds the
    // resource of the last request made, whatever happened to those before it.
    ASSERT_TRUE (waitUntil ([&] {
        engine->handleUpdateNowIfNeeded();
        const auto current = sink.getCurrentRenderResource();
        return current.has_value() && current->jobName == sink.getLastBuildJobName();
    }));
    stop = true;
    audio.join();
    // Run once more with the audio side stopped, so that a hand-over made just before the join is
    // taken in as well.
    engine->handleUpdateNowIfNeeded();

    const auto current = sink.getCurrentRenderResource();
    ASSERT_TRUE (current.has_value());
    EXPECT_FALSE (current->isPlaceholder);
}

TEST_F (EngineRequestRoadTest, TheProcessorsOwnClientAsksTheProcessorsEngine)
{
    auto& own = processor.getEngine();
    // Reads the number of submitted jobs under the engine's lock, since the list belongs to the
    // engine.
    const auto submitted = [&] {
        const std::lock_guard<std::recursive_timed_mutex> g (own.getLock());
        return own.getSubmittedJobNames().size();
    };
    const auto before = submitted();

    auto service = processor.getLoadingService();
    // Exactly one client is registered, the one the processor set up itself. The fixture's client
    // and engine play no part here.
    ASSERT_EQ (service->getClients().size(), 1);
    service->getClients()[0]->onSingerStyleLoaded (scriptedStyle (models));
    EXPECT_EQ (submitted(), before + 1);
    EXPECT_EQ (processor.getLoadedSingerStyleGuid().get(), "vb-alto-normal");

    service->getClients()[0]->onSingerStyleLoaded (LoadedSingerStyle::unload());
    // Unloading is a request like any other: the empty resource is also made by a job.
    EXPECT_EQ (submitted(), before + 2);
    ASSERT_TRUE (waitUntil ([&] { return own.getHandOver().getBuilder().getNumJobs() == 0; }));
}

//==============================================================================
TEST (SynthesisCoreSeam, TimingEntriesAreTheCoresOwn)
{
    // Runs on the process's real core instead of the scripted one, to pin down how its entries
    // answer good, damaged and missing input.
    const auto& core = Zel::SynthRT::Resource::getSynthesisCore();
    const auto bytes = timingModelBytes (3);
    auto* model = core.createTimingModel (bytes.getData(), (std::int32_t) bytes.getSize());
    ASSERT_NE (model, nullptr);
    EXPECT_GE (core.timingSingerCount (model), 1);
    core.destroyTimingModel (model);

    const char damaged[] = "not a timing model at all";
    EXPECT_EQ (core.createTimingModel (damaged, (std::int32_t) sizeof (damaged)), nullptr);
    // A load that fails gives null, and the other entries accept that null: the count answers -1
    // and destroying it does nothing. Callers can pass on the result of a failed load without a
    // check of their own.
    EXPECT_EQ (core.createTimingModel (nullptr, 0), nullptr);
    EXPECT_EQ (core.timingSingerCount (nullptr), -1);
    core.destroyTimingModel (nullptr);
}

class GeneratedVoicebankEngineTest : public ::testing::Test
{
protected:
    GeneratedVoicebankEngineTest()
    {
        // This service is separate from the processor's. It gets the reader keys of the test
        // voicebanks, so that it can open what the fixture writes.
        service = std::make_unique<LoadingService> (voiceBankKeys().readerKeys());
        // Only the recorder is registered here. A test adds the engine's client itself, once the
        // folder it wants is written.
        service->getClients().add (&recorder);
    }

    void SetUp() override
    {
        auto own = processor.getLoadingService();
        ASSERT_TRUE (runPostedTasksUntil ([&] { return own->getProcessor().isScanned.load() && ! own->hasParkedSelection(); }));
        runPostedTasks();
    }

    ~GeneratedVoicebankEngineTest() override
    {
        // The service keeps plain pointers to its clients, so they are taken off before either
        // side goes. Removing one that was not added does nothing.
        service->getClients().removeAllInstancesOf (&recorder);
        service->getClients().removeAllInstancesOf (&client);
        service.reset();
    }

    VoiceBankFolderFixture fixture;
    AudioPluginAudioProcessor processor;
    RecordingFrontend frontend;
    SynthRTEngine engine { frontend }; // the process's synthesis core
    SynthRTEngineRequestSink sink { engine };
    SequenceStorage storage;
    VoicebankLoadingClientImpl client { sink, storage, processor };
    RecordingClient recorder;
    std::unique_ptr<LoadingService> service;
};

TEST_F (GeneratedVoicebankEngineTest, ASelectedStyleEndsWithABuildJobOfTheEngine)
{
    fixture.write (voiceBank ("Alto", "vb-alto", 3));
    service->getClients().add (&client);
    storage.setSequence (hostPart (shortPart()));
    client.stopTimer();
    ASSERT_TRUE (scanAndWait (*service, recorder));
    runPostedTasks();

    // The name is read before and after the selection. A changed name shows that the job was
    // submitted within the call, before any waiting.
    const auto before = sink.getLastBuildJobName();
    service->selectSingerStyle ("vb-alto", "vb-alto-soft");
    const auto job = sink.getLastBuildJobName();
    EXPECT_NE (job, before);
    EXPECT_TRUE (job.startsWith (Zel::SynthRT::RenderResourceBuilder::jobNamePrefix)) << job;
    EXPECT_EQ (frontend.requested.load(), 1);

    // The job runs and reports; the models the core cannot load yet leave the placeholder in place.
    ASSERT_TRUE (waitUntil ([&] { return frontend.numResults() >= 1 && engine.getHandOver().getBuilder().getNumJobs() == 0; }));
    EXPECT_EQ (frontend.lastResult().jobName, job);
    const auto current = sink.getCurrentRenderResource();
    ASSERT_TRUE (current.has_value());
    // Whether these models load depends on the process's core, so the placeholder is demanded only
    // when the build reported an error.
    if (! frontend.lastResult().errorText.isEmpty())
    {
        EXPECT_TRUE (current->isPlaceholder);
    }
    // The selected style counts as loaded for the processor whatever the build's outcome.
    EXPECT_EQ (processor.getLoadedSingerStyleGuid().get(), "vb-alto-soft");
}

namespace
{
/** A voicebank folder whose model files are the scripted core's texts, loaded through the service
    and the client into an engine on the scripted core. */
class GeneratedVoicebankEngineCheckedFiles : public GeneratedVoicebankEngineTest
{
protected:
    // The length leaves out the closing zero, so the file holds just the characters of the text.
    static juce::MemoryBlock text (const char* t) { return { t, std::strlen (t) }; }

    VoiceBankSpec scriptedVoiceBank() const
    {
        // An ordinary test voicebank with its model bytes replaced by texts the scripted core
        // reads. The sizes given here, 3 for timbre and 4 for pitch, are what the test below looks
        // for after loading.
        auto spec = voiceBank ("Alto", "vb-alto");
        spec.timbreModel.bytes = text ("TIMBRE dim=3 engine=0");
        spec.pitchModel.bytes = text ("PITCH dim=4");
        spec.timingModel.bytes = text ("TIMING");
        return spec;
    }

    // The client has to leave the list here: it is a member of this class and is gone by the time
    // the base destructor runs, while the service still exists then.
    ~GeneratedVoicebankEngineCheckedFiles() override { service->getClients().removeAllInstancesOf (&scriptedClient); }

    void waitForScriptedBuilds (size_t count)
    {
        ASSERT_TRUE (waitUntil ([&] {
            return scriptedFrontend.numResults() >= count && scriptedEngine.getHandOver().getBuilder().getNumJobs() == 0;
        }));
    }

    FakeSynthesisCore core;
    RecordingFrontend scriptedFrontend;
    SynthRTEngine scriptedEngine { scriptedFrontend, core };
    SynthRTEngineRequestSink scriptedSink { scriptedEngine };
    VoicebankLoadingClientImpl scriptedClient { scriptedSink, storage, processor };
};
} // namespace

TEST_F (GeneratedVoicebankEngineCheckedFiles, TheBytesThatPassTheCheckAreTheBytesLoaded)
{
    // Kept for the whole test, because the original bytes are needed again when the files are
    // restored.
    const auto spec = scriptedVoiceBank();
    fixture.write (spec);
    service->getClients().add (&scriptedClient);
    storage.setSequence (hostPart (shortPart()));
    scriptedClient.stopTimer();
    ASSERT_TRUE (scanAndWait (*service, recorder));
    runPostedTasks();

    // The service checks the files and hands the engine their bytes; its job then waits in its first
    // model while the pitch and timbre files change on disk.
    core.holdTimingLoads = true;
    service->selectSingerStyle ("vb-alto", "vb-alto-normal");
    ASSERT_TRUE (core.waitForTimingLoads (1));
    // The new texts are valid models of other sizes, 6 instead of 4 and 5 instead of 3. If the job
    // read the files now it would succeed with the wrong numbers, which the checks below would
    // show.
    ASSERT_TRUE (fixture.folder.modelFile (spec.pitchModel.path).replaceWithText ("PITCH dim=6"));
    ASSERT_TRUE (fixture.folder.modelFile (spec.timbreModel.path).replaceWithText ("TIMBRE dim=5 engine=0"));
    core.releaseTimingLoads();
    waitForScriptedBuilds (1);
    EXPECT_TRUE (scriptedFrontend.lastResult().errorText.isEmpty()) << scriptedFrontend.lastResult().errorText;

    ASSERT_TRUE (scriptedEngine.adoptNewRenderResource());
    const auto& loaded = *scriptedEngine.getAudioThreadResource()->modelData;
    ASSERT_TRUE (Zel::SynthRT::Resource::isComplete (loaded));
    EXPECT_EQ (loaded.pitchInfo.dim, 4) << "the checked pitch model, not the file as it is now";
    EXPECT_EQ (loaded.timbreInfo.dim, 3);
    // The message side takes over the checked models, so the next request starts from them.
    scriptedEngine.handleUpdateNowIfNeeded();

    // Another style of the chosen voicebank does not read its definition again: the files are read
    // as the engine loads them, and bytes that no longer have their hash load nothing.
    const int pitchModels = core.made[FakeSynthesisCore::pitch].load();
    service->selectSingerStyle ("vb-alto", "vb-alto-power"); // another timing group: the models load again
    waitForScriptedBuilds (2);
    EXPECT_EQ (scriptedFrontend.lastResult().errorText, "File hash is invalid.");
    // The count has not moved: the hash is compared before a pitch model is made from the bytes.
    EXPECT_EQ (core.made[FakeSynthesisCore::pitch].load(), pitchModels);
    EXPECT_FALSE (scriptedEngine.adoptNewRenderResource()) << "the voice keeps singing the checked models";

    // With the files as the definition has them, the same style switch loads.
    ASSERT_TRUE (fixture.folder.modelFile (spec.pitchModel.path).replaceWithData (spec.pitchModel.bytes.getData(), spec.pitchModel.bytes.getSize()));
    ASSERT_TRUE (fixture.folder.modelFile (spec.timbreModel.path).replaceWithData (spec.timbreModel.bytes.getData(), spec.timbreModel.bytes.getSize()));
    service->selectSingerStyle ("vb-alto", "vb-alto-normal");
    // Going to the normal style and back makes two more jobs, which with the two before gives the
    // four waited for.
    service->selectSingerStyle ("vb-alto", "vb-alto-power");
    waitForScriptedBuilds (4);
    EXPECT_TRUE (scriptedFrontend.lastResult().errorText.isEmpty()) << scriptedFrontend.lastResult().errorText;
    ASSERT_TRUE (scriptedEngine.adoptNewRenderResource());
    // The power style's timing group, where the normal style has 0. It shows that the last
    // selection is the one now singing.
    EXPECT_EQ (scriptedEngine.getAudioThreadResource()->modelData->config.timingSinger, 1);
}

TEST_F (EngineRequestRoadTest, TheTimerSlowsWhileNothingIsOnItsWayAndARequestSpeedsItUpAgain)
{
    storage.setSequence (hostPart (shortPart()));
    client->stopTimer();
    const auto period = [&] { return engine->getTimerPeriodMs(); };

    ASSERT_TRUE (runPostedTasksUntil ([&] { return period() == SynthRTEngine::idlePeriodMs; }, 5000)) << "nothing is on its way";

    client->onSingerStyleLoaded (scriptedStyle (models));
    // Checked straight after the call, with no posted task run in between, so the change of speed
    // cannot have come from a timer tick.
    EXPECT_EQ (period(), SynthRTEngine::busyPeriodMs) << "a request wakes it at once";
    waitForBuilds (1);
    ASSERT_TRUE (adoptAsAudioThread());
    const auto adopted = engine->getAudioThreadResource();

    // The timer alone takes the adopted resource over, then slows down again.
    EXPECT_TRUE (runPostedTasksUntil ([&] { return messageResource() == adopted; }, 5000));
    // Slowing down is tied to the takeover: the timer goes back to its idle period once nothing is
    // left to hand over.
    EXPECT_TRUE (runPostedTasksUntil ([&] { return period() == SynthRTEngine::idlePeriodMs; }, 5000));

    client->onSingerStyleLoaded (LoadedSingerStyle::unload());
    EXPECT_EQ (period(), SynthRTEngine::busyPeriodMs) << "so does a release";
    waitForBuilds (2);
}

TEST_F (EngineRequestRoadTest, ManySwapsUnderTheSlowTimerLeaveNothingBehind)
{
    client->stopTimer();
    // Starts from the slow period, since the swaps below are offered directly and no build request
    // speeds the timer up.
    ASSERT_TRUE (runPostedTasksUntil ([&] { return engine->getTimerPeriodMs() == SynthRTEngine::idlePeriodMs; }, 5000));

    // More swaps than the retire ring holds: the audio side waits whenever it is full, and only the
    // engine's own timer (no update run by hand) empties it.
    std::vector<std::weak_ptr<const SynthRTEngine::RenderResource>> swapped;
    for (int i = 0; i < 400; ++i)
    {
        // An empty resource is enough: only its lifetime is followed. The test keeps a weak
        // pointer and moves its own reference away, so whatever stays alive is held by the engine.
        auto resource = std::make_shared<const SynthRTEngine::RenderResource>();
        swapped.push_back (resource);
        ASSERT_TRUE (engine->getHandOver().offerResource (std::move (resource)));
        // An adoption can be refused while the ring is full. Running posted tasks between the
        // tries lets the engine's timer empty it, so the next try can go through.
        ASSERT_TRUE (runPostedTasksUntil ([&] { return adoptAsAudioThread(); }, 5000)) << i;
        // Swaps 0, 50 and so on up to 350 give the message thread an extra turn, which mixes
        // emptying with stretches where the ring fills.
        if (i % 50 == 0)
            runPostedTasks();
    }

    // Counts the resources that still have an owner. Of the 400 offered, 399 must be gone and the
    // last one remain.
    const auto alive = [&] { return std::count_if (swapped.begin(), swapped.end(), [] (const auto& w) { return ! w.expired(); }); };
    EXPECT_TRUE (runPostedTasksUntil ([&] { return alive() == 1; }, 5000)) << alive() << " still held";
    EXPECT_FALSE (swapped.back().expired()) << "the one the audio side sings stays";
    // The one survivor is shared by both sides, which is why a single resource is left and not
    // two.
    EXPECT_EQ (messageResource().get(), engine->getAudioThreadResource().get());
}
