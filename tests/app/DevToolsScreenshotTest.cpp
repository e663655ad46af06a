// Opens every developer window for real, one at a time, and writes what a person sees into the
// folder LIRAVA_SCREENSHOT_DIR names: the window painted into an image, and, where ImageMagick's
// import is installed, the whole virtual screen. Skipped unless that variable is set.
#include <gtest/gtest.h>

#include "devtools/DebugTools.h"
#include "devtools/SequenceStoragePreviewer.h"
#include "devtools/TransportEmulator.h"
#include "plugin/PluginProcessor.h"
#include "tests/app/DemoVoiceHostSupport.h"
#include "tests/app/MenuTestSupport.h"
#include "tests/app/ScreenTestSupport.h"
#include "ui/editor/PluginEditor.h"
#include "voicebank/LoadingService.h"
#include "devtools/LoadingEditor.h"

using Kind = Zel::DebugTool::DebugTools::Kind;

namespace
{
// Pairs the target folder with the way of writing into it. Each take lets the message loop run
// first, so a window opened by the step before can lay itself out and paint before it is captured.
struct Shots
{
    // The argument is moved into the member before the body runs, so the body works on folder and
    // not on the emptied f. A folder that already exists is kept, with its files.
    explicit Shots (juce::File f) : folder (std::move (f)) { folder.createDirectory(); }

    // Runs the message loop for about ms milliseconds, so paints, timers and posted calls get
    // their turn. It has to be called on the message thread.
    void settle (int ms = 400) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    // A null window skips the painted image and leaves the whole-screen one. The menus use this,
    // as they have no component at hand to paint.
    void take (const juce::String& name, juce::Component* window)
    {
        settle();
        if (window != nullptr)
        {
            // The component paints itself into the image, so another window lying over it on the
            // screen does not show here; the screen capture below shows the overlap.
            const auto image = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
            juce::FileOutputStream out (folder.getChildFile (name + ".png"));
            // An output stream on an existing file starts at its end. Without going back to 0 and
            // truncating, a second run would add its picture behind the old one.
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
        if (juce::File ("/usr/bin/import").existsAsFile())
        {
            juce::ChildProcess import;
            // The arguments go as an array, so a folder name with spaces needs no quoting. Waiting
            // up to 20 seconds keeps the screen as it is while the capture runs.
            if (import.start (juce::StringArray { "/usr/bin/import", "-window", "root",
                                                  folder.getChildFile (name + "-screen.png").getFullPathName() }))
                import.waitForProcessToFinish (20000);
        }
    }

    juce::File folder;
};

// A host clock that stands still at 42 seconds, with tempo and metre filled in for the timecode.
// The playing flag is left at its default, false; the emulator supplies the playing.
struct PlayHead final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSeconds (seconds);
        info.setBpm (132.0);
        info.setTimeSignature (TimeSignature { 3, 4 });
        // Quarter notes follow from the time and the tempo: 42 * 132 / 60 = 92.4. Change one of
        // the three values and this keeps them in agreement.
        info.setPpqPosition (seconds * 132.0 / 60.0);
        return info;
    }
    double seconds = 42.0;
};
} // namespace

