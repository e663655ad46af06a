// The processor's listeners that need no editor: default lyric, consent for usage counting, and the
// footer states that follow the engine's render resources.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "engine/EngineFrontend.h"
#include "engine/SynthRTEngine.h"
#include "tests/app/EngineTestSupport.h"
#include "plugin/EditorState.h"
#include "plugin/PluginProcessor.h"
#include "settings/analytics/AnalyticsEventContext.h"
#include "settings/GlobalSettingsDelegate.h"
#include "settings/LegalDocument.h"
#include "voicebank/LoadingService.h"
#include "tools/testsupport/RealtimeGuard.h"
#include "voicebank/ScanResults.h"

#include <thread>

using namespace Zel::lrva;

namespace
{
struct Counter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

class ProcessorListenersTest : public LiravaTest::AppTest
{
protected:
    void block()
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    LiravaTest::FakeSynthesisCore core; // outlives the processor, whose engine releases the resources
    AudioPluginAudioProcessor processor;
};
} // namespace

TEST_F (ProcessorListenersTest, DefaultLyricRefillsTheSequenceOnce)
{
    auto storage = processor.getSequenceStorage();
    Counter changes;
    storage->addChangeListener (&changes);

    processor.getEditorState().setProperty (Editor::SequenceDefaultLyric, "La", nullptr);
    EXPECT_EQ (storage->getDefaultLyric(), "La");
    EXPECT_EQ (changes.count, 1);

    processor.getEditorState().setProperty (Editor::SequenceDefaultLyric, "La", nullptr);
    processor.getEditorState().setProperty (Editor::MainContentScaleRatio, 1.2, nullptr);
    EXPECT_EQ (changes.count, 1);
    storage->removeChangeListener (&changes);
}

TEST_F (ProcessorListenersTest, UsageConsentSwitchesVoicingTimeCounting)
{
    auto* settings = processor.getGlobalSettings();
    const auto current = readLegalDocument (LegalDocumentKind::usageDataSharing).effectiveDate;
    const auto outdated = current - juce::RelativeTime::days (1);

    struct Case { bool usage; juce::Time answered; bool counting; };
    for (const auto& c : { Case { true, current, true }, Case { false, current, false }, Case { true, outdated, false },
                           Case { true, current, true } })
    {
        SCOPED_TRACE (juce::String (c.usage ? "accepted " : "declined ") + c.answered.toISO8601 (true));
        settings->writeConsent (c.usage, c.answered);
        LiravaTest::runPostedTasks();
        EXPECT_EQ (processor.getAnalyticsContext().countingDisabled.load(), ! c.counting);
    }
}

TEST_F (ProcessorListenersTest, FooterShowsReadyOnlyForAResourceWithData)
{
    processor.prepareToPlay (48000.0, 64);
    auto& engine = processor.getEngine();
    auto& tree = processor.getEditorState();

    processor.getEngineFrontend().notifyRenderResourceRequestWillGenerateData();
    LiravaTest::runPostedTasks();
    EXPECT_EQ (tree[Editor::FooterMessage].toString(), "Generating...");

    // The ring a resource is offered through has one producer: the start-up's build job must be done.
    ASSERT_TRUE (LiravaTest::waitUntil ([&] { return engine.getHandOver().getBuilder().getNumJobs() == 0; }));

    // A placeholder reaching the message thread has nothing to sing: the footer clears.
    ASSERT_TRUE (engine.getHandOver().offerResource (LiravaTest::makeScriptedResource (core, true, false)));
    block();
    engine.handleUpdateNowIfNeeded();
    LiravaTest::runPostedTasks();
    EXPECT_EQ (tree[Editor::FooterMessage].toString(), "");
    EXPECT_FALSE ((bool) tree[Editor::IsShowFooterProgress]);
    EXPECT_EQ (processor.getAnalyticsContext().currentVoice, "");

    core.renderLatency = 10;
    auto singing = LiravaTest::makeSingingResource (core);
    singing->modelData->voicebankIdentifier = "bank-1";
    ASSERT_TRUE (engine.getHandOver().offerResource (singing));
    block();
    engine.handleUpdateNowIfNeeded();
    LiravaTest::runPostedTasks();
    EXPECT_EQ (tree[Editor::FooterMessage].toString(), "Ready to sing!");
    EXPECT_EQ ((int) tree[Editor::FooterProgressType], 2);
    EXPECT_EQ (processor.getAnalyticsContext().currentVoice, "bank-1");
}

