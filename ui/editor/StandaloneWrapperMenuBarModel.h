#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/editor/PluginEditor.h"

/** The standalone window's menu bar: "Menu" (transport emulator, view scaling) and "Debug" (the
    developer tools). Menus are built afresh at every opening, so ticks and enabled states show the
    state of that moment; every item carries its own action. */
class AudioPluginAudioProcessorEditor::StandaloneWrapperMenuBarModel : public juce::MenuBarModel
{
public:
    explicit StandaloneWrapperMenuBarModel (AudioPluginAudioProcessorEditor& editorToUse) : editor (editorToUse) {}

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;

private:
    AudioPluginAudioProcessorEditor& editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneWrapperMenuBarModel)
};
