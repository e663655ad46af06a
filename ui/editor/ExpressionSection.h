#pragma once
#include "ui/editor/KnobSection.h"

namespace Zel::lrva
{

/**
    The second column of the body: the title "Expression", a large Power knob and, under the
    caption "Vibrato", the Auto and Manual knobs, each bound to its parameter. Power follows MIDI
    controller 11 and Manual controller 1: every 16 ms, while the section is visible in a window,
    it reads the processor's controller states, blinks a knob's lamp for each new controller
    value and shows the controller's position while the controller drives the parameter.
*/
class ExpressionSection : public KnobSection
{
public:
    static inline const juce::Rectangle<int> titleBounds { 24, 16, 150, 20 };
    static inline const juce::Rectangle<int> powerKnobBounds { 24, 52, 150, 198 };
    static inline const juce::Rectangle<int> vibratoLabelBounds { 76, 266, 46, 16 };
    static inline const juce::Rectangle<int> vibratoAutoKnobBounds { 25, 290, 70, 92 };
    static inline const juce::Rectangle<int> vibratoManualKnobBounds { 103, 290, 70, 92 };
    static constexpr float cornerSize = 16.0f;

    ExpressionSection (AudioPluginAudioProcessor& processor, const juce::ValueTree& editorState);

    juce::Label& getTitleLabel() noexcept { return getLabel (0); }
    juce::Label& getVibratoLabel() noexcept { return getLabel (1); }
    LiravaKnobWithMidiCCSupport& getPowerKnob() noexcept { return getMidiKnob (0); }
    LiravaKnob& getVibratoAutoKnob() noexcept { return getKnob (0); }
    LiravaKnobWithMidiCCSupport& getVibratoManualKnob() noexcept { return getMidiKnob (1); }
};

} // namespace Zel::lrva
