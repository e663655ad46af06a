/*
 * Creates three medium knobs, binds each slider to its processor parameter and tags it for click
 * counting, then stacks them at fixed positions. The constructor works in that order because
 * binding and tagging both need the finished sliders. The section paints nothing itself.
 */
#include "ui/editor/IdentityVariationSection.h"

#include "engine/ParameterIds.h"
#include "plugin/PluginProcessor.h"
#include "ui/editor/KnobBinding.h"

namespace Zel::lrva
{

namespace
{
// Each knob is 110 high with a gap of 8, so the tops fall at 0, 118 and 236, and the last ends at
// 346, the height the identity column gives this section.
const juce::Rectangle<int> formantKnobBounds { 0, 0, 66, 110 };
const juce::Rectangle<int> attackKnobBounds { 0, 118, 66, 110 };
const juce::Rectangle<int> airKnobBounds { 0, 236, 66, 110 };
} // namespace

IdentityVariationSection::IdentityVariationSection (AudioPluginAudioProcessor& p, const juce::ValueTree& state)
    : processor (p), editorState (state)
{
    const auto makeKnob = [this] (const juce::String& title)
    {
        auto knob = makeTitledKnob (Medium, title);
        addAndMakeVisible (*knob);
        return knob;
    };
    formantKnob = makeKnob ("Formant");
    attackKnob = makeKnob ("Attack");
    airKnob = makeKnob ("Air");

    auto& parameters = processor.getParameters();
    // The attachment is null if the parameter is not in the state; the knob is then still shown,
    // but moves nothing.
    formantAttachment = attachKnobSlider (parameters, ParamID::Formant, formantKnob->getSlider());
    attackAttachment = attachKnobSlider (parameters, ParamID::Attack, attackKnob->getSlider());
    airAttachment = attachKnobSlider (parameters, ParamID::Air, airKnob->getSlider());

    editorState.addListener (this);

    tagKnobForClicks (formantKnob->getSlider(), formantKnob->getValueLabel(), "formant");
    tagKnobForClicks (attackKnob->getSlider(), attackKnob->getValueLabel(), "attack");
    tagKnobForClicks (airKnob->getSlider(), airKnob->getValueLabel(), "air");
}

IdentityVariationSection::~IdentityVariationSection()
{
    editorState.removeListener (this);
}

void IdentityVariationSection::paint (juce::Graphics&) {}

void IdentityVariationSection::resized()
{
    formantKnob->setBounds (formantKnobBounds);
    attackKnob->setBounds (attackKnobBounds);
    airKnob->setBounds (airKnobBounds);
}

} // namespace Zel::lrva
