// The voicebank loading client: what a loaded singer style and a new sequence ask of the engine,
// the retry while the engine holds a placeholder, and a generated voicebank folder end to end.
#include "VoiceBankTestSupport.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <thread>

using namespace LiravaTest;
using Zel::lrva::IRenderResourceRequestSink;
using Zel::lrva::SequenceStorage;
using Zel::lrva::VoicebankLoadingClientImpl;

namespace
{
// Drives the loading client with hand-made styles and note sequences, and reads back what reaches
// a fake engine. A loaded style or a changed sequence leads to a full request, to a notes-only
// request that reuses the engine's resource, or to a retry timer. The tests choose between these
// by ending the fake engine's jobs as placeholders or as complete builds, and by calling the timer
// callback directly. Taking the requests also clears them, so setup requests are taken before the
// step under test. The last test replaces the hand-made styles with a service that scans a folder
// on disk.
SequenceStorage::Sequence partWithNotes (int count)
{
    SequenceStorage::Sequence part;
    part.kind = SequenceStorage::Sequence::kindNotes;
    part.filePath = part.fileName = "SVS API - part";
    for (int i = 0; i < count; ++i)
    {
        TvkNote note {};
        note.beginTime = i * 0.5;
        note.endTime = i * 0.5 + 0.4;
        note.pitch = 100.0f * (float) i;
        part.notes.push_back (note);
    }
    return part;
}

/** A loaded record of one of three styles of one voicebank, as the service would build it. */
LoadedSingerStyle loadedStyle (int styleIndex, const juce::String& folder = "/vb/model/a")
{
    VoiceBankInfo info;
    info.name = "Alto";
    info.identifier = "alto_id";
    info.guid = "vb-alto";
    info.timbreModelFile = juce::File (folder + "/timbre.vtmb");
    info.pitchModelFile = juce::File (folder + "/pitch.vptc");
    info.timingModelFile = juce::File (folder + "/timing.vtim");

    // The columns are the timbre, pitch and timing groups. Styles 0 and 1 share timing group 0
    // while style 2 has group 1, and the reuse cases below depend on exactly that. The style index
    // passed in must be 0 to 2.
    const int groups[3][3] = { { 0, 0, 0 }, { 1, 2, 0 }, { 2, 1, 1 } };
    for (int i = 0; i < 3; ++i)
    {
        SingerStyleInfo style;
        style.index = i;
        style.name = "Style " + juce::String (i);
        style.guid = "style-" + juce::String (i);
        style.timbreGroup = groups[i][0];
        style.pitchGroup = groups[i][1];
        style.timingGroup = groups[i][2];
        info.singerStyles.add (style);
    }

    return LoadedSingerStyle::fromRecords (info, info.singerStyles[styleIndex]);
}

// All four fields must be blank for a request to count as notes-only. The reuse pointer and the
// note count are not looked at here, so the tests check them separately.
bool isNotesOnly (const FakeEngine::Request& request)
{
    return request.selection.modelConfiguration.isVoid() && request.selection.singerStyleIndex == -1
        && request.selection.styleEntries.empty() && request.selection.singerStyleName.isEmpty();
}

/** The processor's own service scans when posted tasks run and applies its start-up choice (none)
    through its own client; that is let happen first so it does not cross the test's own writes. */
void settle (AudioPluginAudioProcessor& processor)
{
    // Both conditions are needed: a finished scan can still leave a parked selection to apply. The
    // second run of posted tasks then drains whatever that last step queued.
    auto service = processor.getLoadingService();
    ASSERT_TRUE (runPostedTasksUntil ([&] { return service->getProcessor().isScanned.load() && ! service->hasParkedSelection(); }));
    runPostedTasks();
}

class LoadingClientTest : public ::testing::Test
{
protected:
    void SetUp() override { settle (processor); }

    // Declaration order matters. The scoped folders exist before the processor is built, and the
    // client comes last because it is given the three objects above it; destruction runs the other
    // way, so the client goes first.
    ScopedAppFolders folders;
    AudioPluginAudioProcessor processor;
    SequenceStorage storage;
    FakeEngine engine;
    VoicebankLoadingClientImpl client { engine, storage, processor };
};
} // namespace

