#include "engine/RealtimeChoiceBinding.h"

#include "util/EditorWake.h"

namespace Zel::lrva
{

RealtimeChoiceBinding::RealtimeChoiceBinding (juce::RangedAudioParameter& p, int choices, std::function<void (int)> changed)
    : parameter (p), numChoices (juce::jmax (0, choices)), selectionChanged (std::move (changed))
{
    parameter.addListener (this);
    show (parameter.getValue());
}

RealtimeChoiceBinding::~RealtimeChoiceBinding()
{
    cancelPendingUpdate();
    parameter.removeListener (this);
}

bool RealtimeChoiceBinding::update()
{
    if (! pending.load (std::memory_order_acquire) || ! pending.exchange (false))
        return false;
    show (pendingValue.load());
    return true;
}

void RealtimeChoiceBinding::parameterValueChanged (int, float newValue)
{
    // JUCE holds the parameter's listener lock while this runs, and the audio thread may wait on
    // it: whichever thread sets the parameter, only store; update() applies it.
    pendingValue.store (newValue);
    pending.store (true, std::memory_order_release);
    EditorWake::notify();
}

void RealtimeChoiceBinding::show (float normalisedValue)
{
    if (numChoices <= 0)
        return;
    moveTo (juce::jlimit (0, numChoices - 1, juce::roundToInt (normalisedValue * (float) (numChoices - 1))));
}

void RealtimeChoiceBinding::moveTo (int index)
{
    if (index == selectedIndex)
        return;
    selectedIndex = index;
    if (selectionChanged != nullptr)
        selectionChanged (index);
}

void RealtimeChoiceBinding::select (int index, juce::NotificationType notification)
{
    if (index < 0 || index >= numChoices || index == selectedIndex)
        return;

    selectedIndex = index;
    if (notification == juce::sendNotificationSync)
        tellChoice();
    else if (notification != juce::dontSendNotification)
        triggerAsyncUpdate();
}

void RealtimeChoiceBinding::handleAsyncUpdate()
{
    tellChoice();
}

void RealtimeChoiceBinding::tellChoice()
{
    const auto index = selectedIndex;
    // Choice k is the value k / (choices - 1); the parameter's echo finds the index already there.
    const auto value = numChoices > 1 ? (float) index / (float) (numChoices - 1) : 0.0f;
    if (value != parameter.getValue())
    {
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (value);
        parameter.endChangeGesture();
    }
    if (selectionChanged != nullptr)
        selectionChanged (index);
}

} // namespace Zel::lrva
