#pragma once
// The plain rotary control of the editor: a caption, a rotary slider drawn by the look, and a
// readout under it that a click turns into an entry field.
#include "ui/kit/KnobDrawing.h"
#include "ui/kit/KnobReadout.h"
#include "ui/kit/KnobSlider.h"
#include "ui/kit/animation/VBlankAnimatorUpdater.h"
#include <atomic>
#include <memory>

namespace Zel::lrva
{

/** A caption line, a rotary slider in one of three sizes and a clickable value readout. The knob
    knows nothing of parameters: its owner attaches one to `slider` (a
    SliderBinding of the editor), whose gestures KnobSlider frames. The slider's hover factor
    ("AnimationFactor") and a dark highlight behind the hovered readout fade in and out. */
class LiravaKnob : public juce::Component
{
public:
    /** The hover run of the knob drawing, written into the slider's "AnimationFactor". */
    struct KnobSliderAnimatorContext : AnimatorContextBase
    {
        KnobSliderAnimatorContext (juce::Slider& owner, double durationMs);
        void storeFactor (float factor) override;
        void factorChanged() override;

        juce::Slider& slider;
    };

    /** The fade of the readout highlight (100 ms). */
    struct ValueLabelAnimatorContext : KnobReadout::HighlightAnimatorContext
    {
        ValueLabelAnimatorContext (LiravaKnob& knob, double durationMs)
            : HighlightAnimatorContext (knob, knob.valueLabelFactor, durationMs) {}
    };

    /** A Medium knob with empty caption and readout and an unbound slider. */
    LiravaKnob();
    ~LiravaKnob() override;

    /** The size: stored, given to the slider's drawing, the hover run rebuilt, repainted. */
    void setKnobType (KnobType type);
    int getKnobType() const noexcept { return knobType; }

    /** Text appended to the readout when not empty (empty by default). */
    void setSuffix (const juce::String& newSuffix);

    /** Replaces the slider's hover run (200 ms for Large, 100 ms else), registered while showing. */
    void restartSliderAnimator();

    /** The readout: the slider's text for its value, then the suffix; no change message. */
    void updateValueLabel();

    juce::Label& getValueLabel() noexcept { return *valueLabel; }
    float getValueLabelFactor() const noexcept { return valueLabelFactor.load(); }
    juce::AnimatorUpdater& getUpdater() noexcept { return updater; }
    KnobSliderAnimatorContext& getKnobSliderAnimator() noexcept { return *knobSliderAnimator; }
    ValueLabelAnimatorContext& getValueLabelAnimator() noexcept { return *valueLabelAnimator; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void lookAndFeelChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The rotary control; the owner attaches the parameter and may set properties on it. */
    std::unique_ptr<KnobSlider> slider;
    /** The caption; the owner sets its text. */
    std::unique_ptr<juce::Label> nameLabel;

private:
    void showEntryField();
    void commitEntry();

    std::unique_ptr<juce::Label> valueLabel;
    juce::String suffix;
    int knobType = Medium;
    std::unique_ptr<KnobSliderAnimatorContext> knobSliderAnimator;
    std::unique_ptr<ValueLabelAnimatorContext> valueLabelAnimator;
    std::atomic<float> valueLabelFactor { 0.0f };
    juce::VBlankAnimatorUpdater updater { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiravaKnob)
};

} // namespace Zel::lrva
