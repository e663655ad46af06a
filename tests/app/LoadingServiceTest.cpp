// The loading service: loads from the catalogue, the state tree, restores that wait for a scan,
// the windowed load task, and the service under many threads.
#include "VoiceBankTestSupport.h"
#include "voicebank/LoadSingerStyleTask.h"
#include "voicebank/VerifyFileHash.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <thread>

using namespace LiravaTest;

namespace
{
/** Holds a scan inside each of its progress reports until released. */
struct ScanHolder final : LoadingProcessor::ActionDelegater
{
    // Both events are held by reference, so they must outlive the holder. The tests also take the
    // holder off the processor before it goes out of scope.
    ScanHolder (juce::WaitableEvent& i, juce::WaitableEvent& r) : inProgress (i), release (r) {}
    void loadSingerStyle (const VoiceBankInfo&, const SingerStyleInfo&) override {}
    void unloadSingerStyle() override {}
    void dataStoreChanged() override {}
    void scanFinished() override {}
    void scanProgress (double) override
    {
        // The signal comes first, so the test knows the scan is inside a report before it acts.
        // The wait gives up after ten seconds, so a test that fails before releasing does not hold
        // the scan thread for good.
        inProgress.signal();
        release.wait (10000);
    }

    juce::WaitableEvent& inProgress;
    juce::WaitableEvent& release;
};

// Gives each test a temporary set of voicebank folders, a client that records what it is told, and
// a service reading with the test keys. No scan runs until a test asks for one, so a test can also
// look at the service before it has a catalogue.
class LoadingServiceTest : public ::testing::Test
{
protected:
    LoadingServiceTest()
    {
        service.getClients().add (&client);
        // With the window off, a windowed load makes the headless task, which the tests below can
        // inspect and which needs no display.
        service.getProcessor().setProgressWindowShown (false);
    }

    // The service holds the client by address. This body runs before the members are destroyed, so
    // the service is already without the client when its own teardown begins.
    ~LoadingServiceTest() override { service.getClients().removeAllInstancesOf (&client); }

    // Writes every voicebank before the single scan, so one catalogue holds them all. A failed
    // scan ends this helper but not the calling test, which goes on to its own checks.
    void writeAndScan (std::initializer_list<VoiceBankSpec> specs)
    {
        for (const auto& spec : specs)
            fixture.write (spec);
        ASSERT_TRUE (scanAndWait (service, client));
    }

    SingerStyleKey selected() const { return service.getSelectedKey(); }

    // Answers false both for a guid the catalogue does not hold and for one marked unavailable, so
    // a false alone does not tell the two apart.
    bool isAvailable (const juce::String& guid)
    {
        auto& processor = service.getProcessor();
        // The lock covers the lookup and the read of the flag, because the scan thread can publish
        // other results meanwhile.
        const std::lock_guard<std::mutex> lock (processor.storeMutex);
        const auto found = processor.scanResults->voiceBankByGuid.find (guid);
        return found != processor.scanResults->voiceBankByGuid.end() && found->second->available;
    }

    // The order of these members matters: the service is built last, after the folders and the
    // client, and is destroyed first.
    VoiceBankFolderFixture fixture;
    RecordingClient client;
    LoadingService service { voiceBankKeys().readerKeys() };
};
} // namespace

