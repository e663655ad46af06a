// The main component: its bands, the flags already set when an editor opens, what a closing
// editor leaves in the editor state, and the consent window that no other window can push aside.
#include "EditorTestSupport.h"
#include "util/EditorWake.h"
#include "devtools/TransportEmulator.h"
#include "engine/ParameterIds.h"
#include "ui/editor/ExpressionSection.h"
#include "ui/kit/LiravaKnobWithMidiCCSupport.h"
#include "ui/kit/animation/WindowFrameClock.h"

#include "plugin/EditorState.h"
#include "settings/GlobalSettingsDelegate.h"
#include "settings/analytics/AnalyticsEventContext.h"
#include "settings/LegalDocument.h"
#include "ui/editor/BodyPane.h"
#include "ui/editor/EditorMain.h"
#include "ui/editor/FooterPane.h"
#include "ui/editor/HeaderPane.h"
#include "ui/kit/animation/VBlankAnimatorUpdater.h"
#include "ui/modals/ModalBackgorund.h"
#include "ui/modals/ModalLegalConsentWindow.h"

#include <optional>
#include <vector>

using namespace Zel::lrva;

namespace
{
class EditorMainTest : public LiravaTest::AppTest
{
protected:
    juce::ValueTree& state() { return processor->getEditorState(); }
    bool flag (const juce::Identifier& id) { return (bool) state().getProperty (id, false); }
    EditorMain& main() { return *editor->getMainContent(); }
    ModalBackgorund& layer() { return main().getModalBackground(); }

    void makeProcessor (bool documentsAccepted)
    {
        if (documentsAccepted)
        {
            ASSERT_TRUE (LiravaTest::acceptLegalDocuments (false));
        }
        processor = std::make_unique<AudioPluginAudioProcessor>();
    }

    void advance (double ms)
    {
        now += ms;
        layer().updateAnimations (now);
    }

    /** Lets the current fade run to its end. */
    void finishFade()
    {
        advance (0);
        advance (layer().getFadeDurationMs());
    }

    /** What the consent window's start button does once both required boxes are ticked. */
    void giveConsent() { LiravaTest::acceptLegalDocuments (*processor->getGlobalSettings(), false); }

    juce::VBlankAnimatorUpdater::ScopedManualClock manualClock;
    std::unique_ptr<AudioPluginAudioProcessor> processor;
    std::unique_ptr<AudioPluginAudioProcessorEditor> editor;
    double now = 1000.0;
};
} // namespace

TEST_F (EditorMainTest, BandsAndLayerSitWhereTheyBelong)
{
    makeProcessor (true);
    editor = LiravaTest::makeEditor (*processor);

    EXPECT_EQ (main().getLocalBounds(), juce::Rectangle<int> (0, 0, 780, 664));
    EXPECT_EQ (main().getHeaderPane().getBounds(), juce::Rectangle<int> (0, 0, 780, 52));
    EXPECT_EQ (main().getBodyPane().getBounds(), juce::Rectangle<int> (0, 52, 780, 564));
    EXPECT_EQ (main().getFooterPane().getBounds(), juce::Rectangle<int> (0, 616, 780, 48));
    EXPECT_EQ (layer().getBounds(), main().getLocalBounds());
    EXPECT_EQ (layer().getDimmedArea(), juce::Rectangle<int> (0, 52, 780, 564));
    EXPECT_FALSE (layer().isVisible()) << "hidden until a window is asked for";
    EXPECT_EQ (layer().getName(), "ModalBackground");

    // Bottom to top: body, header, footer, the layer, then the timecode above everything.
    ASSERT_EQ (main().getNumChildComponents(), 5);
    EXPECT_EQ (main().getChildComponent (0), &main().getBodyPane());
    EXPECT_EQ (main().getChildComponent (1), &main().getHeaderPane());
    EXPECT_EQ (main().getChildComponent (2), &main().getFooterPane());
    EXPECT_EQ (main().getChildComponent (3), &layer());
    EXPECT_EQ (main().getChildComponent (4), &editor->getTimecodeDisplay());

    // Topmost, yet a click where it shows reaches the open menu's layer beneath it.
    editor->getTimecodeDisplay().setBounds (300, 12, 300, 28);
    state().setProperty (Editor::IsShowSingerMenu, true, nullptr);
    finishFade();
    ASSERT_TRUE (layer().isVisible());
    const auto* hit = main().getComponentAt (juce::Point<int> (450, 26));
    EXPECT_TRUE (hit == &layer() || layer().isParentOf (hit)) << (hit != nullptr ? hit->getName() : "nothing");
}

