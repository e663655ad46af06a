#pragma once
// The plain rotary control of the editor: a caption, a rotary slider drawn by the look, and a
// readout under it that a click turns into an entry field.
#include "ui/kit/RotaryKnobBase.h"

namespace Zel::lrva
{

/** A caption line, a rotary slider in one of three sizes and a clickable value readout. The knob
    knows nothing of parameters: its owner attaches one to getSlider() (a
    SliderBinding of the editor), whose gestures KnobSlider frames. The slider's hover factor
    ("AnimationFactor") and a dark highlight behind the hovered readout fade in and out. */
class LiravaKnob : public RotaryKnobBase
{
public:
    /** A Medium knob with empty caption and readout and an unbound slider. */
    LiravaKnob();
    ~LiravaKnob() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiravaKnob)
};

} // namespace Zel::lrva
