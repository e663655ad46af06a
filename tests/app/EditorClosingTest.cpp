// Closing the editor: the "close_window" usage event with the display under the editor (real
// values under a virtual display of a known size, the fallbacks with no display at all), the
// editor state written only after the editor was shown, and one editor's closing leaving the
// menus and modal components of every other editor and of the host alone.
#include "AnalyticsTestSupport.h"
#include "EditorTestSupport.h"
#include "SettingsTestSupport.h"

#include "plugin/EditorState.h"
#include "settings/analytics/AnalyticsEventContext.h"
#include "settings/SettingsFileWriter.h"
#include "settings/SettingsFiles.h"
#include "ui/editor/EditorMain.h"

using namespace Zel::lrva;
using LiravaTest::makeEditor;

namespace
{
constexpr const char* expectedScreenVariable = "LIRAVA_TEST_EXPECTED_SCREEN";
constexpr const char* closeWindowRole = "close-window-parameters";
constexpr const char* exitWithWriteRole = "exit-with-a-write-waiting";

const juce::StringArray closeWindowKeys { "version", "screen_width", "screen_height", "screen_dpi", "screen_scale",
                                          "window_width", "window_height", "window_scale", "session_id",
                                          "engagement_time_msec" };

class EditorClosingTest : public LiravaTest::AppTest
{
};

/** The processor hears the stored usage answer at the delegate's next evaluation (the file poll's, here now). */
void learnConsent (AudioPluginAudioProcessor& processor)
{
    processor.getGlobalSettings()->updateConsentState();
    LiravaTest::runPostedTasks();
}

/** Runs this binary again for the child test, under the command in front of it; its output on failure. */
juce::String runChild (juce::StringArray command, const juce::String& expectedScreen)
{
    using Zel::lrva::testing::ScopedEnvironment;
    const ScopedEnvironment role (Zel::lrva::testing::childRoleVariable, closeWindowRole);
    const ScopedEnvironment expected (expectedScreenVariable, expectedScreen);

    command.add (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName());
    command.add ("--gtest_filter=EditorClosingChild.CloseWindowParameters");

    juce::ChildProcess child;
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return "could not start " + command.joinIntoString (" ");

    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (60000);
    if (child.getExitCode() != 0 || ! output.contains ("[  PASSED  ] 1 test"))
        return output.isEmpty() ? "no output" : output;
    return {};
}
} // namespace

// The child's side: the expected screen comes from the parent ("WxH", or "none" for no display).
TEST (EditorClosingChild, CloseWindowParameters)
{
    if (Zel::lrva::testing::childRole() != closeWindowRole)
        GTEST_SKIP() << "runs only as the child of the close_window tests";

    const auto expected = juce::SystemStats::getEnvironmentVariable (expectedScreenVariable, {});
    ASSERT_TRUE (LiravaTest::acceptLegalDocuments (true));

    AudioPluginAudioProcessor processor;
    learnConsent (processor);
    ASSERT_FALSE (processor.getAnalyticsContext().countingDisabled.load());
    LiravaTest::ScopedAnalytics capture;

    processor.getEditorState().setProperty (Editor::MainContentScaleRatio, 0.8, nullptr);
    {
        auto editor = makeEditor (processor);
        if (expected != "none")
            LiravaTest::showOnDesktop (*editor, { 60, 50 });
    }

    const auto events = capture.eventsOfType (2);
    ASSERT_EQ (events.size(), 1u);
    EXPECT_EQ (events[0].name, "close_window");
    const auto& parameters = events[0].parameters;
    EXPECT_EQ (parameters.getAllKeys(), closeWindowKeys);
    EXPECT_EQ (parameters["version"], "1.2.5");
    EXPECT_EQ (parameters["window_width"], "624");
    EXPECT_EQ (parameters["window_height"], "531");
    EXPECT_EQ (parameters["window_scale"], "1.00");

    if (expected == "none")
    {
        EXPECT_EQ (parameters["screen_width"], "0");
        EXPECT_EQ (parameters["screen_height"], "0");
        EXPECT_EQ (parameters["screen_dpi"], "0");
        EXPECT_EQ (parameters["screen_scale"], "0.00");
    }
    else
    {
        EXPECT_EQ (parameters["screen_width"] + "x" + parameters["screen_height"], expected);
        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        ASSERT_NE (display, nullptr);
        EXPECT_EQ (parameters["screen_dpi"], juce::String (display->dpi, 0));
        EXPECT_GT (parameters["screen_dpi"].getDoubleValue(), 0.0);
        EXPECT_EQ (parameters["screen_scale"], "1.00");
    }
}

