/*
 * Holds the steps shared by sections that build knobs: making a titled knob, binding its slider to
 * a parameter, and tagging it for click counting. The caller owns both the knob and the returned
 * binding, and must keep the slider alive as long as the binding.
 */
#include "ui/editor/KnobBinding.h"

#include "settings/analytics/AnalyticsEventContext.h"

namespace Zel::lrva
{

std::unique_ptr<LiravaKnob> makeTitledKnob (KnobType type, const juce::String& title)
{
    auto knob = std::make_unique<LiravaKnob>();
    knob->setKnobType (type);
    knob->getNameLabel().setText (title, juce::dontSendNotification);
    return knob;
}

std::unique_ptr<SliderBinding> attachKnobSlider (juce::AudioProcessorValueTreeState& state,
                                                                   const juce::Identifier& parameterId,
                                                                   juce::Slider& slider)
{
    // An unknown id returns before the slider is touched, so its suffix and value stay as they
    // were.
    auto* parameter = state.getParameter (parameterId.toString());
    if (parameter == nullptr)
        return {};

    // Replaced (and the text refreshed) only when it differs.
    slider.setTextValueSuffix (" " + parameter->getLabel());
    auto attachment = std::make_unique<SliderBinding> (*parameter, slider);
    // Checked first because calling an empty std::function throws.
    if (slider.onValueChange != nullptr)
        slider.onValueChange();
    return attachment;
}

void tagKnobForClicks (juce::Slider& slider, juce::Label& valueLabel, const juce::String& tag)
{
    slider.getProperties().set (Analytics::EventTag::MouseSingleClick, tag);
    slider.getProperties().set (Analytics::EventTag::MouseDoubleClick, tag);
    valueLabel.getProperties().set (Analytics::EventTag::MouseSingleClick, tag);
}

} // namespace Zel::lrva
