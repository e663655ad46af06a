/*
 * Supplies the names of the menu bar and builds each menu on demand from the editor and its
 * processor; a chosen item acts through its own action, not through menuItemSelected().
 */
#include "ui/editor/StandaloneWrapperMenuBarModel.h"

#include "devtools/TransportEmulator.h"
#include "plugin/PluginProcessor.h"
#include "ui/editor/ViewFrameScalingDelegate.h"

juce::StringArray AudioPluginAudioProcessorEditor::StandaloneWrapperMenuBarModel::getMenuBarNames()
{
    return { "Menu", "Debug" };
}

juce::PopupMenu AudioPluginAudioProcessorEditor::StandaloneWrapperMenuBarModel::getMenuForIndex (int topLevelMenuIndex, const juce::String&)
{
    juce::PopupMenu menu;

    // Indices follow the order of getMenuBarNames(): 0 is "Menu", 1 is "Debug", and any other
    // gives an empty menu.
    if (topLevelMenuIndex == 0)
    {
        menu.addSubMenu ("Transport Emulator", editor.getProcessor().getTransportEmulator().createMenu());
        menu.addSubMenu ("View Scaling", editor.getViewFrameScalingDelegate().createMenu());
    }
    else if (topLevelMenuIndex == 1)
    {
        menu = editor.getProcessor().createDeveloperMenu();
    }

    return menu;
}

void AudioPluginAudioProcessorEditor::StandaloneWrapperMenuBarModel::menuItemSelected (int, int)
{
    // Every item runs its own action.
}
