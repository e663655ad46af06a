// The body pane: its columns at their fixed places whatever its size, the not-available screen
// over all of them exactly while its editor-state flag is set (from the processor's host
// detection, too), and clicks that never get past the screen.
#include "EditorTestSupport.h"
#include "SVSTestSupport.h"
#include "SnapshotSupport.h"

#include "ui/kit/animation/VBlankAnimatorUpdater.h"

#include "plugin/EditorState.h"
#include "ui/editor/BodyPane.h"
#include "ui/editor/EditorMain.h"
#include "ui/editor/ExpressionDynamicsSection.h"
#include "ui/editor/ExpressionSection.h"
#include "ui/editor/IdentitySection.h"
#include "ui/editor/IdentitySingerSection.h"
#include "ui/editor/NotAvailableScreen.h"
#include "tools/voicebankwriter/DemoVoiceBank.h"
#include "ui/kit/LevelMeter.h"
#include "voicebank/LoadingService.h"
#include "voicebank/VdefFormat.h"

using namespace Zel::lrva;
using R = juce::Rectangle<int>;

namespace
{
// Each test keeps its panes as locals of the test body, so they are gone before the processor and
// the tree held here are destroyed.
class EditorBodyPaneTest : public LiravaTest::AppTest
{
protected:
    // EXPECT rather than ASSERT, because a gtest ASSERT returns from its function and a
    // constructor cannot do that. No processor exists yet at this point.
    EditorBodyPaneTest() { EXPECT_TRUE (LiravaTest::acceptLegalDocuments (false)); }

    // A juce::ValueTree copy refers to the same underlying tree, so a property the test later sets
    // on its own handle is seen by the pane too.
    std::unique_ptr<BodyPane> makePane (juce::ValueTree tree)
    {
        auto pane = std::make_unique<BodyPane> (processor(), tree);
        pane->setBounds (0, 0, 780, 564);
        return pane;
    }

    // Built on the first call, so a test can prepare what the processor finds at start-up. The
    // golden test relies on this: it writes the demo voicebank before calling here.
    AudioPluginAudioProcessor& processor()
    {
        if (owned == nullptr)
            owned = std::make_unique<AudioPluginAudioProcessor>();
        return *owned;
    }

    // Declared before the processor, hence destroyed after it.
    LiravaTest::ScopedSnapshotLook look;
    std::unique_ptr<AudioPluginAudioProcessor> owned;
    // A tree of the test's own, so the flag can be flipped without going through host detection.
    juce::ValueTree state { Editor::treeType };
};

struct ClickCounter : juce::MouseListener
{
    void mouseDown (const juce::MouseEvent&) override { ++downs; }
    int downs = 0;
};
} // namespace

