#include "ui/editor/PollWhileShowing.h"

namespace Zel::lrva
{

namespace
{
/** Visible up to a window on the desktop. Not isShowing: that asks the X server whether the
    window is minimised, a round trip per call. */
bool visibleInWindow (const juce::Component& component) noexcept
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
    {
        if (! c->isVisible())
            return false;
        if (c->getParentComponent() == nullptr)
            return c->isOnDesktop();
    }
    return false;
}
} // namespace

PollWhileShowing::PollWhileShowing (juce::Component& o, int intervalMs, std::function<void()> t)
    : juce::ComponentMovementWatcher (&o), owner (o), interval (intervalMs), tick (std::move (t))
{
    update();
}

PollWhileShowing::~PollWhileShowing()
{
    stopTimer();
}

void PollWhileShowing::update()
{
    if (! visibleInWindow (owner))
    {
        stopTimer();
        return;
    }

    if (! isTimerRunning())
    {
        startTimer (interval);
        tick();
    }
}

void PollWhileShowing::timerCallback()
{
    // A window taken off the desktop tells its children nothing: stop here then.
    if (! visibleInWindow (owner))
    {
        stopTimer();
        return;
    }
    tick();
}

} // namespace Zel::lrva
