#include "ui/editor/StandaloneWrapperMenuBarModel.h"

#include "plugin/PluginProcessor.h"
#include "ui/editor/ViewFrameScalingDelegate.h"

namespace
{
// The developer tools build these two menus over the processor's transport emulator and debug tools.
juce::PopupMenu createTransportEmulatorMenu (AudioPluginAudioProcessor&) { return {}; }
juce::PopupMenu createDebugMenu (AudioPluginAudioProcessor&) { return {}; }
} // namespace

juce::StringArray AudioPluginAudioProcessorEditor::StandaloneWrapperMenuBarModel::getMenuBarNames()
{
    return { "Menu", "Debug" };
}

juce::PopupMenu AudioPluginAudioProcessorEditor::StandaloneWrapperMenuBarModel::getMenuForIndex (int topLevelMenuIndex, const juce::String&)
{
    juce::PopupMenu menu;

    if (topLevelMenuIndex == 0)
    {
        menu.addSubMenu ("Transport Emulator", createTransportEmulatorMenu (editor.getProcessor()));
        menu.addSubMenu ("View Scaling", editor.getViewFrameScalingDelegate().createMenu());
    }
    else if (topLevelMenuIndex == 1)
    {
        menu = createDebugMenu (editor.getProcessor());
    }

    return menu;
}

void AudioPluginAudioProcessorEditor::StandaloneWrapperMenuBarModel::menuItemSelected (int, int)
{
    // Every item runs its own action.
}
