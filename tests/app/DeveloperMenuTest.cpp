// The "Debug" menu on a real processor: its rows through JUCE's menu iterator and every action,
// with the demo voicebank where an action needs a voice.
#include <gtest/gtest.h>

#include <cmath>

#include "devtools/DebugTools.h"
#include "devtools/SequenceStoragePreviewer.h"
#include "devtools/TransportEmulator.h"
#include "engine/SynthRTEngine.h"
#include "plugin/DeveloperTestSequence.h"
#include "plugin/PluginProcessor.h"
#include "tests/app/DemoVoiceHostSupport.h"
#include "tests/app/MenuTestSupport.h"
#include "tests/app/ScreenTestSupport.h"
#include "tools/testsupport/RealtimeGuard.h"
#include "voicebank/LoadingService.h"
#include "devtools/LoadingEditor.h"

using LiravaTest::MenuRow;
using LiravaTest::chooseMenuItem;
using Zel::VoiceBank::Writer::DemoVoiceBank;

namespace
{
/** What the standalone player reports: seconds since it started, never playing. */
struct PlayerPlayHead final : juce::AudioPlayHead
{
    // Fills in the time and nothing else. The playing flag keeps its default, false, and tempo and
    // beat position stay unset, so a voice that sounds in these tests has been started by the
    // emulator.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSeconds (seconds);
        return info;
    }
    // Moved on by render after each block, so consecutive calls see one continuous clock.
    double seconds = 100.0;
};

// One processor per test on its own demo session. Tests choose menu rows as a user would, then
// look at the processor's state or at the level render returns. SetUp does not prepare for audio;
// a test that measures sound calls prepare itself.
struct DeveloperMenuTest : ::testing::Test
{
    void SetUp() override
    {
        processor = std::make_unique<AudioPluginAudioProcessor>();
        processor->setPlayHead (&playHead);
        processor->setHostSupported (true);
    }

    // Uses the processor without a null check, so a test that destroys it has to put another in
    // its place.
    void TearDown() override
    {
        // Detach, destroy, then run what is still posted, so leftover tasks of this processor run
        // inside this test and not in the next one.
        processor->setPlayHead (nullptr);
        processor.reset();
        LiravaTest::runPostedTasks();
        // Every block rendered, the emulator's switches and the voice's adoption included.
        EXPECT_TRUE (blockCounts.isClean()) << blockCounts;
    }

    // Runs posted tasks while it waits, as the loading needs the message thread for some of its
    // steps. False means the time ran out, so callers assert on it.
    bool waitForDemoStyle()
    {
        return LiravaTest::runPostedTasksUntil (
            [&] { return processor->getLoadedSingerStyleGuid().get() == DemoVoiceBank::singingStyleGuid; }, 20000);
    }

    void prepare()
    {
        // No input and a stereo output. The rate and block size are stored separately because
        // prepareToPlay is the processor's own override, and JUCE's getSampleRate reads the stored
        // values.
        processor->setBusesLayout ({ {}, { juce::AudioChannelSet::stereo() } });
        processor->setRateAndBufferSizeDetails (rate, 512);
        processor->prepareToPlay (rate, 512);
    }

    /** RMS of the last part of seconds of output, the player's clock running on. */
    float render (double seconds, double measureFrom)
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        double sum = 0.0;
        int counted = 0;
        // Whole blocks are rendered, so the last may run past the end. render (2.0, 1.2) has a
        // total of 96000 samples and renders 188 blocks; measuring starts with the first block at
        // or after sample 57600, the one at 57856, and covers 75 blocks.
        const int total = (int) (seconds * rate);
        for (int done = 0; done < total; done += 512)
        {
            block.clear();
            // Counts are added up over every render of a test and judged once, in TearDown.
            blockCounts += LiravaTest::countRealtimeViolations ([&] { processor->processBlock (block, midi); });
            midi.clear();
            if (done >= (int) (measureFrom * rate))
            {
                // The level comes from the left channel alone.
                for (int i = 0; i < 512; ++i, ++counted)
                    sum += (double) block.getSample (0, i) * block.getSample (0, i);
            }
            // After the block, so the next one sees a clock 512 / 48000 s, about 10.7 ms, later.
            playHead.seconds += 512.0 / rate;
        }
        // With nothing measured the result is 0, not a division by zero. render (0.05, 1.0) relies
        // on this: it runs 5 blocks just to move the engine on.
        return counted > 0 ? (float) std::sqrt (sum / counted) : 0.0f;
    }

    // Built anew for each choice, so a row is chosen from a menu of the emulator's present state.
    juce::PopupMenu transportMenu() { return processor->getTransportEmulator().createMenu(); }

    static constexpr double rate = 48000.0;
    LiravaTest::ScopedScreenLock screen; // the actions open windows on the shared screen
    // The members above the processor outlive it, as members are destroyed in reverse order. Keep
    // the session and the play head in front of it.
    DemoVoiceHost::Session session;
    PlayerPlayHead playHead;
    std::unique_ptr<AudioPluginAudioProcessor> processor;
    LiravaTest::RealtimeCounts blockCounts;
};
} // namespace