TEST_F (LoadingServiceTest, SelectingAStyleGivesTheClientsItsWholeRecord)
{
    auto alto = voiceBank ("Alto", "vb-alto", 1);
    // Alto gets a vocoder model of its own and Bass does not; the last step of this test relies on
    // that difference.
    alto.vocoderModel = ModelFileSpec { "vb-alto/voice.vhnv", sequenceModelBytes (Tvk::Writer::ContainerKind::HNV, 9) };
    writeAndScan ({ alto, voiceBank ("Bass", "vb-bass", 2) });
    EXPECT_EQ (client.scansStarted, 1);
    EXPECT_GT (client.progressCalls, 0);

    service.selectSingerStyle ("vb-alto", "vb-alto-soft");

    const auto loads = client.loads();
    ASSERT_EQ (loads.size(), 1u);
    const auto& s = loads[0];
    const auto root = fixture.folders.voicebanks;
    EXPECT_FALSE (s.isEmpty);
    EXPECT_EQ (s.voiceBankName, "Alto");
    EXPECT_EQ (s.voiceBankIdentifier, "vb-alto_id");
    EXPECT_EQ (s.voiceBankGuid, "vb-alto");
    EXPECT_EQ (s.singerStyleName, "Soft");
    EXPECT_EQ (s.singerStyleGuid, "vb-alto-soft");
    // The index counts from zero in the order of the definition: normal is 0, soft is 1 and power
    // is 2.
    EXPECT_EQ (s.singerStyleIndex, 1);
    EXPECT_EQ (s.timbreModelFile, root.getChildFile ("model/vb-alto/timbre.vtmb"));
    EXPECT_EQ (s.pitchModelFile, root.getChildFile ("model/vb-alto/pitch.vptc"));
    EXPECT_EQ (s.timingModelFile, root.getChildFile ("model/vb-alto/timing.vtim"));
    EXPECT_EQ (s.vocoderModelFile, root.getChildFile ("model/vb-alto/voice.vhnv"));
    EXPECT_EQ (s.timbreGroup, 1);
    EXPECT_EQ (s.pitchGroup, 2);
    EXPECT_EQ (s.timingGroup, 0);
    EXPECT_EQ (s.singerStyleImageFile, root.getChildFile ("image/vb-alto/soft.png"));
    EXPECT_EQ (s.singerStyleMotionFile, root.getChildFile ("motion/vb-alto/soft.vmot"));
    // The record carries the voicebank's other styles as well as the chosen one. Power has timing
    // group 1 where the chosen soft style has 0, so a mix-up of their groups would show.
    ASSERT_EQ (s.singerStyles.size(), 3);
    EXPECT_EQ (s.singerStyles[2].guid, "vb-alto-power");
    EXPECT_EQ (s.singerStyles[2].timingGroup, 1);

    EXPECT_EQ (selected(), (SingerStyleKey { "vb-alto", "vb-alto-soft" }));
    // The saved state must name the same pair as the selection, since a later restore works from
    // these two properties.
    const auto tree = service.getStateTreeCopy();
    EXPECT_EQ (tree.getType(), LoadingService::stateType);
    EXPECT_EQ (tree["vdef_guid"].toString(), "vb-alto");
    EXPECT_EQ (tree["singer_style_guid"].toString(), "vb-alto-soft");

    // A voicebank without its own vocoder leaves the file empty.
    service.selectSingerStyle ("vb-bass", "vb-bass-normal");
    ASSERT_EQ (client.loads().size(), 2u);
    EXPECT_EQ (client.loads()[1].vocoderModelFile, juce::File());
}

TEST_F (LoadingServiceTest, RequestsThatNameNothingLoadableChangeNothing)
{
    writeAndScan ({ voiceBank ("Alto", "vb-alto") });
    service.selectSingerStyle ("vb-alto", "vb-alto-normal");
    ASSERT_EQ (client.loads().size(), 1u);

    // Each pair has one good guid and one wrong or empty one. The third shows that guids are
    // compared with their case, and the last two that a single empty guid is a miss and not a
    // request to unload.
    const SingerStyleKey misses[] = { { "vb-alto", "nope" }, { "nope", "vb-alto-normal" }, { "VB-ALTO", "vb-alto-normal" },
                                      { "vb-alto", "" }, { "", "vb-alto-normal" } };
    for (const auto& key : misses)
        service.selectSingerStyle (key.vdefGuid, key.singerStyleGuid);
    EXPECT_EQ (client.loads().size(), 1u);
    // The selection must stay as well as the load count; otherwise a miss would be saved as the
    // choice.
    EXPECT_EQ (selected(), (SingerStyleKey { "vb-alto", "vb-alto-normal" }));

    // Two empty guids unload.
    service.selectSingerStyle ({}, {});
    const auto loads = client.loads();
    ASSERT_EQ (loads.size(), 2u);
    EXPECT_TRUE (loads[1].isEmpty);
    EXPECT_TRUE (loads[1].voiceBankGuid.isEmpty() && loads[1].singerStyles.isEmpty() && loads[1].timbreModelFile == juce::File());
    EXPECT_EQ (selected(), SingerStyleKey {});
}

