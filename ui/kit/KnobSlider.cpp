#include "ui/kit/KnobSlider.h"

#include <cmath>

namespace Zel::lrva
{

KnobSlider::KnobSlider()
{
    setUpKnobSliderStyle (*this);
    addListener (this);
}

KnobSlider::~KnobSlider()
{
    endWheelGesture();
    removeListener (this);
}

void KnobSlider::setValueAsGesture (double newValue)
{
    endWheelGesture();
    const ScopedDragNotification gesture (*this);
    setValue (newValue, juce::sendNotificationSync);
    deliverHeldValue();
}

void KnobSlider::setValueForNextGesture (double newValue)
{
    const auto before = getValue();
    setValue (newValue, juce::sendNotificationAsync);

    if (getValue() != before)
        valueHeld = true;
}

void KnobSlider::endWheelGesture()
{
    stopTimer();
    wheelGesture.reset();
}

void KnobSlider::mouseDown (const juce::MouseEvent& e)
{
    // A press ends a wheel turn before its own gesture begins, so gestures never nest.
    endWheelGesture();
    juce::Slider::mouseDown (e);
    deliverHeldValue();
}

void KnobSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! isEnabled() || ! isScrollWheelEnabled())
    {
        juce::Slider::mouseWheelMove (e, wheel); // the framework hands it to an ancestor
        return;
    }

    // As the framework does: a repeated event (same time) is dropped, and a held button turns nothing.
    if (e.eventTime == lastWheelTime)
        return;

    lastWheelTime = e.eventTime;

    if (getMaximum() <= getMinimum() || e.mods.isAnyMouseButtonDown())
        return;

    hideTextBox (false);

    const auto value = getValue();
    const auto amount = (std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY)
                      * (wheel.isReversed ? -1.0f : 1.0f);
    const auto delta = getWheelStep (value, amount);

    if (delta == 0.0 && ! valueHeld)
        return;

    if (! wheelGesture.has_value())
        wheelGesture.emplace (*this);

    if (delta != 0.0)
    {
        const auto newValue = value + juce::jmax (getInterval(), std::abs (delta)) * (delta < 0 ? -1.0 : 1.0);
        setValue (snapValue (newValue, notDragging), juce::sendNotificationSync);
    }

    deliverHeldValue();
    startTimer (wheelGestureIdleMs);
}

double KnobSlider::getWheelStep (double value, double wheelAmount)
{
    // The framework's step: 15 % of the travel per unit of wheel movement.
    auto newPos = valueToProportionOfLength (value) + wheelAmount * 0.15;
    newPos = (isRotary() && ! getRotaryParameters().stopAtEnd) ? newPos - std::floor (newPos)
                                                                : juce::jlimit (0.0, 1.0, newPos);
    return proportionOfLengthToValue (newPos) - value;
}

void KnobSlider::enablementChanged()
{
    juce::Slider::enablementChanged();

    if (! isEnabled())
        endWheelGesture();
}

void KnobSlider::visibilityChanged()
{
    juce::Slider::visibilityChanged();

    if (! isShowing())
        endWheelGesture();
}

void KnobSlider::parentHierarchyChanged()
{
    juce::Slider::parentHierarchyChanged();

    if (! isShowing())
        endWheelGesture();
}

void KnobSlider::timerCallback()
{
    endWheelGesture();
}

void KnobSlider::sliderValueChanged (juce::Slider*)
{
    // Delivered, by the message loop or by a synchronous change.
    valueHeld = false;
}

void KnobSlider::sliderDragStarted (juce::Slider*) { ++openGestures; }
void KnobSlider::sliderDragEnded (juce::Slider*)   { openGestures = juce::jmax (0, openGestures - 1); }

void KnobSlider::deliverHeldValue()
{
    if (! valueHeld || openGestures == 0)
        return;

    // JUCE hands a pending change message to the listeners only from the message loop. A silent
    // step away and a synchronous step back hands them the current value now, inside the gesture,
    // and drops the pending message.
    valueHeld = false;
    const auto value = getValue();
    setValue (value != getMinimum() ? getMinimum() : getMaximum(), juce::dontSendNotification);
    setValue (value, juce::sendNotificationSync);
}

void setUpKnobSliderStyle (juce::Slider& slider)
{
    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
}

} // namespace Zel::lrva
