// The debug-tools hub on a real processor: its submenu, one window of each kind, replacement on
// every choice, and teardown with windows open.
#include <gtest/gtest.h>

#include <thread>

#include "AppTestSupport.h"
#include "devtools/DebugTools.h"
#include "plugin/PluginProcessor.h"
#include "tests/app/MenuTestSupport.h"
#include "tests/app/ScreenTestSupport.h"

using Zel::DebugTool::DebugTools;
using Kind = DebugTools::Kind;
using LiravaTest::MenuRow;

namespace
{
// The processor is declared after the screen lock and so destroyed before it: its windows are gone
// by the time another test can take the screen.
struct DebugToolsTest : LiravaTest::AppTest
{
    // The windows these tests open appear in the middle of the shared screen.
    LiravaTest::ScopedScreenLock screen;

    // Valid only while the processor lives; a test that resets it must not call this or window()
    // afterwards.
    DebugTools& hub() { return *processor->getDebugTools(); }
    // A SafePointer turns null when its component is destroyed, so a test can hold on to a window
    // and later ask whether it was replaced.
    juce::Component::SafePointer<juce::Component> window (Kind kind) { return hub().getWindow (kind); }

    std::unique_ptr<AudioPluginAudioProcessor> processor = std::make_unique<AudioPluginAudioProcessor>();
};

// False when no display is found. The tolerance absorbs the rounding of odd sizes: centres apart
// by (1, 1) are about 1.4 apart and pass, those apart by (2, 1) are about 2.2 apart and fail.
bool centredOnItsDisplay (const juce::Component& window)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window.getScreenBounds());
    return display != nullptr && window.getScreenBounds().getCentre().getDistanceFrom (display->userArea.getCentre()) <= 2;
}
} // namespace

TEST_F (DebugToolsTest, TheSubmenuHoldsSevenWindowKinds)
{
    const std::vector<MenuRow> rows {
        { "Plugin Parameters" },
        { "ValueTree Inspector - Public Plugin Parameter Tree" },
        { "ValueTree Inspector - Private Plugin Parameter Tree" },
        { "ValueTree Inspector - Editor State" },
        { "ValueTree Inspector - Profiler State" },
        { "Component Inspector" },
        { "System Information" },
    };
    // Vectors compare element by element, so the order of the items is checked along with their
    // texts.
    EXPECT_EQ (LiravaTest::menuRows (hub().createMenu()), rows);
}

TEST_F (DebugToolsTest, EachItemOpensItsWindowAndTheFourTreesAreIndependent)
{
    const auto menu = hub().createMenu();
    // Item and title are kept apart because they differ for the trees: the public tree's window is
    // titled "Parameters", not as its menu item. The component inspector is absent, as it needs an
    // open editor and has a test of its own.
    struct Case { const char* item; Kind kind; const char* title; };
    const Case cases[] = {
        { "Plugin Parameters", Kind::pluginParameters, "Plugin Parameters" },
        { "ValueTree Inspector - Public Plugin Parameter Tree", Kind::publicParameterTree, "ValueTree Inspector - Parameters" },
        { "ValueTree Inspector - Private Plugin Parameter Tree", Kind::privateParameterTree, "ValueTree Inspector - lirava_private" },
        { "ValueTree Inspector - Editor State", Kind::editorState, "ValueTree Inspector - lirava_editor" },
        { "ValueTree Inspector - Profiler State", Kind::profilerState, "ValueTree Inspector - lirava_profiler" },
        { "System Information", Kind::systemInformation, "System Information" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.item);
        // Checked before each choice: a window opened by an earlier item under the wrong kind
        // would be caught here.
        EXPECT_EQ (window (c.kind), nullptr);
        LiravaTest::chooseMenuItem (menu, c.item);
        auto* shown = hub().getWindow (c.kind);
        ASSERT_NE (shown, nullptr);
        EXPECT_EQ (shown->getName(), juce::String (c.title));
        EXPECT_TRUE (shown->isVisible());
        EXPECT_TRUE (shown->isOnDesktop());
        EXPECT_TRUE (shown->isResizable());
        ASSERT_NE (shown->getContentComponent(), nullptr);
        // The size is that of the content, since the window itself also has to fit its frame and
        // title bar.
        EXPECT_EQ (shown->getContentComponent()->getWidth(), 600);
        EXPECT_EQ (shown->getContentComponent()->getHeight(), 800);
        EXPECT_EQ (shown->getBackgroundColour(), juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
        EXPECT_TRUE (centredOnItsDisplay (*shown));
    }
    // All of them at once.
    for (const auto& c : cases)
        EXPECT_NE (window (c.kind), nullptr);

    auto* parameters = dynamic_cast<Zel::DebugTool::PluginParametersWindow*> (hub().getWindow (Kind::pluginParameters));
    ASSERT_NE (parameters, nullptr);
    // The window makes a generic editor for itself. Were it registered as the processor's active
    // editor, the plug-in's real editor could not be created beside it.
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (parameters->getEditor()), nullptr);
    EXPECT_EQ (processor->getActiveEditor(), nullptr) << "the generic editor is not the processor's editor";
}

