#include "devtools/DeveloperMenu.h"

#include "devtools/DebugTools.h"
#include "devtools/DebugWindow.h"
#include "devtools/SequenceStoragePreviewer.h"
#include "engine/SynthRTEngine.h"
#include "plugin/PluginProcessor.h"
#include "voicebank/LoadingService.h"
#include "voicebank/ui/LoadingEditor.h"

namespace Zel::DebugTool
{
namespace
{
constexpr int loadingEditorWidth = 900, loadingEditorHeight = 600;

/** An action on the processor that does nothing once the processor has gone. */
std::function<void()> onProcessor (AudioPluginAudioProcessor& processor, std::function<void (AudioPluginAudioProcessor&)> action)
{
    return [alive = processor.getLifetimeToken(), p = &processor, action]
    {
        if (! alive.expired())
            action (*p);
    };
}
} // namespace

void openVoiceBankLoadingWindow (AudioPluginAudioProcessor& processor)
{
    auto& tool = processor.getLoadingTool();
    auto window = std::make_unique<VoiceBank::LoadingWindow> ("Voice Bank Loading", DebugWindow::getDefaultBackground(),
                                                              juce::DocumentWindow::allButtons, &tool.getService());
    auto& editor = tool.getEditor();
    editor.setSize (loadingEditorWidth, loadingEditorHeight);
    window->setContentNonOwned (&editor, true);
    window->setResizable (false, false);
    window->centreWithSize (window->getWidth(), window->getHeight());

    auto* shown = window.get();
    tool.setWindow (std::move (window));
    shown->setVisible (true);
}

void openSequenceStoragePreviewer (AudioPluginAudioProcessor& processor)
{
    auto window = std::make_shared<SequenceStoragePreviewerWindow> (processor.getSequenceStorage());
    processor.setSequenceStoragePreviewerWindow (window);
    window->setVisible (true);
}

juce::PopupMenu createDeveloperMenu (AudioPluginAudioProcessor& processor)
{
    juce::PopupMenu menu;

    if (auto tools = processor.getDebugTools())
        menu.addSubMenu ("Debug Tools", tools->createMenu(), true);
    menu.addSeparator();

    menu.addItem ("Send Null Render Resource Request", true, false,
                  onProcessor (processor, [] (AudioPluginAudioProcessor& p) { p.getEngine().requestReleaseRenderResource(); }));
    menu.addItem ("Show SynthRTEngine Profiler", true, false, [] {});
    menu.addSeparator();

    menu.addItem ("Voice Bank Loading Tool", true, false, onProcessor (processor, openVoiceBankLoadingWindow));
    menu.addItem ("Scan Voicebanks", true, false,
                  onProcessor (processor, [] (AudioPluginAudioProcessor& p) { p.getLoadingService()->startScanVoiceBank(); }));
    menu.addSeparator();

    menu.addItem ("Show Sequence Storage Previewer", true, false, onProcessor (processor, openSequenceStoragePreviewer));
    menu.addItem ("Load Internal Test Sequence", true, false,
                  onProcessor (processor, [] (AudioPluginAudioProcessor& p) { p.getSequenceStorage()->createTestSequence (false); }));
    menu.addItem ("Load Internal Test Sequence [Blank Phonemes]", true, false,
                  onProcessor (processor, [] (AudioPluginAudioProcessor& p) { p.getSequenceStorage()->createTestSequence (true); }));
    return menu;
}

} // namespace Zel::DebugTool
