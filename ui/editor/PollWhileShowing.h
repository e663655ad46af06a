#pragma once
// A poll that runs only while its component can be seen: visible, with every parent visible,
// in a window on the desktop. A section hidden, taken out of its window or never put in one costs
// nothing at all.
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

namespace Zel::lrva
{

/** Calls tick on the message thread, at most every intervalMs, on the vertical blanks of the
    owner's window while the owner is visible in it; it watches the owner's and its parents'
    visibility and the owner's window, starting and stopping as they change. Starting also ticks
    once at once, so what the owner shows is current from the first frame.

    It rides on the window's own frame clock (which the window runs anyway to draw) rather than a
    timer of its own: a poll adds no wake-up of the message thread or of the timer thread. */
class PollWhileShowing : private juce::ComponentMovementWatcher
{
public:
    PollWhileShowing (juce::Component& owner, int intervalMs, std::function<void()> tick);
    ~PollWhileShowing() override;

    /** Attached to a window on the desktop and visible in it. */
    bool isPolling() const noexcept;
    int getIntervalMs() const noexcept { return interval; }

    /** Starts or stops polling for the owner's current state. */
    void update();

private:
    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;

    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override { update(); }
    void componentVisibilityChanged() override { update(); }
    void onFrame();
    void tickNow();

    juce::Component& owner;
    const int interval;
    std::function<void()> tick;
    std::unique_ptr<juce::VBlankAttachment> attachment;
    double lastTickMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE (PollWhileShowing)
};

} // namespace Zel::lrva
