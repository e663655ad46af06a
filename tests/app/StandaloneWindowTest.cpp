// The editor in JUCE's own standalone window, as the standalone application shows it: the
// window at the design size, the menu bar's menus with their ticks and enabled states read
// through JUCE's menu-bar model, and a choice of scale resizing the window.
#include "EditorTestSupport.h"
#include "MenuTestSupport.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "plugin/EditorState.h"
#include "ui/editor/ViewFrameScalingDelegate.h"

using namespace Zel::lrva;
using LiravaTest::MenuRow;
using LiravaTest::menuRows;

namespace
{
// Each test gets a window of its own, built in the constructor and taken down in the destructor.
// The tests look only at what that window shows, and they fetch the editor and the menus again
// through the helpers.
class StandaloneWindowTest : public LiravaTest::AppTest
{
protected:
    StandaloneWindowTest()
    {
        // The documents are answered before the window exists, because building the window also
        // creates the processor and its editor.
        EXPECT_TRUE (LiravaTest::acceptLegalDocuments (false));
        // With null settings the holder has nowhere to restore plug-in state from or save it to,
        // so each window starts at the defaults.
        window = std::make_unique<juce::StandaloneFilterWindow> ("Lirava Beta", juce::Colours::black, nullptr, false);
        window->setVisible (true);
        LiravaTest::runPostedTasks();
    }

    ~StandaloneWindowTest() override
    {
        // The window is destroyed here, not with the members, so that tasks posted during its
        // teardown still run while the fixture is whole.
        window.reset();
        LiravaTest::runPostedTasks();
        // The window's holder made the processor as the standalone wrapper; later tests are not in one.
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
    }

    AudioPluginAudioProcessorEditor& editor()
    {
        auto* found = dynamic_cast<AudioPluginAudioProcessorEditor*> (window->getPluginHolder()->processor->getActiveEditor());
        EXPECT_NE (found, nullptr);
        return *found;
    }

    // Reached through the bar the window really shows, so a window left without the editor's model
    // fails here or in the comparison with the editor's own.
    juce::MenuBarModel& menuBar()
    {
        auto* bar = dynamic_cast<juce::MenuBarComponent*> (window->getMenuBarComponent());
        EXPECT_NE (bar, nullptr) << "the window has a menu bar";
        return *bar->getModel();
    }

    // Builds the menu afresh at each call. A PopupMenu kept from earlier would still carry the
    // ticks it was built with.
    juce::PopupMenu viewScaling() { return LiravaTest::subMenuOf (menuBar().getMenuForIndex (0, "Menu"), "View Scaling"); }

    // Gathers every ticked row, not just the first, so that comparing with a one-item list also
    // catches an old tick left behind.
    std::vector<juce::String> tickedScales()
    {
        std::vector<juce::String> ticked;
        for (const auto& row : menuRows (viewScaling()))
            if (row.ticked)
                ticked.push_back (row.text);
        return ticked;
    }

    // Declared before the window, so it is constructed first and destroyed last.
    LiravaTest::ScopedScreenLock screen;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
};
} // namespace

TEST_F (StandaloneWindowTest, TheWindowHoldsTheEditorAtItsDesignSizeUnderTheMenuBar)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    auto& ed = editor();
    EXPECT_EQ (ed.getWidth(), 780);
    EXPECT_EQ (ed.getHeight(), 664);
    EXPECT_EQ (window->getContentComponent()->getWidth(), 780);
    EXPECT_EQ (window->getContentComponent()->getHeight(), 664);
    EXPECT_EQ (ed.getMenuBarModel(), &menuBar()) << "the editor's own model";
    EXPECT_EQ (&window->getLookAndFeel(), &ed.getLookAndFeel()) << "the window takes the editor's look";

    // The menu bar sits between the title bar and the editor.
    const auto barArea = window->getLocalArea (window->getMenuBarComponent(), window->getMenuBarComponent()->getLocalBounds());
    // Both areas are in the window's coordinates, so they can be compared. A rectangle's bottom is
    // exclusive: equal values mean the two touch without overlapping.
    const auto editorArea = window->getLocalArea (&ed, ed.getLocalBounds());
    EXPECT_GT (barArea.getHeight(), 0);
    EXPECT_LE (barArea.getBottom(), editorArea.getY());
}

