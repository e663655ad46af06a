#include "ui/editor/PollWhileShowing.h"

#include "ui/kit/ComponentVisibility.h"

namespace Zel::lrva
{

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
    if (! isVisibleInWindow (owner))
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
    if (! isVisibleInWindow (owner))
    {
        stopTimer();
        return;
    }
    tick();
}

} // namespace Zel::lrva