TEST_F (DeveloperMenuTest, RowsInOrderEveryItemEnabledNoneTicked)
{
    // A leading "> " stands for a row with a submenu and "-" for a separator. The submenu's own
    // rows are compared further down, against the menu the debug tools make.
    const std::vector<MenuRow> rows {
        { "> Debug Tools" }, { "-" },
        { "Send Null Render Resource Request" }, { "Show SynthRTEngine Profiler" }, { "-" },
        { "Voice Bank Loading Tool" }, { "Scan Voicebanks" }, { "-" },
        { "Show Sequence Storage Previewer" }, { "Load Internal Test Sequence" }, { "Load Internal Test Sequence [Blank Phonemes]" },
    };
    const auto menu = processor->createDeveloperMenu();
    EXPECT_EQ (LiravaTest::menuRows (menu), rows);
    EXPECT_EQ (LiravaTest::menuRows (processor->createDeveloperMenu()), rows) << "the same at every opening";
    EXPECT_EQ (LiravaTest::menuRows (LiravaTest::subMenuOf (menu, "Debug Tools")),
               LiravaTest::menuRows (processor->getDebugTools()->createMenu()));
    // The iterator stays on the top level, as it is not asked to search submenus.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        if (! it.getItem().isSeparator)
        {
            // A row with neither a submenu nor an action would look fine and do nothing when
            // chosen.
            EXPECT_TRUE (it.getItem().subMenu != nullptr || it.getItem().action != nullptr) << it.getItem().text;
        }
    }
}

TEST_F (DeveloperMenuTest, TheTestSequenceSingsThroughTheTransportEmulator)
{
    // Assertions, as without the demo voice the silence checked below would prove nothing.
    ASSERT_TRUE (DemoVoiceHost::buildReadsDemoDefinitions());
    ASSERT_TRUE (session.accepted);
    ASSERT_TRUE (waitForDemoStyle());
    // Comes before the sequence is loaded: preparing stores the host's notes again, here none, and
    // would replace the test sequence.
    prepare();

    chooseMenuItem (processor->createDeveloperMenu(), "Load Internal Test Sequence");
    const auto stored = processor->getSequenceStorage()->snapshot();
    EXPECT_EQ (stored.sequence.fileName, Zel::lrva::developerTestSequenceName);
    EXPECT_EQ (stored.sequence.filePath, Zel::lrva::developerTestSequenceName);
    ASSERT_FALSE (stored.sequence.notes.empty());
    EXPECT_GT (stored.sequence.notes[1].phonemeCount, 0) << "with the sequence's own phonemes";

    // The player never plays: the voice keeps quiet until the emulator plays.
    chooseMenuItem (transportMenu(), "Active");
    // Rewinds the emulator for each run, so the same first two seconds are judged every time, and
    // the level is taken from 1.2 s on.
    const auto emulatedRun = [&]
    {
        chooseMenuItem (transportMenu(), "Reset position to zero");
        return render (2.0, 1.2);
    };
    // Blocks adopt the resource once the pool has built it.
    ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { render (0.05, 1.0); return processor->getEngine().audioResourceHasFrames(); }, 30000));
    // The audio has been built by now, so this silence comes from the stopped transport and not
    // from a missing resource. The limit of 1.0e-4 is -80 dB below full scale.
    EXPECT_LT (emulatedRun(), 1.0e-4f) << "active, not playing";

    chooseMenuItem (transportMenu(), "Playing");
    float level = 0.0f;
    // Repeats the whole run until the voice is heard, and keeps the last level for the failure
    // message.
    EXPECT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return (level = emulatedRun()) > 0.005f; }, 30000)) << level;

    // Off again: the player's own flags come back, and they say stopped.
    chooseMenuItem (transportMenu(), "Active");
    // The first half second is rendered and its level ignored, so sound still dying away is not
    // counted; the next call measures its second half.
    render (0.5, 0.0);
    EXPECT_LT (render (1.0, 0.5), 1.0e-4f);
}