TEST_F (EditorClosingTest, CloseWindowReportsTheDisplayOfAVirtualScreen)
{
    // A screen size no one uses by chance, so the values can only come from that display.
    const auto failure = runChild ({ "xvfb-run", "-a", "-s", "-screen 0 1366x900x24" }, "1366x900");
    EXPECT_TRUE (failure.isEmpty()) << failure;
}

TEST_F (EditorClosingTest, CloseWindowWithoutADisplayReportsTheFallbacks)
{
    const auto failure = runChild ({ "env", "-u", "DISPLAY" }, "none");
    EXPECT_TRUE (failure.isEmpty()) << failure;
}

TEST_F (EditorClosingTest, WithoutUsageConsentNoEventButTheShownStateIsStillWritten)
{
    ASSERT_TRUE (LiravaTest::acceptLegalDocuments (false));
    LiravaTest::ScopedScreenLock screen;
    AudioPluginAudioProcessor processor;
    learnConsent (processor);
    ASSERT_TRUE (processor.getAnalyticsContext().countingDisabled.load());
    LiravaTest::ScopedAnalytics capture;
    juce::Analytics::getInstance()->setSuspended (false); // so that only the editor's own check can keep the event back

    const auto editorDat = getEditorSettingsFile();
    processor.getEditorState().setProperty (Editor::MainContentScaleRatio, 1.1, nullptr);
    {
        auto editor = makeEditor (processor);
        LiravaTest::showOnDesktop (*editor);
    }

    EXPECT_TRUE (capture.eventsOfType (2).empty());
    SettingsFileWriter::waitUntilWritten();
    juce::MemoryBlock written, expected;
    editorDat.loadFileAsData (written);
    processor.writeEditorState (expected);
    EXPECT_EQ (written, expected);
}

TEST_F (EditorClosingTest, AnEditorNeverShownLogsButWritesNothing)
{
    ASSERT_TRUE (LiravaTest::acceptLegalDocuments (true));
    AudioPluginAudioProcessor processor;
    learnConsent (processor);
    LiravaTest::ScopedAnalytics capture;

    const auto editorDat = getEditorSettingsFile();
    juce::MemoryBlock before;
    editorDat.loadFileAsData (before);
    processor.getEditorState().setProperty (Editor::MainContentScaleRatio, 1.2, nullptr);
    makeEditor (processor).reset();

    EXPECT_EQ (capture.eventsOfType (2).size(), 1u);
    SettingsFileWriter::waitUntilWritten();
    juce::MemoryBlock after;
    editorDat.loadFileAsData (after);
    EXPECT_EQ (after, before);
}

//==============================================================================
namespace
{
/** One plug-in instance with its editor on the desktop, a menu of its own popped up from a control
    inside it (drawn with the editor's look, as the menu bar and the editor's controls draw theirs)
    and a modal component of its own inside it. */
struct OpenInstance
{
    explicit OpenInstance (juce::Point<int> position)
    {
        editor = makeEditor (processor);
        LiravaTest::showOnDesktop (*editor, position);
    }

