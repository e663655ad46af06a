#include "ui/editor/ParameterBinding.h"

namespace Zel::lrva
{

ParameterBinding::ParameterBinding (juce::RangedAudioParameter& p, juce::Component& c,
                                    std::function<void (float)> showValue)
    : parameter (p), show (std::move (showValue)), poll (c, [this] { applyPendingValue(); })
{
    static_assert (std::atomic<float>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
    parameter.addListener (this);
}

ParameterBinding::~ParameterBinding()
{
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
    // Most frames find nothing stored: one load.
    if (pending.load (std::memory_order_acquire) && pending.exchange (false))
        show (parameter.convertFrom0to1 (pendingValue.load()));
}

void ParameterBinding::parameterValueChanged (int, float newValue)
{
    // JUCE holds the parameter's listener lock while this runs, and the audio thread takes that
    // lock for the host's automation: store, tell the editor's polls, and return, whichever thread
    // this is.
    pendingValue.store (newValue);
    pending.store (true, std::memory_order_release);
    EditorWake::notify();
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