TEST_F (StandaloneWindowTest, MenusListTheirItemsWithTheStateOfTheMomentTheyOpen)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    auto& model = menuBar();
    EXPECT_EQ (model.getMenuBarNames(), juce::StringArray ({ "Menu", "Debug" }));
    // Index 2 is one past the last menu and must give an empty menu.
    EXPECT_EQ (model.getMenuForIndex (2, "").getNumItems(), 0);

    const auto menu = model.getMenuForIndex (0, "Menu");
    EXPECT_EQ (menuRows (menu), (std::vector<MenuRow> { { "> Transport Emulator" }, { "> View Scaling" } }));

    EXPECT_EQ (menuRows (viewScaling()), (std::vector<MenuRow> { { "70%" }, { "80%" }, { "90%" }, { "100%", true, true },
                                                               { "110%" }, { "120%" } }));

    // The emulator is off: only "Active" can be chosen; switched on, the rest follow at the next opening.
    const auto transport = [&] { return LiravaTest::subMenuOf (model.getMenuForIndex (0, "Menu"), "Transport Emulator"); };
    for (const auto& row : menuRows (transport()))
        if (row.text != "-")
        {
            // Comparing the two booleans checks both directions: "Active" must be enabled and the
            // other items must not be.
            EXPECT_EQ (row.enabled, row.text == "Active") << row.text;
        }
    LiravaTest::chooseMenuItem (transport(), "Active");
    for (const auto& row : menuRows (transport()))
        EXPECT_TRUE (row.enabled) << row.text;
    EXPECT_TRUE (menuRows (transport()).front().ticked);

    const auto debug = menuRows (model.getMenuForIndex (1, "Debug"));
    const std::vector<MenuRow> debugRows { { "> Debug Tools" }, { "-" }, { "Send Null Render Resource Request" },
                                           { "Show SynthRTEngine Profiler" }, { "-" }, { "Voice Bank Loading Tool" },
                                           { "Scan Voicebanks" }, { "-" }, { "Show Sequence Storage Previewer" },
                                           { "Load Internal Test Sequence" }, { "Load Internal Test Sequence [Blank Phonemes]" } };
    // The whole list is compared, so order and separators count too, and an item added to the menu
    // has to be added here.
    EXPECT_EQ (debug, debugRows);
}

TEST_F (StandaloneWindowTest, ChoosingAScaleResizesTheWindowAndMovesTheTick)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    struct Row
    {
        const char* label;
        float factor;
        int width, height;
    };
    // Expected sizes are the whole part of 780 x 664 times the factor: at 120% the height is
    // 796.8, giving 796. "100%" comes last because the window already starts there, and choosing
    // it first would change nothing.
    const Row rows[] = { { "80%", 0.8f, 624, 531 }, { "120%", 1.2f, 936, 796 }, { "70%", 0.7f, 546, 464 }, { "100%", 1.0f, 780, 664 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.label);
        // The frame, menu bar included, is measured before the choice; afterwards the window must
        // exceed its content by the same amount.
        const auto frameWidth = window->getWidth() - window->getContentComponent()->getWidth();
        const auto frameHeight = window->getHeight() - window->getContentComponent()->getHeight();
        LiravaTest::chooseMenuItem (viewScaling(), row.label);
        LiravaTest::runPostedTasks();

        EXPECT_EQ (editor().getWidth(), row.width);
        EXPECT_EQ (editor().getHeight(), row.height);
        EXPECT_EQ (window->getContentComponent()->getWidth(), row.width);
        EXPECT_EQ (window->getContentComponent()->getHeight(), row.height);
        EXPECT_EQ (window->getWidth(), row.width + frameWidth) << "the window follows its content";
        EXPECT_EQ (window->getHeight(), row.height + frameHeight);
        EXPECT_EQ (tickedScales(), std::vector<juce::String> { row.label });
        // The factor is stored widened from single precision: "70%" is 0.699999988079071.
        EXPECT_EQ ((double) editor().getViewFrameScalingDelegate().scaleValue.getValue(), (double) row.factor);
    }

    // A ratio that is none of the six factors in single precision ticks nothing.
    editor().getProcessor().getEditorState().setProperty (Editor::MainContentScaleRatio, 0.7, nullptr);
    LiravaTest::runPostedTasks();
    // The size still follows the ratio (780 x 0.7 = 546). Only the tick needs an exact match, and
    // the double 0.7 differs from the widened 0.7f.
    EXPECT_EQ (editor().getWidth(), 546);
    EXPECT_TRUE (tickedScales().empty());
}
