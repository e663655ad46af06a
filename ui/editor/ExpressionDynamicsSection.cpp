#include "ui/editor/ExpressionDynamicsSection.h"

#include "engine/ParameterIds.h"
#include "plugin/PluginProcessor.h"
#include "ui/editor/KnobBinding.h"
#include "ui/editor/MidiControlledKnobs.h"
#include "ui/kit/LiravaKnob.h"
#include "ui/kit/LiravaKnobWithMidiCCSupport.h"

namespace Zel::lrva
{

ExpressionDynamicsSection::ExpressionDynamicsSection (AudioPluginAudioProcessor& p, const juce::ValueTree& state)
    : processor (p), editorState (state)
{
    presenceKnob = makeTitledKnob (Medium, "Presence");
    addAndMakeVisible (*presenceKnob);

    outputKnob = makeMidiControlledKnob (outputIndicatorOffset, Medium, "Output", 7);
    addAndMakeVisible (*outputKnob);

    auto& parameters = processor.getParameters();
    presenceAttachment = attachKnobSlider (parameters, ParamID::Presence, *presenceKnob->slider);
    outputAttachment = attachKnobSlider (parameters, ParamID::Output, *outputKnob->slider);

    editorState.addListener (this);

    tagKnobForClicks (*presenceKnob->slider, presenceKnob->getValueLabel(), "presence");
    tagKnobForClicks (*outputKnob->slider, outputKnob->getValueLabel(), "output");

    updateMidiCCState();
    poll = std::make_unique<PollWhileShowing> (*this, pollIntervalMs, [this] { updateMidiCCState(); });
}

ExpressionDynamicsSection::~ExpressionDynamicsSection()
{
    poll.reset();
    editorState.removeListener (this);
    editorState = {};
    outputAttachment.reset();
    presenceAttachment.reset();
    outputKnob.reset();
    presenceKnob.reset();
}

void ExpressionDynamicsSection::updateMidiCCState()
{
    showMidiControllerState (processor.getMidiControlMap(), *outputKnob);
}

void ExpressionDynamicsSection::paint (juce::Graphics& g)
{
    // Nothing of its own: the knobs lie on the editor's background.
    const juce::Graphics::ScopedSaveState saved (g);
}

void ExpressionDynamicsSection::resized()
{
    presenceKnob->setBounds (presenceKnobBounds);
    outputKnob->setBounds (outputKnobBounds);
    repaint();
}

} // namespace Zel::lrva