// The timecode shows the emulated transport: it follows the published position while the
// emulator is on and it has a place to show, and is not formatted at all where it has none (in a
// host). While it shows, the audio blocks tell the editor of each position (the processor's flag);
// otherwise they tell nothing.
TEST_F (EditorMainTest, TimecodeFollowsThePositionOnlyWhereItShows)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    makeProcessor (true);
    editor = LiravaTest::makeEditor (*processor);
    auto& timecode = editor->getTimecodeDisplay();
    ASSERT_TRUE (timecode.getBounds().isEmpty()) << "no standalone window: no place for it";
    auto& emulator = processor->getTransportEmulator();

    // As the audio block does: the position, then a word to the editor while it shows it.
    const auto publish = [this] (double seconds, bool playing)
    {
        juce::AudioPlayHead::PositionInfo position;
        position.setBpm (120.0);
        position.setTimeInSeconds (seconds);
        position.setPpqPosition (seconds * 2.0);
        position.setIsPlaying (playing);
        {
            const juce::SpinLock::ScopedLockType lock (processor->positionInfoLock);
            processor->lastPositionInfo = position;
        }
        Zel::lrva::EditorWake::notify();
    };
    const auto expected = [this]
    {
        const juce::SpinLock::ScopedLockType lock (processor->positionInfoLock);
        return Zel::Utility::TimecodeDisplay::makeTransportText (processor->lastPositionInfo);
    };
    // The emulator's "Active" item, as the menu runs it.
    const auto chooseActive = [&]
    {
        auto menu = emulator.createMenu();
        juce::PopupMenu::MenuItemIterator items (menu);
        while (items.next())
            if (items.getItem().text == "Active")
            {
                items.getItem().action();
                return;
            }
        FAIL() << "no Active item";
    };

    LiravaTest::ScopedOnScreen shown (*editor, { 40, 40 });
    chooseActive();
    publish (1.5, true);
    LiravaTest::ScopedOnScreen::settle (100);
    EXPECT_TRUE (timecode.getText().isEmpty()) << timecode.getText();
    EXPECT_FALSE (processor->editorShowsPosition.load()) << "nothing shown, nothing to tell";

    timecode.setBounds (188, 12, 420, 28);
    struct Step { double seconds; bool playing; };
    for (const auto step : { Step { 2.25, true }, Step { 2.25, false }, Step { 0.0, false }, Step { 61.0, true } })
    {
        publish (step.seconds, step.playing);
        EXPECT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return timecode.getText() == expected(); }, 500))
            << step.seconds << " " << step.playing << ": " << timecode.getText();
    }
    EXPECT_TRUE (timecode.isVisible());
    EXPECT_TRUE (processor->editorShowsPosition.load());

    // The emulator off: the standalone player's own clock is no transport; the timecode hides and
    // stops following. On again, it catches up at once.
    chooseActive();
    ASSERT_FALSE (emulator.active.load());
    EXPECT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return ! timecode.isVisible(); }, 2000)) << "still shown";
    EXPECT_FALSE (processor->editorShowsPosition.load());
    const auto offText = timecode.getText();
    publish (120.0, false);
    LiravaTest::ScopedOnScreen::settle (100);
    EXPECT_EQ (timecode.getText(), offText);

    chooseActive();
    EXPECT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return timecode.isVisible() && timecode.getText() == expected(); }, 2000))
        << "on again: shown at once";
    chooseActive();
}

TEST_F (EditorMainTest, FlagsSetBeforeTheEditorOpensOpenTheLastKind)
{
    struct Row
    {
        std::vector<ModalKind> set;
        std::optional<ModalKind> shown;
    };
    const Row rows[] = {
        { { ModalKind::singerMenu, ModalKind::legalConsent }, ModalKind::legalConsent },
        { { ModalKind::settings, ModalKind::pitchbendRangeMenu }, ModalKind::pitchbendRangeMenu },
        { { ModalKind::singingStyleMenu }, ModalKind::singingStyleMenu },
        { {}, std::nullopt },
    };

    makeProcessor (true);
    for (const auto& row : rows)
    {
        SCOPED_TRACE ((int) row.set.size());
        for (const auto kind : row.set)
            state().setProperty (getOpeningFlag (kind), true, nullptr);

        editor = LiravaTest::makeEditor (*processor);
        EXPECT_EQ (main().getShownKind(), row.shown);
        EXPECT_EQ (layer().getContent() != nullptr, row.shown.has_value());

        // The earlier kinds' windows were built and dropped at once: their flags are clear again.
        for (const auto kind : row.set)
            EXPECT_EQ (flag (getOpeningFlag (kind)), kind == row.shown) << (int) kind;

        state().setProperty (Editor::IsShowLegalConsentSession, false, nullptr);
        editor.reset();
    }
}

