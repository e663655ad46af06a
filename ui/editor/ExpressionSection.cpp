/*
 * Lists the labels and knobs of the expression column for KnobSection to build.
 */
#include "ui/editor/ExpressionSection.h"

#include "engine/ParameterIds.h"
#include "ui/kit/LiravaLook.h"

namespace Zel::lrva
{

// The order matters: the header's getters count labels, plain knobs and MIDI knobs separately, so
// Power is MIDI knob 0, Manual MIDI knob 1 and Auto plain knob 0.
ExpressionSection::ExpressionSection (AudioPluginAudioProcessor& p, const juce::ValueTree& state)
    : KnobSection (p, state,
                   { Part::label ("Expression", 16.0, LiravaLook::sectionTitleColourId, titleBounds),
                     Part::midiKnob (0, Large, "Power", ParamID::Power, 11, "power", powerKnobBounds),
                     Part::label ("Vibrato", 14.0, LiravaLook::knobNameTextColourId, vibratoLabelBounds),
                     Part::knob (Small, "Auto", ParamID::VibratoAuto, "vibrato_auto", vibratoAutoKnobBounds),
                     Part::midiKnob (0, Small, "Manual", ParamID::VibratoManual, 1, "vibrato_manual", vibratoManualKnobBounds) },
                   cornerSize)
{
}

} // namespace Zel::lrva
