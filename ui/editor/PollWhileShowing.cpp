#include "ui/editor/PollWhileShowing.h"

#include "ui/kit/ComponentVisibility.h"

namespace Zel::lrva
{

namespace
{
// A frame that comes a little early still ticks: at 60 Hz a 16 ms poll ticks on every frame.
constexpr double frameSlackMs = 2.0;
} // namespace

PollWhileShowing::PollWhileShowing (juce::Component& o, int intervalMs, std::function<void()> t)
    : juce::ComponentMovementWatcher (&o), owner (o), interval (intervalMs), tick (std::move (t))
{
    update();
}

PollWhileShowing::~PollWhileShowing() = default;

bool PollWhileShowing::isPolling() const noexcept
{
    // A window taken off the desktop tells its children nothing, but its frames stop with it.
    return attachment != nullptr && isVisibleInWindow (owner);
}

void PollWhileShowing::update()
{
    if (! isVisibleInWindow (owner))
    {
        attachment.reset();
        return;
    }

    // Made only once the owner has a window: the attachment follows the owner's window as its
    // parents change, but finds no window put on the desktop under it later.
    if (attachment == nullptr)
    {
        attachment = std::make_unique<juce::VBlankAttachment> (&owner, [this] { onFrame(); });
        tickNow();
    }
}

void PollWhileShowing::onFrame()
{
    if (! isVisibleInWindow (owner))
        return;

    if (juce::Time::getMillisecondCounterHiRes() - lastTickMs + frameSlackMs >= (double) interval)
        tickNow();
}

void PollWhileShowing::tickNow()
{
    lastTickMs = juce::Time::getMillisecondCounterHiRes();
    tick();
}

} // namespace Zel::lrva