TEST_F (ProcessorListenersTest, SingingStyleParameterChoosesAStyleOfTheChosenVoicebank)
{
    auto& frontend = processor.getEngineFrontend();
    auto* choice = frontend.getStyleChoice();
    ASSERT_NE (choice, nullptr);
    EXPECT_EQ (choice->getNumChoices(), 128) << "one entry per value, 0 to 127";
    EXPECT_EQ (choice->getSelectedIndex(), 0) << "the parameter's value when the processor was made";

    // A catalogue with one voicebank of three styles (indexes 0..2).
    Zel::VoiceBank::VoiceBankInfo bank;
    bank.guid = "vb-guid";
    bank.styleGuidByIndex = { { 0, "style-0" }, { 1, "style-1" }, { 2, "style-2" } };
    {
        auto& store = processor.getLoadingService()->getProcessor();
        const std::lock_guard<std::mutex> lock (store.storeMutex);
        store.scanResults->voiceBanks.add (bank);
        store.scanResults->rebuildIndex();
    }

    auto* style = processor.getParameters().getParameter ("SingingStyle");
    // The parameter's listener only stores, under JUCE's listener lock, even on the message
    // thread: the engine's timer applies the change (update()).
    const auto choose = [&] (int index)
    {
        const auto before = choice->getSelectedIndex();
        style->setValueNotifyingHost (style->convertTo0to1 ((float) index));
        EXPECT_EQ (choice->getSelectedIndex(), before) << "nothing moves under the parameter's lock";
        EXPECT_TRUE (choice->update());
    };

    // Without a chosen voicebank nothing is chosen yet: the index waits for one (a host restores a
    // project's style while the scan still runs), and the engine's timer chooses it once it is known.
    choose (1);
    EXPECT_EQ (processor.getSelectedSingerStyleGuid().toString(), "");
    frontend.selectWaitingStyle();
    EXPECT_EQ (processor.getSelectedSingerStyleGuid().toString(), "") << "still no voicebank";
    processor.getSelectedVoicebankGuid() = "vb-guid";
    frontend.selectWaitingStyle();
    EXPECT_EQ (processor.getSelectedSingerStyleGuid().toString(), "style-1") << "the style restored before the voicebank was known was dropped";
    processor.getSelectedSingerStyleGuid() = "";
    frontend.selectWaitingStyle();
    EXPECT_EQ (processor.getSelectedSingerStyleGuid().toString(), "") << "an index once chosen is not chosen again";
    struct Case { int index; const char* guid; };
    for (const auto& c : { Case { 2, "style-2" }, Case { 0, "style-0" }, Case { 5, "style-2" }, Case { 1, "style-1" } })
    {
        choose (c.index);
        EXPECT_EQ (choice->getSelectedIndex(), c.index);
        EXPECT_EQ (processor.getSelectedSingerStyleGuid().toString(), c.guid) << c.index;
    }

    // And a choice drives the parameter back, entry k to value k / 127 up to the last; one
    // outside the entries changes nothing.
    for (const int k : { 7, 64, 127, 128, -1 })
    {
        const auto before = choice->getSelectedIndex();
        const auto valid = k >= 0 && k < 128;
        choice->select (k);
        EXPECT_EQ (style->getValue(), (float) (valid ? k : before) / 127.0f) << k;
        EXPECT_EQ (choice->getSelectedIndex(), valid ? k : before) << "the parameter's echo leaves the index where it is";
    }
    choice->select (7);

    // Host automation moves the parameter on the audio thread: nothing forbidden happens there
    // (JUCE's own attachment would post a message), and the message thread chooses the style.
    LiravaTest::RealtimeCounts onAudioThread;
    std::thread audio ([&] {
        onAudioThread = LiravaTest::countRealtimeViolations ([&] { style->setValueNotifyingHost (style->convertTo0to1 (0.0f)); });
    });
    audio.join();
    EXPECT_TRUE (LiravaTest::isRealtimeInterposerActive() || ! LiravaTest::isRealtimeInterposerExpected());
    if (LiravaTest::isRealtimeInterposerActive())
    {
        EXPECT_EQ (onAudioThread.violations(), 2u) << "only JUCE's two parameter listener locks: " << onAudioThread;
    }
    EXPECT_EQ (choice->getSelectedIndex(), 7) << "not yet: the index belongs to the message thread";
    LiravaTest::runPostedTasksUntil ([&] { return choice->getSelectedIndex() == 0; });
    EXPECT_EQ (choice->getSelectedIndex(), 0) << "the frontend's timer applied it, choosing that style as above";
}