TEST_F (EditorMainTest, AClosedEditorLeavesOnlyTheConsentFlagSet)
{
    makeProcessor (true);
    editor = LiravaTest::makeEditor (*processor);
    state().setProperty (Editor::IsShowSingerMenu, true, nullptr);
    finishFade();
    ASSERT_TRUE (flag (Editor::IsShowModalBackground));

    editor.reset();
    EXPECT_FALSE (flag (Editor::IsShowModalBackground));
    EXPECT_FALSE (flag (Editor::IsShowSingerMenu));

    editor = LiravaTest::makeEditor (*processor);
    EXPECT_EQ (layer().getContent(), nullptr) << "the reopened editor shows no window";

    // The consent window is the exception: its flag outlives the editor, and so it comes back.
    state().setProperty (Editor::IsShowLegalConsentSession, true, nullptr);
    editor.reset();
    EXPECT_TRUE (flag (Editor::IsShowLegalConsentSession));
    editor = LiravaTest::makeEditor (*processor);
    EXPECT_EQ (main().getShownKind(), ModalKind::legalConsent);
}

TEST_F (EditorMainTest, TheConsentWindowSurvivesOtherWindowsAskedForWhileItShows)
{
    makeProcessor (false);
    LiravaTest::runPostedTasks();
    editor = LiravaTest::makeEditor (*processor);
    ASSERT_TRUE (flag (Editor::IsShowLegalConsentSession)) << "no documents accepted in a fresh settings folder";
    ASSERT_EQ (main().getShownKind(), ModalKind::legalConsent);
    finishFade();

    // A drop-down and then the settings button, clicked while the consent window is up.
    state().setProperty (Editor::IsShowSingerMenu, true, nullptr);
    state().setProperty (Editor::IsShowInformationWindow, true, nullptr);
    EXPECT_NE (dynamic_cast<ModalLegalConsentWindow*> (layer().getContent()), nullptr) << "the consent window stays";
    EXPECT_EQ (main().getShownKind(), ModalKind::legalConsent);
    EXPECT_TRUE (flag (Editor::IsShowLegalConsentSession));
    EXPECT_TRUE (flag (Editor::IsShowModalBackground));
    EXPECT_EQ (main().getWaitingKinds(), (std::vector<ModalKind> { ModalKind::singerMenu, ModalKind::settings }));
    EXPECT_FALSE (processor->getGlobalSettings()->areDocumentsAccepted()) << "the voice stays off meanwhile";

    // Something else clears the modal background: the consent window fades out, and comes back.
    state().setProperty (Editor::IsShowModalBackground, false, nullptr);
    finishFade();
    EXPECT_TRUE (dynamic_cast<ModalLegalConsentWindow*> (layer().getContent()) != nullptr);
    EXPECT_TRUE (flag (Editor::IsShowLegalConsentSession));
    finishFade();

    // Once the consent is given, the evaluation closes it, and the last window asked for opens.
    giveConsent();
    EXPECT_TRUE (processor->getGlobalSettings()->areDocumentsAccepted());
    EXPECT_FALSE (flag (Editor::IsShowLegalConsentSession));
    finishFade();
    EXPECT_EQ (main().getShownKind(), ModalKind::settings);
    EXPECT_TRUE (flag (Editor::IsShowInformationWindow));
    EXPECT_FALSE (flag (Editor::IsShowSingerMenu)) << "the earlier one is dropped, so it can be asked for again";
    EXPECT_TRUE (main().getWaitingKinds().empty());
}

TEST_F (EditorMainTest, WindowsStillWaitingWhenTheEditorClosesAreDropped)
{
    makeProcessor (false);
    LiravaTest::runPostedTasks();
    editor = LiravaTest::makeEditor (*processor);
    ASSERT_EQ (main().getShownKind(), ModalKind::legalConsent);
    state().setProperty (Editor::IsShowPitchbendRangeMenu, true, nullptr);

    editor.reset();
    EXPECT_FALSE (flag (Editor::IsShowPitchbendRangeMenu));
    EXPECT_TRUE (flag (Editor::IsShowLegalConsentSession));
}

TEST_F (EditorMainTest, ClicksOnTaggedControlsAnywhereInTheEditorAreCounted)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    LiravaTest::ScopedScreenLock screen;
    ASSERT_TRUE (LiravaTest::acceptLegalDocuments (true)); // usage analytics accepted: clicks count
    processor = std::make_unique<AudioPluginAudioProcessor>();
    processor->getGlobalSettings()->updateConsentState();
    LiravaTest::runPostedTasks();
    editor = LiravaTest::makeEditor (*processor);
    auto& context = processor->getAnalyticsContext();
    ASSERT_FALSE (context.countingDisabled.load());

    // A control deep in the body, as the knobs will be, carrying its tag.
    juce::Component section, knob;
    section.setBounds (100, 100, 300, 300);
    knob.setBounds (20, 20, 60, 60);
    knob.getProperties().set (Analytics::EventTag::MouseSingleClick, "formant");
    section.addAndMakeVisible (knob);
    main().getBodyPane().addAndMakeVisible (section);
    LiravaTest::showOnDesktop (*editor);

    LiravaTest::clickAt (knob, { 30, 30 });
    LiravaTest::clickAt (section, { 200, 200 }); // untagged: not counted
    EXPECT_EQ (context.clickCounts["parameter_formant"].load(), 1);
    EXPECT_EQ (context.clickCounts.size(), 1u);

    main().getBodyPane().removeChildComponent (&section);
}