TEST_F (DeveloperMenuTest, BlankPhonemesFillFromTheDefaultLyricAndTheNullRequestEmptiesTheVoice)
{
    // Needs neither prepare nor a loaded voice: the filling shows in the stored sequence itself.
    chooseMenuItem (processor->createDeveloperMenu(), "Load Internal Test Sequence [Blank Phonemes]");
    const auto stored = processor->getSequenceStorage()->snapshot();
    ASSERT_FALSE (stored.sequence.notes.empty());
    // The loaded sequence keeps its count of 0. The filled phoneme is found in workingSequence, so
    // the two copies must be told apart.
    EXPECT_EQ (stored.sequence.notes[1].phonemeCount, 0);
    const auto* filled = stored.workingSequence.notes[1].phonemes[0];
    // The length is limited to 8 bytes, so a phoneme without a closing zero is not read beyond
    // them.
    EXPECT_EQ (juce::String::fromUTF8 (filled, (int) ::strnlen (filled, 8)), "aa") << "the default lyric \"Ahh\"";

    auto& engine = processor->getEngine();
    // The lock is held just for the count and let go when the lambda returns, so the menu action
    // below does not run under it.
    const auto jobsBefore = [&] { const std::lock_guard<std::recursive_timed_mutex> g (engine.getLock()); return engine.getSubmittedJobNames().size(); }();
    const auto selection = processor->getSelectedSingerStyleGuid().toString();
    chooseMenuItem (processor->createDeveloperMenu(), "Send Null Render Resource Request");
    {
        const std::lock_guard<std::recursive_timed_mutex> g (engine.getLock());
        // Exactly one job more: the request reaches the engine once, and within the menu action
        // itself.
        EXPECT_EQ (engine.getSubmittedJobNames().size(), jobsBefore + 1);
    }
    // The request concerns the engine alone; the chosen style and the stored sequence stay.
    EXPECT_EQ (processor->getSelectedSingerStyleGuid().toString(), selection);
    EXPECT_EQ (processor->getSequenceStorage()->snapshot().sequence.fileName, Zel::lrva::developerTestSequenceName);

    // The profiler item opens nothing and changes nothing.
    const auto windows = juce::TopLevelWindow::getNumTopLevelWindows();
    chooseMenuItem (processor->createDeveloperMenu(), "Show SynthRTEngine Profiler");
    // A window opened by a posted call would be there after this, so it cannot slip past the
    // count.
    LiravaTest::runPostedTasks();
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), windows);
}

TEST_F (DeveloperMenuTest, ScanVoicebanksFindsWhatWasAddedSince)
{
    // Lets the first scan finish, so the count below is not taken halfway through it.
    LiravaTest::runPostedTasksUntil ([&] { return processor->getLoadingService()->getProcessor().isScanned.load(); });
    const auto catalogued = [&]
    {
        // The scan results are read under the store's mutex, as a scan may be replacing them at
        // that moment.
        auto& store = processor->getLoadingService()->getProcessor();
        const std::lock_guard<std::mutex> lock (store.storeMutex);
        return store.scanResults->voiceBanks.size();
    };
    const auto before = catalogued();

    // Starts from the demo voice and changes guid, identifier and name, so the folder gains a
    // second voicebank and not a copy of the first.
    auto spec = DemoVoiceBank::spec();
    spec.guid = "another-guid";
    spec.identifier = "another_voice";
    spec.name = "Another Voice";
    Zel::VoiceBank::Writer::VoiceBankFolderWriter (session.folders.voicebanks, { DemoVoiceBank::keyPair() }).writeVoiceBank (spec);

    const auto scans = processor->getLoadingService()->getNumScansRequested();
    chooseMenuItem (processor->createDeveloperMenu(), "Scan Voicebanks");
    // Checked straight after the choice: the row has to request the scan itself, once.
    EXPECT_EQ (processor->getLoadingService()->getNumScansRequested(), scans + 1);
    // Other builds stop at the request, as they would not catalogue the demo format.
    if (DemoVoiceHost::buildReadsDemoDefinitions())
    {
        EXPECT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return catalogued() == before + 1; }));
    }
}

