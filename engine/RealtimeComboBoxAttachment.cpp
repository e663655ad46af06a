/*
 * Ties a combo box's selection to a parameter in both directions. A parameter change made under
 * the message lock moves the box at once; from another thread it is only stored until update()
 * shows it. A choice in the box goes back as one change gesture.
 */
#include "engine/RealtimeComboBoxAttachment.h"

namespace Zel::lrva
{

RealtimeComboBoxAttachment::RealtimeComboBoxAttachment (juce::RangedAudioParameter& p, juce::ComboBox& b)
    : parameter (p), box (b)
{
    parameter.addListener (this);
    sendInitialUpdate();
    box.addListener (this);
}

RealtimeComboBoxAttachment::~RealtimeComboBoxAttachment()
{
    box.removeListener (this);
    parameter.removeListener (this);
}

void RealtimeComboBoxAttachment::sendInitialUpdate()
{
    show (parameter.getValue());
}

bool RealtimeComboBoxAttachment::update()
{
    if (! pending.exchange (false))
        return false;
    show (pendingValue.load());
    return true;
}

void RealtimeComboBoxAttachment::parameterValueChanged (int, float newValue)
{
    // A lock-free test: true on the message thread and on a thread holding its lock.
    if (juce::MessageManager::existsAndIsLockedByCurrentThread())
    {
        // Drops an older stored value, which update() would otherwise show over this newer one.
        pending.store (false);
        show (newValue);
        return;
    }
    pendingValue.store (newValue);
    // Set after the value, so an update() that sees the flag finds this value or a later one.
    pending.store (true);
}

void RealtimeComboBoxAttachment::show (float normalisedValue)
{
    const auto index = juce::roundToInt (normalisedValue * (float) (box.getNumItems() - 1));
    if (index == box.getSelectedItemIndex())
        return;
    // The box's other listeners hear the move, but comboBoxChanged() must not echo the rounded
    // index into the parameter.
    const juce::ScopedValueSetter<bool> ignore (ignoreCallbacks, true);
    box.setSelectedItemIndex (index, juce::sendNotificationSync);
}

void RealtimeComboBoxAttachment::comboBoxChanged (juce::ComboBox*)
{
    if (ignoreCallbacks)
        return;
    const auto items = box.getNumItems();
    // Item 3 of 5 gives 3 / 4 = 0.75; a single item would divide by zero.
    const auto value = items > 1 ? (float) box.getSelectedItemIndex() / (float) (items - 1) : 0.0f;
    if (value == parameter.getValue())
        return;
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (value);
    parameter.endChangeGesture();
}

} // namespace Zel::lrva