TEST (DevToolsScreenshots, EveryWindowAsAPersonSeesIt)
{
    const auto target = juce::SystemStats::getEnvironmentVariable ("LIRAVA_SCREENSHOT_DIR", {});
    // The skip returns from the test here, before a folder, a processor or a window is made.
    if (target.isEmpty())
        GTEST_SKIP() << "set LIRAVA_SCREENSHOT_DIR to write the screenshots";
    Shots shots { juce::File (target) };
    // Declared ahead of the processor and the windows, so it is released after they are gone.
    LiravaTest::ScopedScreenLock screen;

    DemoVoiceHost::Session session;
    PlayHead playHead;
    auto processor = std::make_unique<AudioPluginAudioProcessor>();
    processor->setPlayHead (&playHead);
    processor->setHostSupported (true);
    // The result is not checked: when the time runs out the test goes on, and the pictures show
    // what has been found by then.
    LiravaTest::runPostedTasksUntil ([&] { return processor->getLoadingService()->getProcessor().isScanned.load(); }, 20000);
    // The emulator plays; a few blocks publish its position for the timecode.
    for (const auto* item : { "Active", "Playing" })
        LiravaTest::chooseMenuItem (processor->getTransportEmulator().createMenu(), item);
    processor->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    // Eight blocks of 512 samples are 4096 samples, about 85 ms at 48 kHz.
    for (int i = 0; i < 8; ++i)
        processor->processBlock (block, midi);
    // After the preparation, which stores the host's (here: no) notes again.
    LiravaTest::chooseMenuItem (processor->createDeveloperMenu(), "Load Internal Test Sequence");

    // The editor in a window of its own, as the standalone app shows it.
    juce::DocumentWindow editorWindow ("Lirava Beta", juce::Colours::black, juce::DocumentWindow::allButtons);
    editorWindow.setUsingNativeTitleBar (false);
    auto* editor = processor->createEditorIfNeeded();
    // The window owns the editor from here on and takes its size. The editor must therefore be
    // cleared out of the window before the processor goes, as the end of the test does.
    editorWindow.setContentOwned (editor, true);
    editorWindow.setTopLeftPosition (20, 20);
    editorWindow.setVisible (true);
    shots.take ("editor-with-timecode", &editorWindow);

    // The two menus the menu bar will show.
    const auto showMenu = [&] (juce::PopupMenu menu, const juce::String& name)
    {
        // Returns at once; the menu appears while take lets the message loop run.
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ 40, 60, 1, 1 }));
        shots.take (name, nullptr);
        juce::PopupMenu::dismissAllActiveMenus();
        // Gives the dismissed menu time to leave the screen, or it could show in the next
        // whole-screen picture.
        shots.settle (200);
    };
    showMenu (processor->createDeveloperMenu(), "menu-debug");
    showMenu (processor->getTransportEmulator().createMenu(), "menu-transport-emulator");
    // Hidden, so the whole-screen pictures of the tool windows show one window at a time.
    editorWindow.setVisible (false);

    auto& hub = *processor->getDebugTools();
    const std::pair<Kind, const char*> kinds[] = {
        { Kind::pluginParameters, "plugin-parameters" },
        { Kind::publicParameterTree, "valuetree-public-parameters" },
        { Kind::privateParameterTree, "valuetree-private-parameters" },
        { Kind::editorState, "valuetree-editor-state" },
        { Kind::profilerState, "valuetree-profiler-state" },
        { Kind::systemInformation, "system-information" },
    };
    for (const auto& [kind, name] : kinds)
    {
        hub.open (kind);
        auto* window = hub.getWindow (kind);
        // The cast picks out the tree windows among the kinds; for the others it gives null and
        // they are pictured as they opened.
        if (auto* trees = dynamic_cast<Zel::DebugTool::ValueTreeInspectorWindow*> (window))
        {
            // Open, with the root's properties on the panel.
            auto* root = trees->getInspector().getRootItem();
            root->setOpen (true);
            root->setSelected (true, true);
        }
        shots.take (name, window);
        window->setVisible (false);
    }

    // Back on the screen, as the inspector's outline is to be pictured on it.
    editorWindow.setVisible (true);
    hub.open (Kind::componentInspector);
    if (auto* inspectorWindow = dynamic_cast<Zel::DebugTool::ComponentInspectorWindow*> (hub.getWindow (Kind::componentInspector)))
    {
        auto& inspector = inspectorWindow->getInspector();
        inspector.getRootItem()->setOpen (true);
        // A root without children gives null, and then nothing is selected.
        if (auto* first = inspector.getRootItem()->getChild (0))
            first->setSelected (true, true);
        // The notification makes the button's listeners run as after a click.
        inspector.getShowHighlightButton().setToggleState (true, juce::sendNotification);
        // Overlaps the editor's right edge by 200 pixels, leaving the rest of the editor in view
        // on the whole-screen picture.
        inspectorWindow->setTopLeftPosition (editorWindow.getRight() - 200, 60);
        shots.take ("component-inspector", inspectorWindow);
        shots.take ("component-inspector-outline-on-editor", &editorWindow);
        inspectorWindow->setVisible (false);
    }
    editorWindow.setVisible (false);

    LiravaTest::chooseMenuItem (processor->createDeveloperMenu(), "Show Sequence Storage Previewer");
    shots.take ("sequence-storage-previewer", processor->getSequenceStoragePreviewerWindow().get());
    processor->getSequenceStoragePreviewerWindow()->setVisible (false);

    LiravaTest::chooseMenuItem (processor->createDeveloperMenu(), "Voice Bank Loading Tool");
    auto& loading = processor->getLoadingTool().getEditor();
    auto& tiles = loading.getListViewer().getTiledList().tiles;
    // With no voice found there are no tiles, and the tool is pictured without a chosen style.
    if (! tiles.isEmpty())
        if (auto* tile = dynamic_cast<Zel::VoiceBank::SingerStyleIcon*> (tiles[0]))
            loading.singerStyleChosen (tile->getSingerStyle().voiceBankGuid, tile->getSingerStyle().guid);
    shots.take ("voice-bank-loading", processor->getLoadingTool().getWindow());

    // The order matters: the play head is detached first, the editor is deleted while its
    // processor still lives, then the processor goes, and what was posted meanwhile runs before
    // the locals are destroyed.
    processor->setPlayHead (nullptr);
    processor->releaseResources();
    editorWindow.clearContentComponent();
    processor.reset();
    LiravaTest::runPostedTasks();
}
