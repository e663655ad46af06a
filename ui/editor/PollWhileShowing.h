#pragma once
// A timer that runs only while its component can be seen: visible, with every parent visible,
// in a window on the desktop. A section hidden, taken out of its window or never put in one costs
// no timer at all.
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace Zel::lrva
{

/** Calls tick every intervalMs on the message thread while the owner is visible in a window; it
    watches the owner's and its parents' visibility and the owner's window, starting and stopping
    as they change. Starting also ticks once at once, so what the owner shows is current from the
    first frame. */
class PollWhileShowing : private juce::ComponentMovementWatcher,
                         private juce::Timer
{
public:
    PollWhileShowing (juce::Component& owner, int intervalMs, std::function<void()> tick);
    ~PollWhileShowing() override;

    bool isPolling() const noexcept { return isTimerRunning(); }
    int getIntervalMs() const noexcept { return interval; }

    /** Starts or stops the timer for the owner's current state. */
    void update();

private:
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override { update(); }
    void componentVisibilityChanged() override { update(); }
    void timerCallback() override;

    juce::Component& owner;
    const int interval;
    std::function<void()> tick;

    JUCE_DECLARE_NON_COPYABLE (PollWhileShowing)
};

} // namespace Zel::lrva
