/*
 * Lists the parts of a two-knob column for KnobSection. Plain and MIDI knobs are numbered
 * separately, so both getters in the header use index 0.
 */
#include "ui/editor/ExpressionDynamicsSection.h"

#include "engine/ParameterIds.h"

namespace Zel::lrva
{

ExpressionDynamicsSection::ExpressionDynamicsSection (AudioPluginAudioProcessor& p, const juce::ValueTree& state)
    : KnobSection (p, state,
                   { Part::knob (Medium, "Presence", ParamID::Presence, "presence", presenceKnobBounds),
                     Part::midiKnob (outputIndicatorOffset, Medium, "Output", ParamID::Output, 7, "output", outputKnobBounds) },
                   0.0f)
{
}

} // namespace Zel::lrva
