/*
 * Keeps sliders, combo boxes and buttons in step with plugin parameters in both directions. A
 * parameter change reaches show(), which sets the control with a synchronous notification, and the
 * class's own listener callback drops that echo because ignoreCallbacks is set. A user's change
 * arrives at the same callback with the flag clear and goes on to the binding. The constructors
 * register as listener last and the destructors deregister, so the control must outlive its
 * binding object.
 */
#include "ui/editor/ControlBindings.h"

namespace Zel::lrva
{

namespace
{
/** The parameter's range for a slider whose own ends may differ: the conversions run over the
    slider's current ends with the parameter's skew and snapping. */
juce::NormalisableRange<double> sliderRangeOf (const juce::RangedAudioParameter& parameter)
{
    // Each conversion below carries its own copy of this range and overwrites the ends on every
    // call, so the parameter's range stays untouched. A linear 0 to 10 range called with ends 0
    // and 20 turns 0.5 into 10.
    auto range = parameter.getNormalisableRange();
    auto over = [range] (double start, double end) mutable -> juce::NormalisableRange<float>&
    {
        range.start = (float) start;
        range.end = (float) end;
        return range;
    };
    juce::NormalisableRange<double> result {
        (double) range.start, (double) range.end,
        [over] (double start, double end, double normalised) mutable { return (double) over (start, end).convertFrom0to1 ((float) normalised); },
        [over] (double start, double end, double value) mutable { return (double) over (start, end).convertTo0to1 ((float) value); },
        [over] (double start, double end, double value) mutable { return (double) over (start, end).snapToLegalValue ((float) value); }
    };
    // The constructor taking functions leaves interval and skew at their defaults; the slider
    // reads the interval for its step and decimal places.
    result.interval = range.interval;
    result.skew = range.skew;
    result.symmetricSkew = range.symmetricSkew;
    return result;
}
} // namespace

//==============================================================================
SliderBinding::SliderBinding (juce::RangedAudioParameter& parameter, juce::Slider& s)
    : slider (s), binding (parameter, s, [this] (float value) { show (value); })
{
    slider.valueFromTextFunction = [&parameter] (const juce::String& text)
    { return (double) parameter.convertFrom0to1 (parameter.getValueForText (text)); };
    slider.textFromValueFunction = [&parameter] (double value)
    { return parameter.getText (parameter.convertTo0to1 ((float) value), 0); };
    slider.setDoubleClickReturnValue (true, parameter.convertFrom0to1 (parameter.getDefaultValue()));
    slider.setNormalisableRange (sliderRangeOf (parameter));

    binding.sendInitialUpdate();
    // Called by hand because setValue() notifies nobody when the slider already holds the initial
    // value.
    slider.valueChanged();
    slider.addListener (this);
}

SliderBinding::~SliderBinding()
{
    slider.removeListener (this);
}

void SliderBinding::show (float value)
{
    // The notification has to be synchronous: an asynchronous one would arrive after the flag is
    // restored and be written back as a user's change.
    const juce::ScopedValueSetter<bool> ignore (ignoreCallbacks, true);
    slider.setValue (value, juce::sendNotificationSync);
}

void SliderBinding::sliderValueChanged (juce::Slider*)
{
    if (! ignoreCallbacks)
        binding.setValueAsPartOfGesture ((float) slider.getValue());
}

//==============================================================================
ComboBoxBinding::ComboBoxBinding (juce::RangedAudioParameter& parameter, juce::ComboBox& b, juce::Component* shownWith)
    : box (b), choice (parameter, b.getNumItems(), [this] (int index) { show (index); }),
      poll (shownWith != nullptr ? *shownWith : b, [this] { choice.update(); })
{
    box.addListener (this);
}

ComboBoxBinding::~ComboBoxBinding()
{
    box.removeListener (this);
}

void ComboBoxBinding::show (int index)
{
    if (index == box.getSelectedItemIndex())
        return;
    const juce::ScopedValueSetter<bool> ignore (ignoreCallbacks, true);
    box.setSelectedItemIndex (index, juce::sendNotificationSync);
}

void ComboBoxBinding::comboBoxChanged (juce::ComboBox*)
{
    if (ignoreCallbacks)
        return;
    // A box left with nothing selected (a spin box stepped past its end) is no choice: it shows
    // the parameter's again.
    const auto index = box.getSelectedItemIndex();
    if (index < 0)
        show (choice.getSelectedIndex());
    else
        choice.select (index);
}

//==============================================================================
ButtonBinding::ButtonBinding (juce::RangedAudioParameter& parameter, juce::Button& b)
    : button (b), binding (parameter, b, [this] (float value) { show (value); })
{
    binding.sendInitialUpdate();
    button.addListener (this);
}

ButtonBinding::~ButtonBinding()
{
    button.removeListener (this);
}

void ButtonBinding::show (float value)
{
    const juce::ScopedValueSetter<bool> ignore (ignoreCallbacks, true);
    // The value is in the parameter's units, so it is normalised first: in a linear 0 to 10 range,
    // 5 becomes 0.5 and turns the button on. This notification counts as a click, hence the guard.
    button.setToggleState (binding.getParameter().convertTo0to1 (value) >= 0.5f, juce::sendNotificationSync);
}

void ButtonBinding::buttonClicked (juce::Button*)
{
    if (ignoreCallbacks)
        return;
    // The toggle state is only read here, so the button must already have toggled itself when its
    // click is reported.
    binding.setValueAsCompleteGesture (binding.getParameter().convertFrom0to1 (button.getToggleState() ? 1.0f : 0.0f));
}

} // namespace Zel::lrva
