#pragma once
// The rotary control of a parameter that a MIDI controller can also drive: the plain knob's
// caption, slider and readout, a second slider that shows the controller, and a lamp that blinks
// when the controller moves.
#include "ui/kit/LiravaIndicator.h"
#include "ui/kit/RotaryKnobBase.h"

namespace Zel::lrva
{

/** Mode 0 shows the user slider (the parameter); mode 1 shows the MIDI-CC slider (0 to 127) and a
    readout of the parameter value at the controller's position. The owner polls the controller
    state and switches the mode, sets the MIDI-CC slider's value and blinks the indicator. A press
    or a wheel turn on the shown MIDI-CC slider hands control back: the user slider jumps to the
    controller's position (inside the gesture that the press or the turn begins) and the knob
    returns to mode 0. */
class LiravaKnobWithMidiCCSupport : public RotaryKnobBase
{
public:
    /** valueRowOffset narrows the readout and moves the indicator right (the editor gives 6 for
        the output knob, 0 otherwise). */
    explicit LiravaKnobWithMidiCCSupport (int valueRowOffset);
    ~LiravaKnobWithMidiCCSupport() override;

    /** 1 shows the MIDI-CC slider in front, anything else the user slider; then the readout.
        Setting the mode it has already does nothing. */
    void setMidiCCMode (int mode);
    int getMidiCCMode() const noexcept { return midiCCMode; }

    /** The user-slider value at the MIDI-CC slider's proportion of travel. */
    double getMappedValue() const;

    /** The user slider jumps to the mapped value (asynchronous change message, delivered inside
        the gesture that follows), then mode 0. */
    void takeOverFromMidiCC();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    /** Shows the controller value (0 to 127, interval 0.1); the owner sets it. */
    juce::Slider& getMidiCCSlider() noexcept { return *midiCCSlider; }
    /** The lamp; the owner blinks it when the controller sends a new value. */
    LiravaIndicator& getIndicator() noexcept { return *indicator; }

    /** The controller's MIDI channel and number (-1: none); the owner sets and reads them, the
        knob does not. */
    void setMidiChannel (int channel) noexcept { midiChannel = channel; }
    int getMidiChannel() const noexcept { return midiChannel; }
    void setMidiController (int controller) noexcept { midiController = controller; }
    int getMidiController() const noexcept { return midiController; }

protected:
    double getShownValue() const override;
    std::optional<double> getEntryValue() const override;
    void entryFieldShown() override;
    void entryFieldHidden() override;
    void beforeEntryApplied() override;
    void layOutExtras (juce::Rectangle<int> sliderArea, int sliderSize, int readoutGap) override;

private:
    void applyMidiCCMode (int mode);

    const int valueRowOffset;
    int midiCCMode = 0;
    int midiChannel = -1;
    int midiController = -1;
    std::unique_ptr<juce::Slider> midiCCSlider;
    std::unique_ptr<LiravaIndicator> indicator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiravaKnobWithMidiCCSupport)
};

} // namespace Zel::lrva