TEST_F (LoadingClientTest, ALoadedStyleAsksForItsModelsAndMirrorsTheChoice)
{
    storage.setSequence (partWithNotes (3));
    // Setting notes with nothing loaded starts the retry timer. Dropping earlier requests and
    // stopping the timer leaves the load below as the only source of requests.
    engine.takeRequests();
    client.stopTimer();

    for (const bool withVocoder : { false, true })
    {
        SCOPED_TRACE (withVocoder ? "own vocoder" : "shared vocoder");
        auto style = loadedStyle (1);
        if (withVocoder)
            style.vocoderModelFile = juce::File ("/vb/model/a/voice.vhnv");

        // No job is finished in this test, so the engine never has models to share. The second
        // pass must therefore send a full request again, although style and model files are the
        // same.
        client.onSingerStyleLoaded (style);

        auto requests = engine.takeRequests();
        ASSERT_EQ (requests.size(), 1u);
        const auto& r = requests[0];
        EXPECT_EQ (r.reuse, nullptr);
        EXPECT_EQ (r.numNotes, 3u);
        EXPECT_EQ (r.sequence.fileName, "SVS API - part");

        auto* config = r.selection.modelConfiguration.getDynamicObject();
        ASSERT_NE (config, nullptr);
        const auto& props = config->getProperties();
        // The keys are compared by position as well as by spelling, so reordering or respelling
        // one in the client fails here.
        const char* order[] = { "TIMBRE_MODEL", "DEFAULT_SINGER_ID", "PITCH_MODEL", "DEFAULT_PITCH_SINGER_ID",
                                "TIMING_MOODEL", "TIMING_SINGER", "VOCODER_MODEL", "USE_PITCH_MODEL_ENCODER" };
        ASSERT_EQ (props.size(), 8);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (props.getName (i).toString(), juce::String (order[i]));
        EXPECT_EQ (props["TIMBRE_MODEL"].toString(), "/vb/model/a/timbre.vtmb");
        // The type is checked before the value because a var holding the text 1 would also convert
        // to the integer 1. The encoder flag below is checked for its type for the same reason.
        EXPECT_TRUE (props["DEFAULT_SINGER_ID"].isInt());
        EXPECT_EQ ((int) props["DEFAULT_SINGER_ID"], 1);
        EXPECT_EQ (props["PITCH_MODEL"].toString(), "/vb/model/a/pitch.vptc");
        EXPECT_EQ ((int) props["DEFAULT_PITCH_SINGER_ID"], 2);
        EXPECT_EQ (props["TIMING_MOODEL"].toString(), "/vb/model/a/timing.vtim");
        EXPECT_EQ ((int) props["TIMING_SINGER"], 0);
        EXPECT_EQ (props["VOCODER_MODEL"].toString(), withVocoder ? "/vb/model/a/voice.vhnv" : "");
        EXPECT_TRUE (props["USE_PITCH_MODEL_ENCODER"].isBool() && (bool) props["USE_PITCH_MODEL_ENCODER"]);

        EXPECT_TRUE (r.selection.sourcePath.isEmpty());
        EXPECT_EQ (r.selection.singerStyleName, "Style 1");
        EXPECT_EQ (r.selection.voicebankIdentifier, "alto_id");
        EXPECT_EQ (r.selection.singerStyleIndex, 1);
        ASSERT_EQ (r.selection.styleEntries.size(), 3u);
        // Entry 2 is not the chosen style, which shows that the request carries the groups of the
        // whole voicebank. Its values 2, 1, 1 are the last row of the group table.
        const auto& e = r.selection.styleEntries[2];
        EXPECT_EQ (e.styleIndex, 2);
        EXPECT_EQ (e.timbreGroup, 2);
        EXPECT_EQ (e.pitchGroup, 1);
        EXPECT_EQ (e.timingGroup, 1);

        ASSERT_TRUE (client.getLastFullSelection().has_value());
        EXPECT_EQ (client.getLastFullSelection()->singerStyleIndex, 1);
    }

    // On the message thread the processor's choice follows at once.
    EXPECT_EQ (processor.getSelectedVoicebankGuid().toString(), "vb-alto");
    EXPECT_EQ (processor.getSelectedSingerStyleGuid().toString(), "style-1");
    EXPECT_EQ (processor.getLoadedVoicebankGuid().get(), "vb-alto");
    EXPECT_EQ (processor.getLoadedSingerStyleGuid().get(), "style-1");
}

