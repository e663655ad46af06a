#include "ui/editor/BodyPane.h"

#include "plugin/EditorState.h"
#include "ui/editor/ExpressionDynamicsSection.h"
#include "ui/editor/ExpressionSection.h"
#include "ui/editor/IdentitySection.h"
#include "ui/editor/NotAvailableScreen.h"
#include "ui/kit/LevelMeter.h"

namespace Zel::lrva
{

BodyPane::BodyPane (AudioPluginAudioProcessor& p, const juce::ValueTree& state)
    : processor (p), editorState (state)
{
    identitySection = std::make_unique<IdentitySection> (processor, editorState);
    addAndMakeVisible (*identitySection);
    expressionSection = std::make_unique<ExpressionSection> (processor, editorState);
    addAndMakeVisible (*expressionSection);
    expressionDynamicsSection = std::make_unique<ExpressionDynamicsSection> (processor, editorState);
    addAndMakeVisible (*expressionDynamicsSection);

    // Its labels ("Level", "dB"), its levels starting at -100 dB and its 33 ms timer (which runs
    // only while the meter is in a window) are the meter's own.
    levelMeter = std::make_unique<LevelMeter> (processor);
    addAndMakeVisible (*levelMeter);

    // Last, so it lies over every column.
    notAvailableScreen = std::make_unique<NotAvailableScreen>();
    addChildComponent (*notAvailableScreen);

    editorState.addListener (this);
    showScreenFromFlag();
}

BodyPane::~BodyPane()
{
    editorState.removeListener (this);
}

void BodyPane::paint (juce::Graphics&) {}

void BodyPane::resized()
{
    identitySection->setBounds (identitySectionBounds);
    expressionSection->setBounds (expressionSectionBounds);
    expressionDynamicsSection->setBounds (expressionDynamicsSectionBounds);
    levelMeter->setBounds (levelMeterBounds);
    notAvailableScreen->setBounds (getLocalBounds());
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