// The columns are spaced 16 apart: 24 + 346 + 16 = 386, 386 + 198 + 16 = 600, 600 + 98 + 16 = 714.
// At 400 x 300 the level meter therefore lies wholly outside the pane, and its bounds must still
// be unchanged.
TEST_F (EditorBodyPaneTest, ColumnsKeepTheirPlacesAndOnlyTheScreenStretches)
{
    auto pane = makePane (state);
    auto& screen = pane->getNotAvailableScreen();

    for (const auto size : { R (0, 0, 780, 564), R (0, 0, 400, 300), R (0, 0, 1200, 900) })
    {
        SCOPED_TRACE (size.toString());
        pane->setBounds (size);
        struct Row { juce::Component* child; R bounds; };
        const Row rows[] = {
            { &pane->getIdentitySection(), { 24, 8, 346, 540 } },
            { &pane->getExpressionSection(), { 386, 8, 198, 392 } },
            { &pane->getExpressionDynamicsSection(), { 600, 8, 98, 236 } },
            { &pane->getLevelMeter(), { 714, 8, 58, 540 } },
            { &screen, size },
        };
        for (const auto& row : rows)
            EXPECT_EQ (row.child->getBounds(), row.bounds);
    }

    // In creation order, the screen topmost, the columns visible beneath it.
    const juce::Component* order[] = { &pane->getIdentitySection(), &pane->getExpressionSection(), &pane->getExpressionDynamicsSection(),
                                       &pane->getLevelMeter(), &screen };
    // ASSERT, since the loop below indexes exactly five children.
    ASSERT_EQ (pane->getNumChildComponents(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (pane->getChildComponent (i), order[i]) << i;
    // The screen is exempt because the flag was never set on this tree.
    for (auto* child : pane->getChildren())
        EXPECT_TRUE (child == &screen || child->isVisible()) << child->getName();
}

TEST_F (EditorBodyPaneTest, TheScreenFollowsItsFlagOnTheEditorStateAlone)
{
    // Already set when the pane is made: shown at once, without a change.
    state.setProperty (Editor::IsShowNotAvailableScreen, true, nullptr);
    auto pane = makePane (state);
    auto& screen = pane->getNotAvailableScreen();
    EXPECT_TRUE (screen.isVisible());

    struct Step { std::function<void()> change; bool visible; const char* what; };
    // JUCE also reports a child tree's property changes to listeners on its parent, so the same
    // property set on child tells a pane that checks which tree changed from one that checks only
    // the property name.
    juce::ValueTree child ("child"), other (Editor::treeType);
    state.appendChild (child, nullptr);
    // The steps are cumulative: each starts from what the one before left, so their order matters.
    // The child and other-tree steps run while the flag is false, so a wrong reaction would show
    // the screen; the unrelated property is set while it is 1, so a wrong reaction would hide it.
    const Step steps[] = {
        { [&] { state.setProperty (Editor::IsShowNotAvailableScreen, false, nullptr); }, false, "cleared" },
        { [&] { child.setProperty (Editor::IsShowNotAvailableScreen, true, nullptr); }, false, "on a child tree" },
        { [&] { other.setProperty (Editor::IsShowNotAvailableScreen, true, nullptr); }, false, "on another tree" },
        { [&] { state.setProperty (Editor::IsShowNotAvailableScreen, 1, nullptr); }, true, "a value that converts to true" },
        { [&] { state.setProperty (Processor::IsScanningVoicebank, true, nullptr); }, true, "another property" },
        { [&] { state.setProperty (Editor::IsShowNotAvailableScreen, "0", nullptr); }, false, "text that converts to false" },
        { [&] { state.setProperty (Editor::IsShowNotAvailableScreen, true, nullptr); }, true, "set again" },
        { [&] { state.removeProperty (Editor::IsShowNotAvailableScreen, nullptr); }, false, "removed" },
    };
    for (const auto& step : steps)
    {
        step.change();
        // Checked straight after the change with no message loop run between, so the pane has to
        // follow synchronously.
        EXPECT_EQ (screen.isVisible(), step.visible) << step.what;
    }

    // A pane made on a cleared flag starts without the screen.
    auto clear = makePane (juce::ValueTree (Editor::treeType));
    EXPECT_FALSE (clear->getNotAvailableScreen().isVisible());
}

TEST_F (EditorBodyPaneTest, AnUnsupportedHostShowsTheScreenAndASupportedOneTakesItAway)
{
    LiravaTests::TestHostContext host;
    auto plugin = [&]
    {
        void* object = nullptr;
        EXPECT_EQ (processor().queryIAudioProcessor (SVS::IPlugin::iid.tuid(), &object), 0);
        return Lirava::TestHost::HostRef<SVS::IPlugin> (static_cast<SVS::IPlugin*> (object));
    };
    // The name and version are edited before the context is handed over, so the processor already
    // finds the new values when it is attached.
    const auto attachAs = [&] (const char* name, const char* version)
    {
        host.edit ([&] (auto& s) { s.hostName = name; s.hostVersion = version; });
        plugin()->setHostContext (host.context);
    };

    // The test host's "--host-name Other": the flag stays set, and an editor opened now covers its body.
    attachAs ("Other", "15.0");
    LiravaTests::pumpFor (30);
    auto editor = LiravaTest::makeEditor (processor());
    auto& screen = editor->getMainContent()->getBodyPane().getNotAvailableScreen();
    EXPECT_TRUE (screen.isVisible());
    EXPECT_EQ (screen.getBounds(), R (0, 0, 780, 564));

    // The open editor follows the host detection.
    attachAs ("Harbrook", "15.0");
    // The open editor may follow only once messages have run, so this polls instead of checking at
    // once. The next attach keeps the host name and raises only the version, which shows that the
    // version counts as well.
    ASSERT_TRUE (LiravaTests::pumpUntil ([&] { return ! screen.isVisible(); }));
    attachAs ("Harbrook", "16.0");
    ASSERT_TRUE (LiravaTests::pumpUntil ([&] { return screen.isVisible(); }));
    // The host is a local and the processor a fixture member that outlives it, so the context is
    // detached before the host goes.
    plugin()->setHostContext (nullptr);
}

TEST_F (EditorBodyPaneTest, ClicksNeverGetPastTheScreen)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    auto pane = makePane (state);
    ClickCounter identityClicks;
    // The true asks for events of nested children as well, as a click may land on a control inside
    // the section.
    pane->getIdentitySection().addMouseListener (&identityClicks, true);

    const juce::VBlankAnimatorUpdater::ScopedManualClock clock;
    LiravaTest::ScopedOnScreen shown (*pane, { 40, 40 });
    const juce::Point<int> inIdentity { 150, 100 };

    // Without the screen, a click there reaches the identity column.
    LiravaTest::clickAt (*pane, inIdentity);
    // Proves that clicks do arrive here; without it the count after covering could stay unchanged
    // for the wrong reason.
    EXPECT_EQ (identityClicks.downs, 1);

    state.setProperty (Editor::IsShowNotAvailableScreen, true, nullptr);
    // One point over the identity column, one below the expression section, which ends at y = 400,
    // and one over the level meter, which spans x 714 to 772.
    for (const auto at : { inIdentity, juce::Point<int> { 400, 540 }, juce::Point<int> { 740, 300 } })
        LiravaTest::clickAt (*pane, at);
    EXPECT_EQ (identityClicks.downs, 1) << "the screen took them all";

    // The counter is declared after the pane and so destroyed first; left registered, the section
    // would keep a dangling pointer.
    pane->getIdentitySection().removeMouseListener (&identityClicks);
}

TEST_F (EditorBodyPaneTest, GoldenWithTheDemoStyleSelected)
{
    using Zel::VoiceBank::Writer::DemoVoiceBank;
    if (Zel::VoiceBank::VdefFormat::Keys::fromBuildSettings().publicKeyText != DemoVoiceBank::keyPair().publicKeyText)
        GTEST_SKIP() << "this build reads definitions with a key of its own, not the demo's";

    // The demo voicebank, scanned, its default style selected at start-up (the column shows the
    // selection; the voice need not have loaded).
    DemoVoiceBank::write (folders.voicebanks);
    // Both conditions are needed: a finished scan does not by itself show that the default style
    // has been selected.
    ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return processor().getLoadingService()->getProcessor().isScanned.load()
                                                               && processor().getSelectedSingerStyleGuid().toString() == DemoVoiceBank::singingStyleGuid; },
                                                  20000));
    LiravaTest::runPostedTasks();

    state.setProperty (Editor::IsShowNotAvailableScreen, false, nullptr);
    auto pane = makePane (state);
    auto& singer = pane->getIdentitySection().getSingerSection();
    // The picture arrives after the pane is made, so an image taken earlier could lack it.
    ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return ! singer.isLoadingPicture(); }, 5000));
    LiravaTest::runPostedTasks();
    // Checked before the image, so a wrong selection fails with readable text and not just as a
    // pixel difference.
    ASSERT_EQ (singer.getSingingStyleDropDown().getButtonText(), "Singing");
    const auto background = look.get().findColour (LiravaLook::editorBackgroundColourId);
    EXPECT_TRUE (LiravaTest::matchesGolden (*pane, "body_pane_demo_style", 1.0f, {}, background));

    // Covered by the not-available screen.
    state.setProperty (Editor::IsShowNotAvailableScreen, true, nullptr);
    EXPECT_TRUE (LiravaTest::matchesGolden (*pane, "body_pane_not_available", 1.0f, {}, background));
}