TEST_F (LoadingClientTest, ModelsAreReusedOnlyWhenTheLoadedOnesAreTheOnesNeeded)
{
    struct Case
    {
        const char* name;
        LoadedSingerStyle next;
        bool newerJobPending;
        bool notesOnly;
    };

    auto otherVocoder = loadedStyle (1);
    otherVocoder.vocoderModelFile = juce::File ("/vb/model/b/voice.vhnv");
    // The base load is style 0 with groups 0, 0, 0. Style 1 differs in timbre and pitch but keeps
    // timing group 0, so the models stay; style 2 changes the timing group and needs a full
    // request. Different model or vocoder files also rule out reuse, whatever the groups are.
    const Case cases[] = {
        { "other timbre and pitch groups, same timing", loadedStyle (1), false, true },
        { "the same style again", loadedStyle (0), false, true },
        { "another timing group", loadedStyle (2), false, false },
        { "other model files", loadedStyle (0, "/vb/model/b"), false, false },
        { "another vocoder", otherVocoder, false, false },
        { "a newer request is pending", loadedStyle (1), true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Clearing the resource makes the base load a full one in each round, so the last full
        // selection is style 0 again before the step under test.
        engine.current.reset();
        client.onSingerStyleLoaded (loadedStyle (0));
        engine.finishNewestJob();
        // The name is added after the base job has ended, so it acts as a job newer than the
        // resource the engine holds. This case is last in the table, so no later case meets the
        // added name.
        if (c.newerJobPending)
            engine.jobNames.add ("job-pending");
        engine.takeRequests();

        client.onSingerStyleLoaded (c.next);
        const auto requests = engine.takeRequests();
        ASSERT_EQ (requests.size(), 1u);
        EXPECT_EQ (isNotesOnly (requests[0]), c.notesOnly);
        EXPECT_EQ (requests[0].reuse != nullptr, c.notesOnly);
        if (c.notesOnly)
        {
            EXPECT_EQ (requests[0].reuse, engine.current->resource);
        }

        // A notes-only request keeps the last full selection.
        ASSERT_TRUE (client.getLastFullSelection().has_value());
        // Style 1 loaded as notes-only leaves index 0 in place, while the same style with a job
        // pending moves it to 1. For the other model files the index is 0 either way, so that case
        // is told apart by the checks above.
        EXPECT_EQ (client.getLastFullSelection()->singerStyleIndex, c.notesOnly ? 0 : c.next.singerStyleIndex);
    }
}

TEST_F (LoadingClientTest, AnUnloadReleasesTheEngineResource)
{
    client.onSingerStyleLoaded (loadedStyle (0));
    engine.takeRequests();

    client.onSingerStyleLoaded (LoadedSingerStyle::unload());
    // An unload must reach the engine as one release and not as a request for nothing.
    EXPECT_EQ (engine.releases, 1);
    EXPECT_TRUE (engine.takeRequests().empty());
    EXPECT_EQ (processor.getLoadedVoicebankGuid().get(), "");
    EXPECT_EQ (processor.getSelectedSingerStyleGuid().toString(), "");
}

TEST_F (LoadingClientTest, ALoadOnAnotherThreadMirrorsTheChoiceOnTheMessageThread)
{
    std::thread loader ([this] { client.onSingerStyleLoaded (loadedStyle (2)); });
    // Joining first means the load has fully returned before the checks. No posted task runs until
    // further down, so the two stages can be seen apart.
    loader.join();

    EXPECT_EQ (processor.getLoadedSingerStyleGuid().get(), "style-2") << "the current guids at once";
    EXPECT_EQ (processor.getSelectedSingerStyleGuid().toString(), "") << "the values wait for the message thread";
    EXPECT_EQ (engine.takeRequests().size(), 1u);

    runPostedTasks();
    EXPECT_EQ (processor.getSelectedVoicebankGuid().toString(), "vb-alto");
    EXPECT_EQ (processor.getSelectedSingerStyleGuid().toString(), "style-2");
}

TEST_F (LoadingClientTest, APostedChoiceDoesNotOutliveTheClient)
{
    {
        // The inner scope destroys this client while its choice is still queued. When the task
        // runs afterwards it must notice that and leave the processor alone, not touch the dead
        // object.
        VoicebankLoadingClientImpl shortLived { engine, storage, processor };
        std::thread loader ([&] { shortLived.onSingerStyleLoaded (loadedStyle (1)); });
        loader.join();
    }
    runPostedTasks();
    EXPECT_EQ (processor.getSelectedSingerStyleGuid().toString(), "");
}

TEST_F (LoadingClientTest, ANewSequenceAsksForWhatTheEngineCanBuild)
{
    struct Case
    {
        const char* name;
        bool loadFirst;
        std::optional<bool> resourceIsPlaceholder;  // none: the engine holds no resource
        bool expectTimer;
        bool expectNotesOnly;
        bool expectFull;
    };
    // Each row expects exactly one outcome. With a placeholder the client waits, loaded or not.
    // With no resource it can send a full request only if a style was loaded before; with a
    // complete resource it sends just the notes and reuses the models.
    const Case cases[] = {
        { "nothing loaded, no resource", false, std::nullopt, true, false, false },
        { "nothing loaded, placeholder", false, true, true, false, false },
        { "loaded, no resource", true, std::nullopt, false, false, true },
        { "loaded, placeholder", true, true, true, false, false },
        { "loaded, complete resource", true, false, false, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new client per case starts without a remembered selection, which the cases with
        // nothing loaded rely on.
        VoicebankLoadingClientImpl fresh { engine, storage, processor };
        // The fixture's client listens to the same storage and would answer the note change too,
        // spoiling the request count. It is put back at the end of each round.
        storage.removeChangeListener (&client);
        engine.current.reset();

        // The load has to come before the job is finished, so that the resource the engine ends up
        // with belongs to this style.
        if (c.loadFirst)
            fresh.onSingerStyleLoaded (loadedStyle (0));
        if (c.resourceIsPlaceholder.has_value())
            engine.finishNewestJob (*c.resourceIsPlaceholder);
        engine.takeRequests();

        storage.setSequence (partWithNotes (4));

        const auto requests = engine.takeRequests();
        EXPECT_EQ (fresh.isTimerRunning(), c.expectTimer);
        if (c.expectTimer)
        {
            // The interval is in milliseconds, so the retry comes once a second.
            EXPECT_EQ (fresh.getTimerInterval(), 1000);
        }
        ASSERT_EQ (requests.size(), (c.expectNotesOnly || c.expectFull) ? 1u : 0u);
        if (! requests.empty())
        {
            EXPECT_EQ (requests[0].numNotes, 4u);
            EXPECT_EQ (isNotesOnly (requests[0]), c.expectNotesOnly);
            if (c.expectNotesOnly)
            {
                EXPECT_EQ (requests[0].reuse, engine.current->resource);
            }
            if (c.expectFull)
            {
                EXPECT_EQ (requests[0].selection.singerStyleIndex, 0);
            }
        }
        storage.addChangeListener (&client);
    }
}

TEST_F (LoadingClientTest, TheRetryWaitsForAPlaceholderAndThenAsksAgain)
{
    storage.removeChangeListener (&client);

    // Never loaded, no resource: the timer keeps running and sends nothing.
    {
        VoicebankLoadingClientImpl fresh { engine, storage, processor };
        storage.setSequence (partWithNotes (2));
        ASSERT_TRUE (fresh.isTimerRunning());
        // Calling the callback directly stands in for a timer tick, so the test neither waits a
        // second nor depends on timing.
        fresh.timerCallback();
        EXPECT_TRUE (fresh.isTimerRunning());
        EXPECT_TRUE (engine.takeRequests().empty());

        // The engine's first placeholder arrives: asked again with it, and the timer stops.
        engine.finishNewestJob (true);
        fresh.timerCallback();
        EXPECT_FALSE (fresh.isTimerRunning());
        const auto requests = engine.takeRequests();
        ASSERT_EQ (requests.size(), 1u);
        EXPECT_TRUE (isNotesOnly (requests[0]));
        // With no full selection to send again, even a placeholder is accepted for reuse. The next
        // block has loaded a style, and there the retry sends that style in full with no reuse.
        EXPECT_EQ (requests[0].reuse, engine.current->resource);
        EXPECT_EQ (requests[0].numNotes, 2u);
    }

    // A note change while a full build is still a placeholder: the retry sends the full selection again.
    {
        engine.current.reset();
        VoicebankLoadingClientImpl fresh { engine, storage, processor };
        fresh.onSingerStyleLoaded (loadedStyle (2));
        engine.finishNewestJob (true);
        engine.takeRequests();

        storage.setSequence (partWithNotes (5));
        // The note change alone sends nothing while the placeholder stands; the five notes go out
        // only with the retry.
        EXPECT_TRUE (engine.takeRequests().empty());
        fresh.timerCallback();
        EXPECT_FALSE (fresh.isTimerRunning());
        const auto requests = engine.takeRequests();
        ASSERT_EQ (requests.size(), 1u);
        EXPECT_EQ (requests[0].reuse, nullptr);
        EXPECT_EQ (requests[0].selection.singerStyleIndex, 2);
        EXPECT_EQ (requests[0].numNotes, 5u);
    }

    // The build ended before the retry: its notes are the older ones, so they are sent on.
    {
        engine.current.reset();
        VoicebankLoadingClientImpl fresh { engine, storage, processor };
        fresh.onSingerStyleLoaded (loadedStyle (0));
        engine.finishNewestJob (true);
        storage.setSequence (partWithNotes (6));
        // The job now ends as complete, but only after the change to six notes had started the
        // timer. The tick must not take the finished build as a reason to stay quiet, or the six
        // notes would be lost.
        engine.finishNewestJob (false);
        engine.takeRequests();

        fresh.timerCallback();
        EXPECT_FALSE (fresh.isTimerRunning());
        const auto requests = engine.takeRequests();
        ASSERT_EQ (requests.size(), 1u);
        EXPECT_TRUE (isNotesOnly (requests[0]));
        EXPECT_EQ (requests[0].numNotes, 6u);
    }

    storage.addChangeListener (&client);
}

TEST_F (LoadingClientTest, LoadsFromOtherThreadsAndNoteChangesDoNotBlockEachOther)
{
    // A complete resource is in place from the start, so note changes can lead to requests even
    // before the first load arrives.
    engine.finishNewestJob (false);
    std::atomic<bool> stop { false };

    std::thread loader ([&]
    {
        // The cap lets the thread end by itself, and cycling through the three styles mixes loads
        // that share a timing group with loads that do not.
        for (int i = 0; ! stop && i < 200; ++i)
            client.onSingerStyleLoaded (loadedStyle (i % 3));
    });

    for (int i = 0; i < 100; ++i)
    {
        storage.setSequence (partWithNotes (1 + i % 4));
        // Every tenth round also runs a retry and the posted choices on this thread, so these
        // paths cross the loads as well. A deadlock would show as a hang, not as a failed check.
        if (i % 10 == 0)
        {
            client.timerCallback();
            runPostedTasks();
        }
    }

    stop = true;
    loader.join();
    runPostedTasks();
    // How the two threads interleave differs between runs, so only a lower bound on the total is
    // checked.
    EXPECT_GT (engine.numRequests(), 100u);
    client.stopTimer();
}

//==============================================================================
namespace
{
/** A generated voicebank folder, the service with the test key pair, and the client on a fake engine. */
class VoiceBankEndToEndTest : public ::testing::Test
{
protected:
    VoiceBankEndToEndTest()
    {
        service = std::make_unique<LoadingService> (voiceBankKeys().readerKeys());
        service->getClients().add (&recorder);
    }

    void SetUp() override { settle (processor); }

    // The service holds plain pointers to the recorder and the client, so both are taken out and
    // the service is destroyed while they still exist. Removing the client does no harm in a test
    // that never added it.
    ~VoiceBankEndToEndTest() override
    {
        service->getClients().removeAllInstancesOf (&recorder);
        service->getClients().removeAllInstancesOf (&client);
        service.reset();
    }

    VoiceBankFolderFixture fixture;
    AudioPluginAudioProcessor processor;
    SequenceStorage storage;
    FakeEngine engine;
    VoicebankLoadingClientImpl client { engine, storage, processor };
    RecordingClient recorder;
    std::unique_ptr<LoadingService> service;
};
} // namespace

TEST_F (VoiceBankEndToEndTest, AGeneratedFolderLoadsUpToTheEngineRequest)
{
    auto alto = voiceBank ("Alto", "vb-alto", 3);
    // Only this voicebank gets a vocoder file of its own; the second one is written as the helper
    // builds it. The later switch between them relies on that difference.
    alto.vocoderModel = ModelFileSpec { "vb-alto/voice.vhnv", sequenceModelBytes (Tvk::Writer::ContainerKind::HNV, 4) };
    fixture.write (alto);
    fixture.write (voiceBank ("Bass", "vb-bass", 5));
    fixture.folder.writeDefault ("vb-alto", "vb-alto-soft");

    // As the processor does at start-up: the default choice is handed over before the first scan.
    service->getClients().add (&client);
    // The first line of the file holds the voicebank and the second the style, in the order
    // restore takes them.
    const auto defaults = juce::StringArray::fromLines (fixture.folder.definitionFolder().getChildFile ("default.txt").loadFileAsString());
    restore (*service, defaults[0], defaults[1]);
    // The notes are stored before the scan so that the load it triggers already carries them.
    // Nothing is loaded yet, so this also starts the retry timer, which is stopped to keep the
    // count at one.
    storage.setSequence (partWithNotes (3));
    engine.takeRequests();
    client.stopTimer();

    ASSERT_TRUE (scanAndWait (*service, recorder));
    // The selected style checked further down is written by a posted task, so the queue has to run
    // first.
    runPostedTasks();

    auto requests = engine.takeRequests();
    ASSERT_EQ (requests.size(), 1u);
    const auto& config = requests[0].selection.modelConfiguration;
    const auto model = fixture.folders.voicebanks.getChildFile ("model");
    EXPECT_EQ (config["TIMBRE_MODEL"].toString(), model.getChildFile ("vb-alto/timbre.vtmb").getFullPathName());
    EXPECT_EQ (config["PITCH_MODEL"].toString(), model.getChildFile ("vb-alto/pitch.vptc").getFullPathName());
    EXPECT_EQ (config["TIMING_MOODEL"].toString(), model.getChildFile ("vb-alto/timing.vtim").getFullPathName());
    EXPECT_EQ (config["VOCODER_MODEL"].toString(), model.getChildFile ("vb-alto/voice.vhnv").getFullPathName());
    EXPECT_EQ ((int) config["DEFAULT_SINGER_ID"], 1);
    EXPECT_EQ ((int) config["DEFAULT_PITCH_SINGER_ID"], 2);
    EXPECT_EQ (requests[0].selection.singerStyleName, "Soft");
    EXPECT_EQ (requests[0].selection.voicebankIdentifier, "vb-alto_id");
    EXPECT_EQ (requests[0].selection.styleEntries.size(), 3u);
    EXPECT_EQ (requests[0].numNotes, 3u);
    // Matching names are not enough: each path handed to the engine must also lead to a file on
    // disk.
    for (const auto* key : { "TIMBRE_MODEL", "PITCH_MODEL", "TIMING_MOODEL", "VOCODER_MODEL" })
        EXPECT_TRUE (juce::File (config[key].toString()).existsAsFile()) << key;
    EXPECT_EQ (processor.getSelectedSingerStyleGuid().toString(), "vb-alto-soft");

    // The engine builds it; another style with the same timing group reuses the models.
    engine.finishNewestJob();
    service->selectSingerStyle ("vb-alto", "vb-alto-normal");
    requests = engine.takeRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_TRUE (isNotesOnly (requests[0]));

    // Another voicebank needs its own models (and the shared vocoder).
    service->selectSingerStyle ("vb-bass", "vb-bass-power");
    requests = engine.takeRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].selection.modelConfiguration["TIMBRE_MODEL"].toString(),
               model.getChildFile ("vb-bass/timbre.vtmb").getFullPathName());
    EXPECT_EQ (requests[0].selection.modelConfiguration["VOCODER_MODEL"].toString(), "");

    // A changed model file of the first voicebank stops its next load before the engine.
    ASSERT_TRUE (fixture.folder.modelFile ("vb-alto/timbre.vtmb").replaceWithText ("not the model"));
    service->selectSingerStyle ("vb-alto", "vb-alto-soft");
    EXPECT_TRUE (engine.takeRequests().empty());
    EXPECT_EQ (processor.getLoadedVoicebankGuid().get(), "vb-bass");

    // Unloading releases the engine's models.
    service->selectSingerStyle ({}, {});
    // The count covers the whole test, so it also shows that neither the switches between styles
    // nor the failed load released anything.
    EXPECT_EQ (engine.releases, 1);
}