TEST_F (LoadingServiceTest, AnotherStyleOfTheChosenVoicebankLoadsWithoutReadingTheDefinition)
{
    const auto definition = fixture.write (voiceBank ("Alto", "vb-alto"));
    ASSERT_TRUE (scanAndWait (service, client));
    service.selectSingerStyle ("vb-alto", "vb-alto-normal");

    // Neither a vanished definition nor a changed model is noticed on this path.
    ASSERT_TRUE (definition.deleteFile());
    // The changed model would fail its hash if the definition were loaded again, so the successful
    // load below proves that the stored record was used.
    ASSERT_TRUE (fixture.folder.modelFile ("vb-alto/timing.vtim").replaceWithText ("changed"));
    service.selectSingerStyle ("vb-alto", "vb-alto-power");

    const auto loads = client.loads();
    ASSERT_EQ (loads.size(), 2u);
    EXPECT_EQ (loads[1].singerStyleGuid, "vb-alto-power");
    EXPECT_EQ (loads[1].singerStyleIndex, 2);
    EXPECT_EQ (selected(), (SingerStyleKey { "vb-alto", "vb-alto-power" }));
}

TEST_F (LoadingServiceTest, AChangedModelFileFailsItsHashAndMarksTheVoicebankUnavailable)
{
    writeAndScan ({ voiceBank ("Alto", "vb-alto", 1), voiceBank ("Bass", "vb-bass", 2) });
    service.selectSingerStyle ("vb-alto", "vb-alto-normal");
    ASSERT_EQ (client.loads().size(), 1u);

    const auto pitch = fixture.folder.modelFile ("vb-bass/pitch.vptc");
    juce::MemoryBlock original;
    ASSERT_TRUE (pitch.loadFileAsData (original));
    auto changed = original;
    // One extra byte is enough to change the hash. The original bytes stay in their own block for
    // the repair further down.
    changed.append (" ", 1);
    ASSERT_TRUE (pitch.replaceWithData (changed.getData(), changed.getSize()));

    const int changesBefore = client.dataStoreChanges;
    service.selectSingerStyle ("vb-bass", "vb-bass-soft");
    EXPECT_EQ (client.loads().size(), 1u) << "nothing loads";
    // The mark belongs to the voicebank whose model failed; the one loaded earlier stays
    // available, and clients hear of a single change.
    EXPECT_FALSE (isAvailable ("vb-bass"));
    EXPECT_TRUE (isAvailable ("vb-alto"));
    EXPECT_EQ (client.dataStoreChanges, changesBefore + 1);
    // The definition itself was readable, so the choice moves to vb-bass although its model fails.
    // With an unreadable definition the choice stays where it was, as the next but one test shows.
    EXPECT_EQ (selected(), (SingerStyleKey { "vb-bass", "vb-bass-soft" })) << "the choice is kept for the next session";
    service.getProcessor().markVoiceBankUnavailable ("vb-unknown");
    EXPECT_EQ (client.dataStoreChanges, changesBefore + 1) << "an unknown guid notifies nobody";

    // The definition itself says why.
    juce::String text;
    // The definition's file is named after the identifier, vb-bass_id, and not after the guid. Its
    // text has to be read with the reader keys before loadDefinition can take it.
    ASSERT_TRUE (VdefFormat::readDefinition (fixture.folder.definitionFolder().getChildFile ("vb-bass_id.vdef"), text,
                                             voiceBankKeys().readerKeys()).wasOk());
    EXPECT_EQ (service.loadDefinition (text).getErrorMessage(), "File hash is invalid.");

    // Repaired, it stays ignored until a scan publishes fresh records.
    ASSERT_TRUE (pitch.replaceWithData (original.getData(), original.getSize()));
    // The unavailable mark decides before the files are looked at again, so the repaired model
    // neither loads nor causes another change notice.
    service.selectSingerStyle ("vb-bass", "vb-bass-power");
    EXPECT_EQ (client.loads().size(), 1u);
    EXPECT_EQ (client.dataStoreChanges, changesBefore + 1);

    ASSERT_TRUE (scanAndWait (service, client));
    service.selectSingerStyle ("vb-bass", "vb-bass-power");
    ASSERT_EQ (client.loads().size(), 2u);
    EXPECT_EQ (client.loads()[1].singerStyleGuid, "vb-bass-power");
}

