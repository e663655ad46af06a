#include "ui/editor/ParameterBinding.h"

#include "ui/kit/ComponentVisibility.h"

namespace Zel::lrva
{

/** The message thread's timer for the bindings whose controls show; it runs only while it has one. */
class ParameterBinding::SharedPoll : private juce::Timer
{
public:
    ~SharedPoll() override { stopTimer(); }

    void add (ParameterBinding& binding)
    {
        bindings.addIfNotAlreadyThere (&binding);
        if (! isTimerRunning())
            startTimer (pollIntervalMs);
    }

    void remove (ParameterBinding& binding)
    {
        bindings.removeFirstMatchingValue (&binding);
        if (bindings.isEmpty())
            stopTimer();
    }

private:
    void timerCallback() override
    {
        // Backwards: a binding whose window went (which tells its children nothing) leaves here.
        for (int i = bindings.size(); --i >= 0;)
            if (i < bindings.size())
                bindings.getUnchecked (i)->updatePolling();
    }

    juce::Array<ParameterBinding*> bindings;
};

/** Hears the control's and its parents' visibility and the control's window. */
class ParameterBinding::ShowWatcher : private juce::ComponentMovementWatcher
{
public:
    ShowWatcher (ParameterBinding& b, juce::Component& control) : juce::ComponentMovementWatcher (&control), binding (b) {}

private:
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override { binding.updatePolling(); }
    void componentVisibilityChanged() override { binding.updatePolling(); }

    ParameterBinding& binding;
};

ParameterBinding::ParameterBinding (juce::RangedAudioParameter& p, juce::Component& c,
                                    std::function<void (float)> showValue)
    : parameter (p), control (c), show (std::move (showValue))
{
    static_assert (std::atomic<float>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
    parameter.addListener (this);
    watcher = std::make_unique<ShowWatcher> (*this, control);
    updatePolling();
}

ParameterBinding::~ParameterBinding()
{
    watcher.reset();
    if (polling)
        sharedPoll->remove (*this);
    parameter.removeListener (this);
    endOpenGestures();
}

void ParameterBinding::updatePolling()
{
    const auto shows = isVisibleInWindow (control);
    if (shows != polling)
    {
        polling = shows;
        if (shows)
            sharedPoll->add (*this);
        else
            sharedPoll->remove (*this);
    }
    if (shows)
        applyPendingValue();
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
