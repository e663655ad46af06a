#include "ui/editor/MidiControlledKnobs.h"

#include "engine/MidiControlMap.h"
#include "ui/kit/LiravaKnobWithMidiCCSupport.h"

namespace Zel::lrva
{

void showMidiControllerState (MidiControlMap& map, LiravaKnobWithMidiCCSupport& knob)
{
    const auto& id = getMidiControlledParameterId (knob.midiController);
    auto* own = map.find (id);
    auto& state = own != nullptr ? *own : map.atOrDummy (id);

    if (own != nullptr ? own->takeChanged() : state.changed.load())
        knob.indicator->triggerBlinking();

    int mode = 0;
    if (state.active.load())
    {
        knob.midiCCSlider->setValue ((double) state.value.load(), juce::sendNotification);
        mode = 1;
    }
    knob.setMidiCCMode (mode);
}

} // namespace Zel::lrva