TEST_F (LoadingServiceTest, AnUnreadableDefinitionKeepsThePreviousChoice)
{
    // Written ahead of writeAndScan so that the same scan finds both voicebanks; the returned file
    // is needed to spoil the definition afterwards.
    const auto bass = fixture.write (voiceBank ("Bass", "vb-bass"));
    writeAndScan ({ voiceBank ("Alto", "vb-alto") });
    service.selectSingerStyle ("vb-alto", "vb-alto-normal");

    // The catalogue still lists vb-bass from the scan, so the fault comes to light when the style
    // is selected.
    ASSERT_TRUE (bass.replaceWithText ("VDEF but not really"));
    service.selectSingerStyle ("vb-bass", "vb-bass-normal");
    EXPECT_EQ (client.loads().size(), 1u);
    EXPECT_FALSE (isAvailable ("vb-bass"));
    // A choice is stored after its definition has been read, so the failed selection leaves the
    // pair that was loaded before.
    EXPECT_EQ (selected(), (SingerStyleKey { "vb-alto", "vb-alto-normal" }));
}

TEST_F (LoadingServiceTest, LoadDefinitionChecksTheTextAndLoadsOnlyTheChosenStyle)
{
    // Puts the model files on disk for the document built next. No scan follows, because
    // loadDefinition works from the text and the selection tree.
    fixture.write (voiceBank ("Alto", "vb-alto"));
    const auto document = fixture.folder.makeDocument (voiceBank ("Alto", "vb-alto"));
    const auto text = juce::JSON::toString (document);

    // Three hundred arrays are opened and none is closed; the text must come back as an ordinary
    // error like the other bad ones.
    juce::String deep;
    for (int i = 0; i < 300; ++i)
        deep << "[";

    // An empty error stands for success, and loads is the number of new loads the case should add.
    struct Case { const char* name; juce::String text; SingerStyleKey chosen; const char* error; int loads; };
    const Case cases[] = {
        { "not json", "{ nope", { "vb-alto", "vb-alto-normal" }, "Invalid json document.", 0 },
        { "an array", "[1, 2]", { "vb-alto", "vb-alto-normal" }, "Invalid json document.", 0 },
        { "nested too deeply", deep, { "vb-alto", "vb-alto-normal" }, "Invalid json document.", 0 },
        { "another voicebank is chosen", text, { "vb-other", "vb-alto-normal" }, "", 0 },
        { "the style is not in it", text, { "vb-alto", "vb-alto-gone" }, "", 0 },
        { "the chosen style", text, { "vb-alto", "vb-alto-power" }, "", 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The choice is set straight in the tree, because selectSingerStyle would look in the
        // catalogue and could load by itself. Here loadDefinition alone can cause a load.
        service.getSelectionTree().setProperty (LoadingService::vdefGuid, c.chosen.vdefGuid, nullptr);
        service.getSelectionTree().setProperty (LoadingService::singerStyleGuid, c.chosen.singerStyleGuid, nullptr);
        const auto before = client.loads().size();
        // A text that does not match the choice is no error: the result is ok with an empty
        // message, and nothing is loaded.
        EXPECT_EQ (service.loadDefinition (c.text).getErrorMessage(), juce::String (c.error));
        EXPECT_EQ (client.loads().size() - before, (size_t) c.loads);
    }

    // A model entry that is not an object leaves its file empty and is not checked.
    auto* object = document.getDynamicObject();
    // The edits go into the shared object behind document, while text was made from it earlier and
    // keeps its content. The choice is still vb-alto-power from the last case.
    object->setProperty ("pitch_model", "not an object");
    object->removeProperty ("vocoder_model");
    auto* styles = object->getProperty ("singer_styles").getArray();
    // Power now sits at place 3 of the array, but the number ahead of it is passed over, so its
    // index is still 2 and the record still has 3 styles.
    styles->insert (0, 42);  // skipped, and not counted
    const auto before = client.loads().size();
    EXPECT_TRUE (service.loadDefinition (juce::JSON::toString (document)).wasOk());
    const auto loads = client.loads();
    ASSERT_EQ (loads.size(), before + 1);
    EXPECT_EQ (loads.back().pitchModelFile, juce::File());
    EXPECT_EQ (loads.back().singerStyleIndex, 2);
    EXPECT_EQ (loads.back().singerStyles.size(), 3);
}

TEST_F (LoadingServiceTest, TwoVoicebanksWithOneGuidLoadTheLaterInDisplayOrder)
{
    auto first = voiceBank ("A first", "vb-twin", 1);
    auto second = voiceBank ("B second", "vb-twin", 2);
    // An identifier and model paths of its own keep the second voicebank from overwriting the
    // files of the first. What they share is the guid.
    second.identifier = "twin_b";
    second.timbreModel.path = "twin-b/timbre.vtmb";
    second.pitchModel.path = "twin-b/pitch.vptc";
    second.timingModel.path = "twin-b/timing.vtim";
    writeAndScan ({ first, second });

    service.selectSingerStyle ("vb-twin", "vb-twin-normal");
    ASSERT_EQ (client.loads().size(), 1u);
    // The catalogue keeps one record for each guid. "A first" sorts ahead of "B second", so the
    // second one takes its place.
    EXPECT_EQ (client.loads()[0].voiceBankName, "B second");
    EXPECT_EQ (client.loads()[0].timbreModelFile, fixture.folder.modelFile ("twin-b/timbre.vtmb"));
}

TEST_F (LoadingServiceTest, ARestoreBeforeTheFirstScanWaitsAndTheNewestIsAppliedAfterIt)
{
    fixture.write (voiceBank ("Alto", "vb-alto"));

    // There is no catalogue yet, so neither restore can be applied. The place for a waiting
    // selection holds one pair, and the second call replaces the first.
    restore (service, "vb-alto", "vb-alto-normal");
    restore (service, "vb-alto", "vb-alto-soft");
    EXPECT_TRUE (client.loads().empty());
    EXPECT_EQ (service.getParkedSelection(), (SingerStyleKey { "vb-alto", "vb-alto-soft" }));

    ASSERT_TRUE (scanAndWait (service, client));
    EXPECT_FALSE (service.hasParkedSelection());
    const auto loads = client.loads();
    // One load and not two: the replaced soft-for-normal choice is never played back, so clients
    // do not see a style that was already out of date.
    ASSERT_EQ (loads.size(), 1u);
    EXPECT_EQ (loads[0].singerStyleGuid, "vb-alto-soft");
    EXPECT_FALSE (client.loadThreads()[0]) << "applied on the scan thread";

    // Once a catalogue is there a restore applies at once, on the calling thread.
    restore (service, "vb-alto", "vb-alto-power");
    ASSERT_EQ (client.loads().size(), 2u);
    EXPECT_EQ (client.loads()[1].singerStyleGuid, "vb-alto-power");

    // Empty guids unload.
    restore (service, "", "");
    ASSERT_EQ (client.loads().size(), 3u);
    EXPECT_TRUE (client.loads()[2].isEmpty);
}

TEST_F (LoadingServiceTest, StateThatIsNotATreeIsIgnored)
{
    // In turn: nothing, text without markup, bytes that are not UTF-8, tags that do not match, and
    // an attribute whose quote is never closed.
    const char* texts[] = { "", "plain text", "\xff\xfe", "<a><b></a>", "<LoadingStateCache vdef_guid=\"a></LoadingStateCache>" };
    for (const auto* text : texts)
    {
        service.setStateInformation (text, (int) std::strlen (text));
        EXPECT_FALSE (service.hasParkedSelection()) << text;
    }
    // The size claims ten bytes behind a null pointer, so the pointer has to be checked before
    // anything is read.
    service.setStateInformation (nullptr, 10);
    EXPECT_FALSE (service.hasParkedSelection());

    // The element's name is not checked; missing attributes read as empty.
    const char* other = "<Anything vdef_guid=\"v\"/>";
    service.setStateInformation (other, (int) std::strlen (other));
    // No scan has run in this test, so an accepted state shows up as a parked selection. That
    // makes it visible that this text got through and the ones above did not.
    EXPECT_EQ (service.getParkedSelection(), (SingerStyleKey { "v", "" }));
}

TEST_F (LoadingServiceTest, ARestoreArrivingWhileAnotherRunsIsAppliedAfterIt)
{
    writeAndScan ({ voiceBank ("Alto", "vb-alto"), voiceBank ("Bass", "vb-bass", 2) });

    // The first restore is held inside the client on its own thread.
    juce::WaitableEvent inside, release { true };
    // Just the first load is held; exchange clears the flag in one step. The second load has to
    // pass, as it comes from the restore that waited.
    std::atomic<bool> holdFirst { true };
    client.onLoaded = [&] (const LoadedSingerStyle&)
    {
        if (holdFirst.exchange (false))
        {
            inside.signal();
            release.wait (10000);
        }
    };

    // A restore is applied on the thread that calls it, so holding it here would block the test
    // itself. It therefore needs a thread of its own.
    std::thread first ([&] { restore (service, "vb-alto", "vb-alto-normal"); });
    ASSERT_TRUE (inside.wait (10000));

    // Busy: this one waits for the running one rather than being lost or overtaking it.
    restore (service, "vb-bass", "vb-bass-soft");
    // The call has returned with its pair parked, while the first restore is still inside the
    // client.
    EXPECT_EQ (service.getParkedSelection(), (SingerStyleKey { "vb-bass", "vb-bass-soft" }));

    release.signal();
    // The thread that was busy also applies the parked restore before it returns, so after the
    // join both loads are recorded and no further wait is needed.
    first.join();

    const auto loads = client.loads();
    ASSERT_EQ (loads.size(), 2u);
    EXPECT_EQ (loads[0].voiceBankGuid, "vb-alto");
    EXPECT_EQ (loads[1].singerStyleGuid, "vb-bass-soft");
    EXPECT_EQ (selected(), (SingerStyleKey { "vb-bass", "vb-bass-soft" }));
    EXPECT_FALSE (service.hasParkedSelection());
}

TEST_F (LoadingServiceTest, ARestoreDuringALaterScanWaitsForThatScan)
{
    writeAndScan ({ voiceBank ("Alto", "vb-alto") });

    // Hold the next scan inside its progress report.
    juce::WaitableEvent inProgress, release { true };
    ScanHolder holder (inProgress, release);
    // Added after the first scan, so that scan ran freely and only the next one is held. A
    // catalogue already exists, and the restore below waits for the running scan and not for want
    // of one.
    service.getProcessor().addDelegater (&holder);

    fixture.write (voiceBank ("Bass", "vb-bass", 2));
    const int finishedBefore = client.scansFinished;
    service.startScanVoiceBank();
    // Going on earlier could let the second start or the restore arrive before the scan is under
    // way.
    ASSERT_TRUE (inProgress.wait (10000));

    // A second scan is refused and tells nobody.
    const int startedBefore = client.scansStarted;
    service.startScanVoiceBank();
    EXPECT_EQ (client.scansStarted, startedBefore);

    restore (service, "vb-bass", "vb-bass-normal");
    EXPECT_TRUE (client.loads().empty()) << "the voicebank it names is still being scanned";
    release.signal();

    // By the time the client hears that the scan is over, the parked restore has been applied, so
    // the loads can be counted at once.
    ASSERT_TRUE (runPostedTasksUntil ([&] { return client.scansFinished > finishedBefore; }));
    service.getProcessor().removeDelegater (&holder);
    const auto loads = client.loads();
    ASSERT_EQ (loads.size(), 1u);
    EXPECT_EQ (loads[0].voiceBankGuid, "vb-bass");
}

TEST_F (LoadingServiceTest, ManyThreadsRestoringSelectingAndSavingAgreeOnTheLastChoice)
{
    writeAndScan ({ voiceBank ("Alto", "vb-alto", 1), voiceBank ("Bass", "vb-bass", 2) });

    const SingerStyleKey keys[] = { { "vb-alto", "vb-alto-normal" }, { "vb-alto", "vb-alto-soft" },
                                    { "vb-bass", "vb-bass-power" }, { "vb-bass", "vb-bass-normal" } };
    std::atomic<bool> stop { false };
    std::vector<std::thread> threads;

    for (int t = 0; t < 3; ++t)
        threads.emplace_back ([&, t]
        {
            for (int i = 0; i < 40; ++i)
            {
                // Thread 0 starts with key 0 and restores it, then selects key 1; thread 1 starts
                // by selecting key 1. As 4 is even, keys 0 and 2 always go through restore, and
                // keys 1 and 3 through selectSingerStyle.
                const auto& key = keys[(size_t) (i + t) % 4];
                if ((i + t) % 2 == 0)
                    restore (service, key.vdefGuid, key.singerStyleGuid);
                else
                    service.selectSingerStyle (key.vdefGuid, key.singerStyleGuid);
            }
        });

    threads.emplace_back ([&]
    {
        // Reads the tree and the parked pair while other threads write them. A copy must have its
        // guid property at every moment, so a tree that is emptied and refilled would be caught.
        while (! stop)
        {
            const auto copy = service.getSelectionTree().createCopy();
            EXPECT_TRUE (copy.hasProperty (LoadingService::vdefGuid));
            juce::ignoreUnused (service.getParkedSelection());
        }
    });

    // Rescans on the message thread meanwhile; restores that meet a scan wait for its end.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (scanAndWait (service, client));

    // The three writers end by themselves, but the reader loops until stop is set. It is the last
    // in the vector and is joined after that.
    for (size_t i = 0; i < 3; ++i)
        threads[i].join();
    stop = true;
    threads.back().join();

    // A restore that met a scan may still be waiting. It has to be applied first, or it could land
    // after the final choice and replace it.
    ASSERT_TRUE (runPostedTasksUntil ([&] { return ! service.hasParkedSelection(); }));
    restore (service, "vb-bass", "vb-bass-soft");
    ASSERT_TRUE (runPostedTasksUntil ([&] { return ! service.hasParkedSelection(); }));
    EXPECT_EQ (selected(), (SingerStyleKey { "vb-bass", "vb-bass-soft" }));
    EXPECT_EQ (client.loads().back().singerStyleGuid, "vb-bass-soft");
}

//==============================================================================
namespace
{
// Records how a load or scan ended. The callback keeps a pointer to this object, so it must
// outlive the operation that may call it.
struct Completion
{
    std::atomic<int> calls { 0 };
    std::atomic<bool> cancelled { false }, failed { false };

    LoadingProcessor::Completion callback()
    {
        return [this] (bool c, bool f)
        {
            cancelled = c;
            failed = f;
            // Counted after both flags are stored, so a test that sees calls above zero can read
            // the flags of that call.
            ++calls;
        };
    }
};

// Returns null when there is no task and also when the task is of another kind, such as the
// progress window. The processor keeps ownership.
LoadSingerStyleTask* headlessTask (LoadingProcessor& processor)
{
    return dynamic_cast<LoadSingerStyleTask*> (processor.loadTask.get());
}
} // namespace

TEST_F (LoadingServiceTest, AWindowedLoadRunsOnItsThreadAndReportsItsEnd)
{
    writeAndScan ({ voiceBank ("Alto", "vb-alto") });
    auto& processor = service.getProcessor();

    struct Case { const char* name; SingerStyleKey key; bool failed; size_t loads; };
    const Case cases[] = {
        { "found", { "vb-alto", "vb-alto-soft" }, false, 1 },
        { "not found", { "vb-alto", "missing" }, true, 0 },
        { "empty guids do not unload here", {}, true, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = client.loads().size();
        Completion done;
        processor.loadSingerStyle (c.key, true, done.callback());
        ASSERT_NE (headlessTask (processor), nullptr);
        ASSERT_TRUE (runPostedTasksUntil ([&] { return done.calls > 0; }));
        // One more round of posted tasks gives a second, unwanted completion the chance to arrive
        // before the count is checked.
        runPostedTasks();
        EXPECT_EQ (done.calls, 1);
        EXPECT_FALSE (done.cancelled);
        EXPECT_EQ (done.failed.load(), c.failed);
        EXPECT_EQ (client.loads().size() - before, c.loads);
        EXPECT_EQ (headlessTask (processor)->getStatusMessage(), "Loading Singer Style...");
        // The finished task is still held by the processor and can be asked. Progress reaches 1.0
        // when a style was loaded and stays at 0.0 when the load failed.
        EXPECT_DOUBLE_EQ (headlessTask (processor)->getProgress(), c.loads == 1 ? 1.0 : 0.0);
    }

    // The last recorded load is that of the first case, since the other two load nothing.
    EXPECT_FALSE (client.loadThreads().back()) << "the load ran on the task's thread";
}

TEST_F (LoadingServiceTest, ACancelledLoadWaitsForTheRunningCallAndReportsTheCancel)
{
    writeAndScan ({ voiceBank ("Alto", "vb-alto") });
    auto& processor = service.getProcessor();

    juce::WaitableEvent inside, release { true };
    client.onLoaded = [&] (const LoadedSingerStyle&)
    {
        inside.signal();
        release.wait (10000);
    };

    Completion done, second;
    processor.loadSingerStyle ({ "vb-alto", "vb-alto-soft" }, true, done.callback());
    ASSERT_TRUE (inside.wait (10000));
    // Kept to show that the second press leaves the same task in place instead of making a new
    // one.
    auto* task = headlessTask (processor);

    // A second press while the first runs is ignored, its completion unheard.
    processor.loadSingerStyle ({ "vb-alto", "vb-alto-normal" }, true, second.callback());
    EXPECT_EQ (headlessTask (processor), task);

    // Cancelling does not break into the client's call. The posted tasks are run before the
    // release, so a completion sent too early would be counted here.
    task->cancel();
    runPostedTasks();
    EXPECT_EQ (done.calls, 0) << "still inside the client";
    release.signal();

    ASSERT_TRUE (runPostedTasksUntil ([&] { return done.calls > 0; }));
    // The cancel outranks the result: the style was loaded, yet the end is reported as cancelled
    // and not as failed.
    EXPECT_TRUE (done.cancelled);
    EXPECT_FALSE (done.failed);
    EXPECT_EQ (second.calls, 0);
    EXPECT_EQ (client.loads().size(), 1u) << "the style was loaded all the same";
    EXPECT_DOUBLE_EQ (task->getProgress(), 0.0) << "the final progress is skipped";
    // The function refers to events that are local to this test, while the client belongs to the
    // fixture and lives longer.
    client.onLoaded = nullptr;
}

TEST_F (LoadingServiceTest, AWindowedLoadStartedDuringAScanTakesTheCompletionSlot)
{
    writeAndScan ({ voiceBank ("Alto", "vb-alto") });
    auto& processor = service.getProcessor();

    juce::WaitableEvent inProgress, release { true };
    ScanHolder holder (inProgress, release);
    processor.addDelegater (&holder);

    Completion scan, load;
    // The scan is started on the processor, because a completion of its own can be passed there.
    ASSERT_TRUE (processor.startScan (scan.callback()));
    ASSERT_TRUE (inProgress.wait (10000));
    processor.loadSingerStyle ({ "vb-alto", "vb-alto-normal" }, true, load.callback());
    // The load ends while the scan is still held, which shows that a windowed load does not wait
    // for a running scan as a restore does.
    ASSERT_TRUE (runPostedTasksUntil ([&] { return load.calls > 0; }));
    release.signal();
    // The scan's completion will not come, so its end has to be read from the isScanning flag.
    ASSERT_TRUE (runPostedTasksUntil ([&] { return ! processor.isScanning; }));
    processor.removeDelegater (&holder);

    EXPECT_EQ (scan.calls, 0) << "the load took the slot";
    EXPECT_EQ (load.calls, 1);
    EXPECT_FALSE (load.failed);
}

TEST_F (LoadingServiceTest, TheProgressWindowShowsAndReportsLikeTheHeadlessTask)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no display";

    writeAndScan ({ voiceBank ("Alto", "vb-alto") });
    auto& processor = service.getProcessor();
    // Turns the window back on, which the fixture had switched off.
    processor.setProgressWindowShown (true);

    Completion done;
    processor.loadSingerStyle ({ "vb-alto", "vb-alto-power" }, true, done.callback());
    ASSERT_NE (processor.loadTask, nullptr);
    // There is a task but the cast gives null, so it is the window and not the headless task.
    EXPECT_EQ (headlessTask (processor), nullptr);
    ASSERT_TRUE (runPostedTasksUntil ([&] { return done.calls > 0; }));
    EXPECT_FALSE (done.cancelled);
    EXPECT_FALSE (done.failed);
    ASSERT_EQ (client.loads().size(), 1u);
    EXPECT_EQ (client.loads()[0].singerStyleGuid, "vb-alto-power");
}
