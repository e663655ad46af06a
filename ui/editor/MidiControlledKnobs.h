#pragma once
// The knobs a MIDI controller can drive, as the two expression sections make and poll them.
#include <juce_core/juce_core.h>
#include <memory>

#include "ui/kit/KnobDrawing.h"

namespace Zel::lrva
{
class MidiControlMap;
class LiravaKnobWithMidiCCSupport;

/** A knob of the type with its caption, following the controller number; not yet added to any parent. */
std::unique_ptr<LiravaKnobWithMidiCCSupport> makeMidiControlledKnob (int indicatorOffset, KnobType type,
                                                                     const juce::String& title, int controller);

/** Reads the state of the knob's controller (the "dummy" entry when its engine parameter has
    none): a new value blinks the lamp and is taken, so each arrival blinks once; while the
    controller drives the parameter the knob shows the controller's position (mode 1), else the
    parameter (mode 0). The fallback entry is only read, never cleared. */
void showMidiControllerState (MidiControlMap& map, LiravaKnobWithMidiCCSupport& knob);

} // namespace Zel::lrva