TEST_F (DeveloperMenuTest, TheLoadingToolOpensOneWindowAroundTheSameEditor)
{
    auto& tool = processor->getLoadingTool();
    chooseMenuItem (processor->createDeveloperMenu(), "Voice Bank Loading Tool");
    // Turns null when the window is deleted, which lets the test tell a hidden window from a
    // destroyed one.
    juce::Component::SafePointer<juce::DocumentWindow> first (tool.getWindow());
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getName(), "Voice Bank Loading");
    EXPECT_TRUE (first->isVisible());
    EXPECT_FALSE (first->isResizable());
    // The editor belongs to the tool and is merely shown in the window, so it survives when the
    // window is replaced.
    EXPECT_EQ (first->getContentComponent(), &tool.getEditor());
    EXPECT_EQ (tool.getEditor().getWidth(), 900);
    EXPECT_EQ (tool.getEditor().getHeight(), 600);
    EXPECT_EQ (tool.getWindow()->service, processor->getLoadingService().get());

    // What a click on the close button calls. It hides the window and must not delete it.
    first->closeButtonPressed();
    EXPECT_FALSE (first->isVisible());
    ASSERT_NE (first, nullptr);

    // A second choice destroys the old window and puts the same editor into a new one, so a
    // pointer to the window must not be kept across choices.
    chooseMenuItem (processor->createDeveloperMenu(), "Voice Bank Loading Tool");
    EXPECT_EQ (first, nullptr) << "the earlier window went";
    ASSERT_NE (tool.getWindow(), nullptr);
    EXPECT_EQ (tool.getWindow()->getContentComponent(), &tool.getEditor());
}

TEST_F (DeveloperMenuTest, EachPreviewerChoiceShowsAFreshWindowThatFollowsTheStorage)
{
    chooseMenuItem (processor->createDeveloperMenu(), "Show Sequence Storage Previewer");
    // The test shares ownership through this pointer, so the window stays alive for as long as it
    // is held.
    auto window = processor->getSequenceStoragePreviewerWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Sequence Storage Previewer");
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (window->getPreviewer().getWidth(), 800);
    const auto stampBefore = window->getPreviewer().getTimestamp();

    window->closeButtonPressed();
    // Lets the clock move on, or two updates within one tick could carry the same timestamp.
    juce::Thread::sleep (5);
    chooseMenuItem (processor->createDeveloperMenu(), "Load Internal Test Sequence");
    // The storage's change reaches the previewer through posted tasks.
    LiravaTest::runPostedTasks();
    EXPECT_EQ (window->getPreviewer().getFileName(), Zel::lrva::developerTestSequenceName) << "hidden, it still follows";
    EXPECT_NE (window->getPreviewer().getTimestamp(), stampBefore);
    EXPECT_GT (window->getPreviewer().getTable().getNumRows(), 100);

    // The weak pointer is taken first, then the test gives up its share. While that share was
    // held, the old window could not be destroyed by the next choice.
    juce::Component::SafePointer<juce::Component> old (window.get());
    window.reset();
    chooseMenuItem (processor->createDeveloperMenu(), "Show Sequence Storage Previewer");
    EXPECT_EQ (old, nullptr);
    // Nothing was stored after this window was made, so it has to read the present sequence when
    // it opens.
    EXPECT_EQ (processor->getSequenceStoragePreviewerWindow()->getPreviewer().getFileName(), Zel::lrva::developerTestSequenceName);
}

TEST_F (DeveloperMenuTest, ActionsOfAMenuThatOutlivesItsProcessorDoNothing)
{
    // Kept past the processor's end, with the actions still inside its rows.
    const auto menu = processor->createDeveloperMenu();
    processor->setPlayHead (nullptr);
    processor.reset();
    LiravaTest::runPostedTasks();
    // Counted after the posted tasks have run, so a window that was still closing does not blur
    // the comparison.
    const auto windows = juce::TopLevelWindow::getNumTopLevelWindows();
    // A row that reached the gone processor would be a use after free (the AddressSanitizer stage
    // runs this suite); here, the rows that open windows must open none.
    for (const auto* item : { "Send Null Render Resource Request", "Voice Bank Loading Tool", "Scan Voicebanks",
                              "Show Sequence Storage Previewer", "Load Internal Test Sequence" })
        chooseMenuItem (menu, item);
    chooseMenuItem (LiravaTest::subMenuOf (menu, "Debug Tools"), "System Information");
    LiravaTest::runPostedTasks();
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), windows) << "a row of the gone processor opened a window";
    // TearDown works on a processor, so it is given a new one.
    processor = std::make_unique<AudioPluginAudioProcessor>();
}
