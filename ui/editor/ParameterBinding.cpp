#include "ui/editor/ParameterBinding.h"

namespace Zel::lrva
{

ParameterBinding::ParameterBinding (juce::RangedAudioParameter& p, juce::Component& control,
                                    std::function<void (float)> showValue)
    : parameter (p), show (std::move (showValue))
{
    static_assert (std::atomic<float>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
    parameter.addListener (this);
    poll = std::make_unique<PollWhileShowing> (control, pollIntervalMs, [this] { applyPendingValue(); });
}

ParameterBinding::~ParameterBinding()
{
    poll.reset();
    parameter.removeListener (this);
    endOpenGestures();
}

void ParameterBinding::sendInitialUpdate()
{
    pending.store (false);
    show (parameter.convertFrom0to1 (parameter.getValue()));
}

void ParameterBinding::applyPendingValue()
{
    if (pending.exchange (false))
        show (parameter.convertFrom0to1 (pendingValue.load()));
}

void ParameterBinding::parameterValueChanged (int, float newValue)
{
    // A lock-free test: true on the message thread and on a thread holding its lock.
    if (juce::MessageManager::existsAndIsLockedByCurrentThread())
    {
        pending.store (false);
        show (parameter.convertFrom0to1 (newValue));
        return;
    }
    pendingValue.store (newValue);
    pending.store (true);
}

void ParameterBinding::beginGesture()
{
    ++openGestures;
    parameter.beginChangeGesture();
}

void ParameterBinding::setValueAsPartOfGesture (float value)
{
    const auto normalised = parameter.convertTo0to1 (value);
    if (parameter.getValue() != normalised)
        parameter.setValueNotifyingHost (normalised);
}

void ParameterBinding::endGesture()
{
    if (openGestures == 0)
        return;
    --openGestures;
    parameter.endChangeGesture();
}

void ParameterBinding::setValueAsCompleteGesture (float value)
{
    if (parameter.getValue() == parameter.convertTo0to1 (value))
        return;
    beginGesture();
    setValueAsPartOfGesture (value);
    endGesture();
}

void ParameterBinding::endOpenGestures()
{
    while (openGestures > 0)
        endGesture();
}

} // namespace Zel::lrva
