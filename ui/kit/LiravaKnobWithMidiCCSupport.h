#pragma once
// The rotary control of a parameter that a MIDI controller can also drive: the plain knob's
// caption, slider and readout, a second slider that shows the controller, and a lamp that blinks
// when the controller moves.
#include "ui/kit/KnobDrawing.h"
#include "ui/kit/KnobReadout.h"
#include "ui/kit/KnobSlider.h"
#include "ui/kit/LiravaIndicator.h"
#include "ui/kit/animation/VBlankAnimatorUpdater.h"
#include <atomic>
#include <memory>

namespace Zel::lrva
{

/** Mode 0 shows the user slider (the parameter); mode 1 shows the MIDI-CC slider (0 to 127) and a
    readout of the parameter value at the controller's position. The owner polls the controller
    state and switches the mode, sets the MIDI-CC slider's value and blinks the indicator. A press
    or a wheel turn on the shown MIDI-CC slider hands control back: the user slider jumps to the
    controller's position (inside the gesture that the press or the turn begins) and the knob
    returns to mode 0. */
class LiravaKnobWithMidiCCSupport : public juce::Component
{
public:
    /** The hover run of both slider drawings, written into both sliders' "AnimationFactor". */
    struct KnobSliderAnimatorContext : AnimatorContextBase
    {
        KnobSliderAnimatorContext (juce::Slider& user, juce::Slider& midiCC, double durationMs);
        void storeFactor (float factor) override;
        void factorChanged() override;

        juce::Slider& userSlider;
        juce::Slider& midiCCSlider;
    };

    /** The fade of the readout highlight (100 ms), which also fades the indicator out. */
    struct ValueLabelAnimatorContext : KnobReadout::HighlightAnimatorContext
    {
        ValueLabelAnimatorContext (LiravaKnobWithMidiCCSupport& knob, double durationMs)
            : HighlightAnimatorContext (knob, knob.valueLabelFactor, durationMs) {}
    };

    /** valueRowOffset narrows the readout and moves the indicator right (the editor gives 6 for
        the output knob, 0 otherwise). */
    explicit LiravaKnobWithMidiCCSupport (int valueRowOffset);
    ~LiravaKnobWithMidiCCSupport() override;

    void setKnobType (KnobType type);
    int getKnobType() const noexcept { return knobType; }

    /** "LiravaKnobType" on both sliders. */
    void applyKnobType();

    /** Replaces the hover run of both drawings (200 ms for Large, 100 ms else), registered while showing. */
    void restartSliderAnimator();

    /** 1 shows the MIDI-CC slider in front, anything else the user slider; then the readout. */
    void setMidiCCMode (int mode);
    int getMidiCCMode() const noexcept { return midiCCMode; }

    /** The user-slider value at the MIDI-CC slider's proportion of travel. */
    double getMappedValue() const;

    /** The readout: the user slider's text for the mapped value (mode 1) or its own, then the suffix. */
    void updateValueLabel();

    /** The user slider jumps to the mapped value (asynchronous change message, delivered inside
        the gesture that follows), then mode 0. */
    void takeOverFromMidiCC();

    void setSuffix (const juce::String& newSuffix);

    juce::Label& getValueLabel() noexcept { return *valueLabel; }
    float getValueLabelFactor() const noexcept { return valueLabelFactor.load(); }
    juce::AnimatorUpdater& getUpdater() noexcept { return updater; }
    KnobSliderAnimatorContext& getKnobSliderAnimator() noexcept { return *knobSliderAnimator; }
    ValueLabelAnimatorContext& getValueLabelAnimator() noexcept { return *valueLabelAnimator; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void lookAndFeelChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The user slider; the owner attaches the parameter to it. */
    std::unique_ptr<KnobSlider> slider;
    std::unique_ptr<juce::Label> nameLabel;

private:
    std::unique_ptr<juce::Label> valueLabel;

public:
    /** Shows the controller value (0 to 127, interval 0.1); the owner sets it. */
    std::unique_ptr<juce::Slider> midiCCSlider;
    /** The lamp; the owner blinks it when the controller sends a new value. */
    std::unique_ptr<LiravaIndicator> indicator;

private:
    void showEntryField();
    void hideEntryField();
    void commitEntry();
    AnimatorContextBase* getHoverContextFor (const juce::MouseEvent&);

    juce::String suffix;
    int knobType = Medium;
    const int valueRowOffset;
    std::unique_ptr<KnobSliderAnimatorContext> knobSliderAnimator;
    std::unique_ptr<ValueLabelAnimatorContext> valueLabelAnimator;
    std::atomic<float> valueLabelFactor { 0.0f };
    juce::VBlankAnimatorUpdater updater { this };

public:
    /** The controller's MIDI channel and number; the owner sets and reads them, the knob does not. */
    int midiChannel = -1;
    int midiController = -1;

private:
    int midiCCMode = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiravaKnobWithMidiCCSupport)
};

} // namespace Zel::lrva
