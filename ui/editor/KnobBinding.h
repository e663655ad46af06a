#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "ui/editor/ControlBindings.h"
#include "ui/kit/LiravaKnob.h"

namespace Zel::lrva
{

/** A knob of the type with its caption, not yet added to any parent. */
std::unique_ptr<LiravaKnob> makeTitledKnob (KnobType type, const juce::String& title);

/** Binds a knob's slider to a parameter of the state as every pane does: the parameter looked up
    by id, the slider's text suffix a space and the parameter's unit label, a SliderBinding (safe
    for automation from the audio thread), then the slider's onValueChange run once so its readout shows the value at once.
    Null, and the slider left unbound, when the state has no such parameter. */
std::unique_ptr<SliderBinding> attachKnobSlider (juce::AudioProcessorValueTreeState& state,
                                                                   const juce::Identifier& parameterId,
                                                                   juce::Slider& slider);

/** Makes a knob take part in click counting under its tag: the slider under both the single- and
    the double-click name, the value label under the single-click name only. */
void tagKnobForClicks (juce::Slider& slider, juce::Label& valueLabel, const juce::String& tag);

} // namespace Zel::lrva
