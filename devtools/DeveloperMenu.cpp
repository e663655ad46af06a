/*
 * Builds the developer menu and opens two tool windows from it. Actions that need the processor
 * are wrapped by onProcessor(), so an item chosen after the processor has gone does nothing. Both
 * windows are handed over through a setter before they are shown, so they outlive the function
 * that made them.
 */
#include "devtools/DeveloperMenu.h"

#include "devtools/DebugTools.h"
#include "devtools/DebugWindow.h"
#include "devtools/SequenceStoragePreviewer.h"
#include "devtools/LoadingEditor.h"

namespace Zel::DebugTool
{
namespace
{
constexpr int loadingEditorWidth = 900, loadingEditorHeight = 600;

/** An action on the processor that does nothing once the processor has gone. */
std::function<void()> onProcessor (IProcessorDebugActions& processor, std::function<void (IProcessorDebugActions&)> action)
{
    // The plain pointer is dereferenced only after the token shows that the processor still
    // exists; the token does not keep it alive.
    return [alive = processor.getLifetimeToken(), p = &processor, action]
    {
        if (! alive.expired())
            action (*p);
    };
}
} // namespace

void openVoiceBankLoadingWindow (IProcessorDebugActions& processor)
{
    auto& tool = processor.getLoadingTool();
    auto window = std::make_unique<VoiceBank::LoadingWindow> ("Voice Bank Loading", DebugWindow::getDefaultBackground(),
                                                              juce::DocumentWindow::allButtons, &tool.getService());
    auto& editor = tool.getEditor();
    // The size must be set before the editor becomes the content, because the window then fits
    // itself to it.
    editor.setSize (loadingEditorWidth, loadingEditorHeight);
    window->setContentNonOwned (&editor, true);
    window->setResizable (false, false);
    window->centreWithSize (window->getWidth(), window->getHeight());

    // Taken before the move, which leaves the unique_ptr null.
    auto* shown = window.get();
    tool.setWindow (std::move (window));
    shown->setVisible (true);
}

void openSequenceStoragePreviewer (IProcessorDebugActions& processor)
{
    auto window = std::make_shared<SequenceStoragePreviewerWindow> (processor.getSequenceStorageView());
    processor.setSequenceStoragePreviewerWindow (window);
    window->setVisible (true);
}

juce::PopupMenu createDeveloperMenu (IProcessorDebugActions& processor)
{
    juce::PopupMenu menu;

    // Without a hub the submenu is left out; JUCE then skips the separator too, as it adds none at
    // the start of a menu.
    if (auto tools = processor.getDebugTools())
        menu.addSubMenu ("Debug Tools", tools->createMenu(), true);
    menu.addSeparator();

    menu.addItem ("Send Null Render Resource Request", true, false,
                  onProcessor (processor, [] (IProcessorDebugActions& p) { p.requestReleaseRenderResource(); }));
    menu.addItem ("Show SynthRTEngine Profiler", true, false, [] {});
    menu.addSeparator();

    menu.addItem ("Voice Bank Loading Tool", true, false, onProcessor (processor, openVoiceBankLoadingWindow));
    menu.addItem ("Scan Voicebanks", true, false,
                  onProcessor (processor, [] (IProcessorDebugActions& p) { p.startVoiceBankScan(); }));
    menu.addSeparator();

    menu.addItem ("Show Sequence Storage Previewer", true, false, onProcessor (processor, openSequenceStoragePreviewer));
    menu.addItem ("Load Internal Test Sequence", true, false,
                  onProcessor (processor, [] (IProcessorDebugActions& p) { p.loadTestSequence (false); }));
    menu.addItem ("Load Internal Test Sequence [Blank Phonemes]", true, false,
                  onProcessor (processor, [] (IProcessorDebugActions& p) { p.loadTestSequence (true); }));
    return menu;
}

} // namespace Zel::DebugTool