TEST_F (DebugToolsTest, ChoosingAgainReplacesTheWindowShownOrHidden)
{
    hub().open (Kind::editorState);
    auto first = window (Kind::editorState);
    hub().open (Kind::editorState);
    // first was taken before the second open(), so its turning null shows that the old window was
    // destroyed and not just reused or hidden.
    EXPECT_EQ (first, nullptr) << "the old window was destroyed";
    auto second = window (Kind::editorState);
    ASSERT_NE (second, nullptr);

    // Calls what the title bar's close button calls. The SafePointer holds a plain Component,
    // hence the cast.
    dynamic_cast<juce::DocumentWindow*> (second.getComponent())->closeButtonPressed();
    EXPECT_FALSE (second->isVisible());
    EXPECT_NE (second, nullptr) << "closing only hides";
    // A hidden window is not brought back: it is destroyed like a visible one and a new one is
    // shown.
    hub().open (Kind::editorState);
    EXPECT_EQ (second, nullptr);
    EXPECT_TRUE (window (Kind::editorState)->isVisible());

    hub().open (Kind::systemInformation);
    auto report = window (Kind::systemInformation);
    hub().open (Kind::systemInformation);
    EXPECT_EQ (report, nullptr);
}

TEST_F (DebugToolsTest, TheComponentInspectorNeedsTheProcessorsOpenEditor)
{
    hub().open (Kind::componentInspector);
    EXPECT_EQ (window (Kind::componentInspector), nullptr) << "no editor, no window";

    // createEditorIfNeeded() makes this the processor's active editor, which the inspector looks
    // for, and leaves its ownership to the caller.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    hub().open (Kind::componentInspector);
    auto* shown = dynamic_cast<Zel::DebugTool::ComponentInspectorWindow*> (hub().getWindow (Kind::componentInspector));
    ASSERT_NE (shown, nullptr);
    EXPECT_EQ (shown->getName(), "Component Inspector");
    ASSERT_NE (shown->getInspector().getRootItem(), nullptr);
    EXPECT_EQ (shown->getInspector().getRootItem()->getComponent(), editor.get());

    // The editor closed: a later choice keeps the window there was.
    auto kept = window (Kind::componentInspector);
    // The editor's destructor tells the processor, which then has no active editor. Other kinds
    // replace their window on each open(); this one has nothing to inspect and leaves the old
    // window alone.
    editor.reset();
    hub().open (Kind::componentInspector);
    EXPECT_EQ (window (Kind::componentInspector), kept);
}

TEST_F (DebugToolsTest, AHostRestoringStateRebuildsTheParameterInspectorOnTheMessageThread)
{
    hub().open (Kind::publicParameterTree);
    auto* shown = dynamic_cast<Zel::DebugTool::ValueTreeInspectorWindow*> (hub().getWindow (Kind::publicParameterTree));
    ASSERT_NE (shown, nullptr);
    auto& inspector = shown->getInspector();
    // The open root serves as a marker, as a newly built one starts closed.
    inspector.getRootItem()->setOpen (true);
    auto* before = inspector.getRootItem();

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    // Plays a host that restores state from a thread of its own. The join makes sure the restore
    // is over before the test looks at the inspector, so the two threads never overlap.
    std::thread host ([&] { processor->setStateInformation (state.getData(), (int) state.getSize()); });
    host.join();
    // The restore has finished, but the message thread has not run anything since, so the old root
    // must still be in place.
    EXPECT_EQ (inspector.getRootItem(), before);

    LiravaTest::runPostedTasks();
    ASSERT_NE (inspector.getRootItem(), before);
    // ValueTree equality means the same underlying tree, not equal contents, so this proves that
    // the inspector follows the state the restore put in.
    EXPECT_EQ (inspector.getRootItem()->getTree(), processor->getParameters().state);
    EXPECT_FALSE (inspector.getRootItem()->isOpen());
    EXPECT_EQ (shown->getName(), "ValueTree Inspector - Parameters");
}

TEST_F (DebugToolsTest, NothingOpensOnceTheProcessorsInterfaceIsGone)
{
    // An interface without a processor. The test drops its own reference before the menu is built,
    // so createMenu() and the items' actions run with nothing behind them.
    auto interface = std::make_shared<Zel::DebugTool::PluginProcessorDebugInterface>();
    auto hubOfNobody = std::make_shared<DebugTools> (interface);
    interface.reset();
    const auto menu = hubOfNobody->createMenu();
    for (const auto* item : { "Plugin Parameters", "ValueTree Inspector - Editor State", "System Information" })
        LiravaTest::chooseMenuItem (menu, item);
    for (const auto kind : { Kind::pluginParameters, Kind::editorState, Kind::systemInformation })
        EXPECT_EQ (hubOfNobody->getWindow (kind), nullptr);

    // The hub gone, its menu's actions do nothing.
    hubOfNobody.reset();
    // The menu outlives the hub, so its actions must not rely on the hub being there. Returning
    // without a crash is the check.
    LiravaTest::chooseMenuItem (menu, "System Information");
}

TEST_F (DebugToolsTest, DestroyingTheProcessorClosesEveryWindowFirst)
{
    // Six of the seven kinds: the component inspector would not open, as there is no editor.
    for (const auto kind : { Kind::pluginParameters, Kind::publicParameterTree, Kind::privateParameterTree,
                             Kind::editorState, Kind::profilerState, Kind::systemInformation })
        hub().open (kind);
    std::vector<juce::Component::SafePointer<juce::Component>> windows;
    for (const auto kind : { Kind::pluginParameters, Kind::publicParameterTree, Kind::systemInformation })
        windows.push_back (window (kind));

    // A difference is compared, not a total, since other top-level windows may exist. It also
    // covers the three windows that are not held in the list above.
    const auto topLevel = juce::TopLevelWindow::getNumTopLevelWindows();
    processor.reset();
    for (const auto& w : windows)
        EXPECT_EQ (w, nullptr);
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), topLevel - 6);
    // Messages posted during the teardown are delivered now, with the processor and its windows
    // gone, so one that still refers to them would show up here.
    LiravaTest::runPostedTasks();
}
