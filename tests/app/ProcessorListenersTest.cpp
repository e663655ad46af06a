// The processor's listeners that need no editor: default lyric, consent for usage counting, and the
// footer states that follow the engine's render resources.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "engine/EngineFrontend.h"
#include "engine/SynthRTEngine.h"
#include "tests/app/EngineTestSupport.h"
#include "plugin/EditorState.h"
#include "plugin/PluginProcessor.h"
#include "settings/AnalyticsEventContext.h"
#include "settings/GlobalSettingsDelegate.h"
#include "settings/LegalDocument.h"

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
    for (const bool usage : { true, false, true })
    {
        settings->writeConsent (usage, readLegalDocument (LegalDocumentKind::usageDataSharing).effectiveDate);
        LiravaTest::runPostedTasks();
        EXPECT_EQ (processor.getAnalyticsContext().countingOff.load(), ! usage) << usage;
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

    // A placeholder reaches the message thread but announces nothing.
    ASSERT_TRUE (engine.getHandOver().offerResource (LiravaTest::makeScriptedResource (core, true, false)));
    block();
    engine.handleUpdateNowIfNeeded();
    LiravaTest::runPostedTasks();
    EXPECT_EQ (tree[Editor::FooterMessage].toString(), "Generating...");

    core.renderLatency = 10;
    ASSERT_TRUE (engine.getHandOver().offerResource (LiravaTest::makeSingingResource (core)));
    block();
    engine.handleUpdateNowIfNeeded();
    LiravaTest::runPostedTasks();
    EXPECT_EQ (tree[Editor::FooterMessage].toString(), "Ready to sing!");
    EXPECT_EQ ((int) tree[Editor::FooterProgressType], 2);
}