    /** Shown windows take the focus, which closes every open pop-up: open these once all are shown. */
    void openMenuAndDialog()
    {
        auto& canvas = *editor->getMainContent();
        opener.setBounds (100, 100, 120, 24);
        canvas.addAndMakeVisible (opener);
        // As after a click: the control holds the focus (menus close when no window of the process has it).
        opener.setWantsKeyboardFocus (true);
        opener.grabKeyboardFocus();

        juce::PopupMenu menu;
        menu.addItem (1, "one");
        menu.addItem (2, "two");
        menu.setLookAndFeel (&opener.getLookAndFeel());
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (opener),
                            [this] (int result) { menuResult = result; });

        dialog.setBounds (300, 300, 100, 60);
        canvas.addAndMakeVisible (dialog);
        dialog.enterModalState (false);
        LiravaTest::runPostedTasks();
    }

    /** The pop-up windows drawn with this editor's look, as the modal manager holds them now. */
    juce::Array<juce::Component::SafePointer<juce::Component>> popups() const
    {
        juce::Array<juce::Component::SafePointer<juce::Component>> found;
        auto* manager = juce::ModalComponentManager::getInstance();
        for (int i = 0; i < manager->getNumModalComponents(); ++i)
            if (auto* modal = manager->getModalComponent (i); modal != &dialog && &modal->getLookAndFeel() == &editor->getLookAndFeel())
                found.add (modal);
        return found;
    }

    void close()
    {
        editor.reset();
        LiravaTest::runPostedTasks();
    }

    AudioPluginAudioProcessor processor;
    std::unique_ptr<AudioPluginAudioProcessorEditor> editor;
    juce::TextButton opener { "open" };
    juce::Component dialog;
    int menuResult = -1; ///< -1 while the menu is open
};
} // namespace

TEST_F (EditorClosingTest, ClosingOneEditorLeavesTheOtherEditorsAndTheHostsMenusOpen)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    LiravaTest::ScopedScreenLock screen;
    OpenInstance first ({ 20, 20 });
    OpenInstance second ({ 420, 260 });
    first.openMenuAndDialog();

    // The host's own menu, as a host's window shows one.
    juce::PopupMenu hostMenu;
    hostMenu.addItem (1, "host item");
    int hostResult = -1;
    hostMenu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ 900, 700, 10, 10 }),
                            [&hostResult] (int result) { hostResult = result; });

    second.openMenuAndDialog();
    const auto firstPopups = first.popups();
    const auto secondPopups = second.popups();
    ASSERT_EQ (firstPopups.size(), 1);
    ASSERT_EQ (secondPopups.size(), 1);
    ASSERT_EQ (first.menuResult, -1);
    ASSERT_EQ (second.menuResult, -1);
    const auto modalBefore = juce::ModalComponentManager::getInstance()->getNumModalComponents();

    first.close();

    EXPECT_EQ (first.menuResult, 0) << "the closed editor's menu was dismissed";
    EXPECT_EQ (firstPopups[0], nullptr) << "and its window is gone";
    EXPECT_FALSE (first.dialog.isCurrentlyModal (false));

    EXPECT_EQ (second.menuResult, -1);
    ASSERT_NE (secondPopups[0], nullptr);
    EXPECT_TRUE (secondPopups[0]->isCurrentlyModal (false));
    EXPECT_TRUE (secondPopups[0]->isVisible());
    EXPECT_TRUE (second.dialog.isCurrentlyModal (false));
    EXPECT_EQ (hostResult, -1) << "the host's menu is still open";
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), modalBefore - 2)
        << "the closed editor's menu and modal component, nothing else";

    juce::PopupMenu::dismissAllActiveMenus();
    second.dialog.exitModalState (0);
    LiravaTest::runPostedTasks();
}

//==============================================================================
namespace
{
double openingScaleOf (AudioPluginAudioProcessor& processor)
{
    return (double) processor.getEditorState().getProperty (Editor::MainContentScaleRatio);
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock content;
    file.loadFileAsData (content);
    return content;
}
} // namespace

