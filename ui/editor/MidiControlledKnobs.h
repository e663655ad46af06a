#pragma once
// One poll of the controller state behind a knob that a MIDI controller can drive, shared by the
// two expression sections.

namespace Zel::lrva
{
class MidiControlMap;
class LiravaKnobWithMidiCCSupport;

/** Reads the state of the knob's controller (the "dummy" entry when its engine parameter has
    none): a new value blinks the lamp and is taken, so each arrival blinks once; while the
    controller drives the parameter the knob shows the controller's position (mode 1), else the
    parameter (mode 0). The fallback entry is only read, never cleared. */
void showMidiControllerState (MidiControlMap& map, LiravaKnobWithMidiCCSupport& knob);

} // namespace Zel::lrva