TEST_F (EditorMainTest, OpaqueComponentsPaintEveryPixelThemselves)
{
    // JUCE paints nothing under an opaque component: any pixel its own paint() leaves is garbage.
    makeProcessor (true);
    editor = LiravaTest::makeEditor (*processor);
    editor->setSize (900, 700); // wider than the scaled canvas: the editor's own margins show

    for (auto* component : { static_cast<juce::Component*> (editor.get()), static_cast<juce::Component*> (&main()) })
    {
        SCOPED_TRACE (component->getName() + " " + component->getBounds().toString());
        EXPECT_TRUE (component->isOpaque());

        juce::Image image (juce::Image::ARGB, component->getWidth(), component->getHeight(), true, juce::SoftwareImageType());
        {
            juce::Graphics g (image);
            component->paint (g);
        }

        int uncovered = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                uncovered += image.getPixelAt (x, y).getAlpha() != 255 ? 1 : 0;
        EXPECT_EQ (uncovered, 0);
    }
}

// An open editor where nothing changes costs its window no frames: the window's clock goes idle,
// and the polls only look at a change count. A parameter the host moves brings what showing it
// needs, and the window goes idle again after.
namespace
{
/** The editor on the real clock of its window (no manual animation clock). */
class IdleEditorTest : public LiravaTest::AppTest
{
protected:
    EditorMain& main() { return *editor->getMainContent(); }

    std::unique_ptr<AudioPluginAudioProcessor> processor;
    std::unique_ptr<AudioPluginAudioProcessorEditor> editor;
};
} // namespace

TEST_F (IdleEditorTest, AnOpenEditorWhereNothingChangesTakesNoFrames)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    ASSERT_TRUE (LiravaTest::acceptLegalDocuments (false));
    processor = std::make_unique<AudioPluginAudioProcessor>();
    editor = LiravaTest::makeEditor (*processor);
    LiravaTest::ScopedOnScreen shown (*editor, { 40, 40 });
    auto& peer = *editor->getPeer();
    const auto idle = [&] { return ! juce::WindowFrameClock::isRunning (peer) && ! Zel::lrva::EditorWake::isFollowing(); };
    // Idle for a whole stretch: what the processor finishes late (its voicebank scan on a loaded
    // machine) may wake the editor once more before it settles.
    const auto idleFor = [&] (double ms, int timeoutMs)
    {
        auto since = juce::Time::getMillisecondCounterHiRes();
        return LiravaTest::runPostedTasksUntil ([&]
        {
            const auto now = juce::Time::getMillisecondCounterHiRes();
            if (! idle())
                since = now;
            return now - since >= ms;
        }, timeoutMs);
    };

    // What the editor opens with (the status line's spinner while the voice is made) settles.
    ASSERT_TRUE (idleFor (1000.0, 30000))
        << "the open editor keeps its window's clock running: clock " << juce::WindowFrameClock::isRunning (peer)
        << ", following changes " << Zel::lrva::EditorWake::isFollowing() << ", footer: "
        << processor->getEditorState().getProperty (Zel::lrva::Editor::FooterMessage).toString()
        << ", progress " << (int) processor->getEditorState().getProperty (Zel::lrva::Editor::FooterProgressType)
        << (bool) processor->getEditorState().getProperty (Zel::lrva::Editor::IsShowFooterProgress);
    EXPECT_TRUE (Zel::lrva::EditorWake::isLooking());

    auto& power = main().getBodyPane().getExpressionSection().getPowerKnob();
    auto* parameter = processor->getParameters().getParameter (Zel::lrva::ParamID::Power.toString());
    ASSERT_NE (parameter, nullptr);
    struct Change { const char* what; std::function<void()> make; std::function<bool()> shown; };
    const Change changes[] = {
        { "the host moves Power", [&] { parameter->setValueNotifyingHost (parameter->convertTo0to1 (30.0f)); },
          [&] { return power.getValueLabel().getText() == "30 %"; } },
        { "the host moves it back", [&] { parameter->setValueNotifyingHost (parameter->convertTo0to1 (65.0f)); },
          [&] { return power.getValueLabel().getText() == "65 %"; } },
    };
    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.what);
        c.make();
        EXPECT_TRUE (LiravaTest::runPostedTasksUntil (c.shown, 5000)) << "not shown";
        EXPECT_TRUE (idleFor (500.0, 15000)) << "not idle again";
    }
}
