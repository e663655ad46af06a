#pragma once
// A slider or a button bound to a parameter through a ParameterBinding, a combo box through a
// RealtimeChoiceBinding: the controls behave towards the user and the host as with JUCE's
// parameter attachments, and a change from the audio thread costs that thread only an atomic store.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/RealtimeChoiceBinding.h"
#include "ui/editor/ParameterBinding.h"
#include "ui/kit/PollWhileShowing.h"

namespace Zel::lrva
{

/** The slider takes the parameter's range, skew, interval, texts and default (its double-click
    value); a drag (or any drag notification, a wheel turn's or a reset's) is one host gesture. */
class SliderBinding : private juce::Slider::Listener
{
public:
    SliderBinding (juce::RangedAudioParameter& parameter, juce::Slider& slider);
    ~SliderBinding() override;

    ParameterBinding& getBinding() noexcept { return binding; }

private:
    void show (float value);
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override { binding.beginGesture(); }
    void sliderDragEnded (juce::Slider*) override { binding.endGesture(); }

    juce::Slider& slider;
    bool ignoreCallbacks = false;
    ParameterBinding binding;

    JUCE_DECLARE_NON_COPYABLE (SliderBinding)
};

/** Item i of the box is choice i of a RealtimeChoiceBinding with as many choices as the box has
    items when it is made; a choice is one complete host gesture. A change from another thread is
    applied on the frames of the box's window while the box shows (a box kept hidden behind a
    control of its own, a spin box's, names that control as shownWith), and at once when it shows. */
class ComboBoxBinding : private juce::ComboBox::Listener
{
public:
    ComboBoxBinding (juce::RangedAudioParameter& parameter, juce::ComboBox& box, juce::Component* shownWith = nullptr);
    ~ComboBoxBinding() override;

    RealtimeChoiceBinding& getChoice() noexcept { return choice; }
    /** Whether the window's frames look for stored values (the box, or its shownWith, shows). */
    bool isPolling() const noexcept { return poll.isPolling(); }

private:
    void show (int index);
    void comboBoxChanged (juce::ComboBox*) override;

    juce::ComboBox& box;
    bool ignoreCallbacks = false;
    RealtimeChoiceBinding choice;
    PollWhileShowing poll;

    JUCE_DECLARE_NON_COPYABLE (ComboBoxBinding)
};

/** The button's toggle state is the parameter at or above one half; a click is one complete
    host gesture. */
class ButtonBinding : private juce::Button::Listener
{
public:
    ButtonBinding (juce::RangedAudioParameter& parameter, juce::Button& button);
    ~ButtonBinding() override;

    ParameterBinding& getBinding() noexcept { return binding; }

private:
    void show (float value);
    void buttonClicked (juce::Button*) override;

    juce::Button& button;
    bool ignoreCallbacks = false;
    ParameterBinding binding;

    JUCE_DECLARE_NON_COPYABLE (ButtonBinding)
};

} // namespace Zel::lrva