TEST_F (EditorClosingTest, TheClosingHostThreadLeavesTheWriteToTheWriterAndTheWriteOutlivesTheInstance)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    ASSERT_TRUE (LiravaTest::acceptLegalDocuments (false));
    LiravaTest::ScopedScreenLock screen;
    const auto editorDat = getEditorSettingsFile();
    auto processor = std::make_unique<AudioPluginAudioProcessor>();
    const auto before = bytesOf (editorDat);
    ASSERT_GT (before.getSize(), 0u) << "the first instance writes the file";
    processor->getEditorState().setProperty (Editor::MainContentScaleRatio, 1.1, nullptr);
    juce::MemoryBlock expected;
    processor->writeEditorState (expected);
    ASSERT_NE (expected, before);

    auto editor = makeEditor (*processor);
    LiravaTest::showOnDesktop (*editor);
    {
        // The writer held: whatever the closing thread waited for would show here.
        const SettingsFileWriter::ScopedPause pause;
        editor.reset();
        EXPECT_EQ (bytesOf (editorDat), before) << "the host's thread wrote the file itself";

        // The instance goes at once; one made now already opens at the closed editor's scale.
        processor.reset();
        AudioPluginAudioProcessor next;
        EXPECT_DOUBLE_EQ (openingScaleOf (next), 1.1);
    }
    SettingsFileWriter::waitUntilWritten();
    EXPECT_EQ (bytesOf (editorDat), expected);
}

TEST_F (EditorClosingTest, TheLaterOfTwoWritesWaitingForOneFileIsTheOneWritten)
{
    const auto editorDat = getEditorSettingsFile();
    AudioPluginAudioProcessor processor;
    juce::MemoryBlock second;
    {
        const SettingsFileWriter::ScopedPause pause;
        for (const auto scale : { 0.8, 1.2 })
        {
            processor.getEditorState().setProperty (Editor::MainContentScaleRatio, scale, nullptr);
            processor.saveEditorStateFileLater();
        }
        processor.writeEditorState (second);
        juce::MemoryBlock waiting;
        ASSERT_TRUE (SettingsFileWriter::findWaiting (editorDat, waiting));
        EXPECT_EQ (waiting, second);
    }
    SettingsFileWriter::waitUntilWritten();
    EXPECT_EQ (bytesOf (editorDat), second);
    juce::MemoryBlock none;
    EXPECT_FALSE (SettingsFileWriter::findWaiting (editorDat, none));
}

// The child's side: asks for a write the writer may not start, and leaves the process at once.
TEST (EditorClosingChild, ExitWithAWriteWaiting)
{
    if (Zel::lrva::testing::childRole() != exitWithWriteRole)
        GTEST_SKIP() << "runs only as the child of the exit test";
    {
        AudioPluginAudioProcessor processor;
        processor.getEditorState().setProperty (Editor::MainContentScaleRatio, 0.9, nullptr);
        new SettingsFileWriter::ScopedPause(); // never ended: only the process's end can write
        processor.saveEditorStateFileLater();
    }
    std::exit (0);
}

TEST_F (EditorClosingTest, AWriteStillWaitingWhenTheProcessExitsIsWritten)
{
    ASSERT_TRUE (LiravaTest::acceptLegalDocuments (false));
    const auto editorDat = getEditorSettingsFile();
    {
        AudioPluginAudioProcessor first;
        ASSERT_DOUBLE_EQ (openingScaleOf (first), 1.0);
    }
    juce::ChildProcess child;
    ASSERT_TRUE (Zel::lrva::testing::startChild (child, "EditorClosingChild.ExitWithAWriteWaiting", exitWithWriteRole));
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000)) << output;
    ASSERT_EQ (child.getExitCode(), 0u) << output;

    AudioPluginAudioProcessor next;
    EXPECT_DOUBLE_EQ (openingScaleOf (next), 0.9) << output;
    juce::MemoryBlock expected;
    next.writeEditorState (expected);
    EXPECT_EQ (bytesOf (editorDat), expected);
}
