#include "ui/modals/ModalLegalConsentWindow.h"

#include "plugin/EditorState.h"

namespace Zel::lrva
{

ModalLegalConsentWindow::ModalLegalConsentWindow (AudioPluginAudioProcessor& p, const juce::ValueTree& state)
    : processor (p), editorState (state)
{
    editorState.addListener (this);
}

ModalLegalConsentWindow::~ModalLegalConsentWindow()
{
    editorState.removeListener (this);
    editorState.setPropertyExcludingListener (this, Editor::IsShowModalBackground, false, nullptr);
}

void ModalLegalConsentWindow::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId, true));
}

} // namespace Zel::lrva
