#include "ui/editor/BodyPane.h"

#include "plugin/EditorState.h"
#include "ui/editor/IdentitySection.h"
#include "ui/editor/NotAvailableScreen.h"

namespace Zel::lrva
{

BodyPane::BodyPane (AudioPluginAudioProcessor& p, const juce::ValueTree& state)
    : processor (p), editorState (state)
{
    identitySection = std::make_unique<IdentitySection> (processor, editorState);
    addAndMakeVisible (*identitySection);

    // Last, so it lies over every column.
    notAvailableScreen = std::make_unique<NotAvailableScreen>();
    addChildComponent (*notAvailableScreen);

    editorState.addListener (this);
    showScreenFromFlag();
}

BodyPane::~BodyPane()
{
    editorState.removeListener (this);
    notAvailableScreen.reset();
    identitySection.reset();
}

void BodyPane::paint (juce::Graphics&) {}

void BodyPane::resized()
{
    identitySection->setBounds (identitySectionBounds);
    notAvailableScreen->setBounds (getLocalBounds());
    repaint();
}

void BodyPane::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // The shared tree itself: the same flag on a child tree is not ours.
    if (tree == editorState && property == Editor::IsShowNotAvailableScreen)
        showScreenFromFlag();
}

void BodyPane::showScreenFromFlag()
{
    notAvailableScreen->setVisible ((bool) editorState.getProperty (Editor::IsShowNotAvailableScreen, false));
    repaint();
}

} // namespace Zel::lrva
