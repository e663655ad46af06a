/*
 * Builds knobs that follow a MIDI controller and copies the controller map's state into them: the
 * lamp first, then the slider, then the mode.
 */
#include "ui/editor/MidiControlledKnobs.h"

#include "engine/MidiControlMap.h"
#include "ui/kit/LiravaKnobWithMidiCCSupport.h"

namespace Zel::lrva
{

std::unique_ptr<LiravaKnobWithMidiCCSupport> makeMidiControlledKnob (int indicatorOffset, KnobType type,
                                                                     const juce::String& title, int controller)
{
    auto knob = std::make_unique<LiravaKnobWithMidiCCSupport> (indicatorOffset);
    knob->setKnobType (type);
    knob->getNameLabel().setText (title, juce::dontSendNotification);
    knob->setMidiController (controller);
    return knob;
}

void showMidiControllerState (MidiControlMap& map, LiravaKnobWithMidiCCSupport& knob)
{
    const auto& id = getMidiControlledParameterId (knob.getMidiController());
    auto* own = map.find (id);
    // The own pointer is kept beside the reference because the lamp test below must tell the
    // parameter's entry from the fallback.
    auto& state = own != nullptr ? *own : map.atOrDummy (id);

    if (own != nullptr ? own->takeChanged() : state.changed.load())
        knob.getIndicator().triggerBlinking();

    int mode = 0;
    if (state.active.load())
    {
        // At once, so the readout shows the new position in this frame; a slider tells only of a
        // value that differs.
        knob.getMidiCCSlider().setValue ((double) state.value.load(), juce::sendNotificationSync);
        mode = 1;
    }
    // Set after the slider, so a knob entering mode 1 already holds the controller's position;
    // while inactive, the slider keeps its last one.
    knob.setMidiCCMode (mode);
}

} // namespace Zel::lrva
