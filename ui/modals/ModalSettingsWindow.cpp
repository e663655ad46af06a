#include "ui/modals/ModalSettingsWindow.h"

#include "plugin/EditorState.h"

namespace Zel::lrva
{

ModalSettingsWindow::ModalSettingsWindow (AudioPluginAudioProcessor& p, const juce::ValueTree& state)
    : processor (p), editorState (state)
{
    editorState.addListener (this);
}

ModalSettingsWindow::~ModalSettingsWindow()
{
    editorState.removeListener (this);
    editorState.setPropertyExcludingListener (this, Editor::IsShowInformationWindow, false, nullptr);
}

void ModalSettingsWindow::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId, true));
}

} // namespace Zel::lrva
