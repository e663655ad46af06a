#pragma once
// The user slider of the knobs: a rotary juce::Slider whose changes reach an attached parameter
// (the editor's SliderBinding, or any parameter attachment) framed as gestures, so a host records
// one undoable edit.
#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>

namespace Zel::lrva
{

/** A juce::Slider with the framework's rotary defaults whose gestures reach the host as gestures.

    - A drag is the framework's own: the press begins a gesture and the release ends it. So is the
      double-click reset (the return value the attachment sets): one gesture of its own.
    - A wheel turn is one gesture however many notches it has. The framework frames every notch
      alone, which a host records as a flood of one-notch edits; here the first notch begins the
      gesture and it ends once no notch has come for wheelGestureIdleMs, or at once when a button
      is pressed on the slider, a value is set as a gesture, or the slider is disabled, hidden or
      taken out of its window (hidden with a parent, no notch can come, so it ends at the idle
      time). The step per notch is the framework's.
    - setValueAsGesture sets a value (a typed one) as one complete gesture.
    - setValueForNextGesture sets a value with an asynchronous change message, as a take-over
      does just before the press or wheel notch that it hands on: if a gesture of this slider
      begins before the message is delivered, the value reaches the listeners inside that gesture,
      never after its end.
*/
class KnobSlider : public juce::Slider,
                   private juce::Slider::Listener,
                   private juce::Timer
{
public:
    /** How long the wheel must rest before its gesture ends. Notches of one turn come some
        10-100 ms apart; a pause longer than this starts a new edit. */
    static constexpr int wheelGestureIdleMs = 300;

    KnobSlider();
    ~KnobSlider() override;

    /** Drag start, the value with a synchronous change message (snapped to the interval), drag end. */
    void setValueAsGesture (double newValue);

    /** Sets the value with an asynchronous change message that the next gesture delivers inside itself. */
    void setValueForNextGesture (double newValue);

    bool isWheelGestureOpen() const noexcept { return wheelGesture.has_value(); }

    /** Ends an open wheel gesture now. */
    void endWheelGesture();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void enablementChanged() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

private:
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void timerCallback() override;

    void deliverHeldValue();
    double getWheelStep (double value, double wheelAmount);

    std::optional<juce::Slider::ScopedDragNotification> wheelGesture;
    juce::Time lastWheelTime;
    int openGestures = 0;
    bool valueHeld = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSlider)
};

/** Rotary vertical drag without a text box (not read-only, 0 x 0): how both knobs set up their sliders. */
void setUpKnobSliderStyle (juce::Slider& slider);

} // namespace Zel::lrva
