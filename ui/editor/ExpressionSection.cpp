#include "ui/editor/ExpressionSection.h"

#include "engine/ParameterIds.h"
#include "plugin/PluginProcessor.h"
#include "ui/editor/KnobBinding.h"
#include "ui/editor/MidiControlledKnobs.h"
#include "ui/editor/SectionLook.h"
#include "ui/kit/LiravaKnob.h"
#include "ui/kit/LiravaKnobWithMidiCCSupport.h"
#include "ui/kit/LiravaLook.h"

namespace Zel::lrva
{

ExpressionSection::ExpressionSection (AudioPluginAudioProcessor& p, const juce::ValueTree& state)
    : processor (p), editorState (state)
{
    titleLabel = makeSectionLabel (*this, "Expression", 16.0, LiravaLook::sectionTitleColourId);
    addAndMakeVisible (*titleLabel);

    powerKnob = makeMidiControlledKnob (0, Large, "Power", 11);
    addAndMakeVisible (*powerKnob);

    vibratoLabel = makeSectionLabel (*this, "Vibrato", 14.0, LiravaLook::knobNameTextColourId);
    addAndMakeVisible (*vibratoLabel);

    vibratoAutoKnob = makeTitledKnob (Small, "Auto");
    addAndMakeVisible (*vibratoAutoKnob);

    vibratoManualKnob = makeMidiControlledKnob (0, Small, "Manual", 1);
    addAndMakeVisible (*vibratoManualKnob);

    auto& parameters = processor.getParameters();
    powerAttachment = attachKnobSlider (parameters, ParamID::Power, *powerKnob->slider);
    vibratoAutoAttachment = attachKnobSlider (parameters, ParamID::VibratoAuto, *vibratoAutoKnob->slider);
    vibratoManualAttachment = attachKnobSlider (parameters, ParamID::VibratoManual, *vibratoManualKnob->slider);

    editorState.addListener (this);

    tagKnobForClicks (*powerKnob->slider, powerKnob->getValueLabel(), "power");
    tagKnobForClicks (*vibratoAutoKnob->slider, vibratoAutoKnob->getValueLabel(), "vibrato_auto");
    tagKnobForClicks (*vibratoManualKnob->slider, vibratoManualKnob->getValueLabel(), "vibrato_manual");

    updateMidiCCState();
    poll = std::make_unique<PollWhileShowing> (*this, pollIntervalMs, [this] { updateMidiCCState(); });
}

ExpressionSection::~ExpressionSection()
{
    poll.reset();
    editorState.removeListener (this);
    editorState = {};
    vibratoManualAttachment.reset();
    vibratoAutoAttachment.reset();
    powerAttachment.reset();
    vibratoManualKnob.reset();
    vibratoAutoKnob.reset();
    vibratoLabel.reset();
    powerKnob.reset();
    titleLabel.reset();
}

void ExpressionSection::updateMidiCCState()
{
    auto& map = processor.getMidiControlMap();
    showMidiControllerState (map, *powerKnob);
    showMidiControllerState (map, *vibratoManualKnob);
}

void ExpressionSection::paint (juce::Graphics& g)
{
    paintSectionPanel (g, *this, cornerSize);
}

void ExpressionSection::resized()
{
    titleLabel->setBounds (titleBounds);
    powerKnob->setBounds (powerKnobBounds);
    vibratoLabel->setBounds (vibratoLabelBounds);
    vibratoAutoKnob->setBounds (vibratoAutoKnobBounds);
    vibratoManualKnob->setBounds (vibratoManualKnobBounds);
    repaint();
}

} // namespace Zel::lrva
