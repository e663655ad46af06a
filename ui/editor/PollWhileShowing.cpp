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

    // Made only once the owner has a window, and again for each new one.
    if (attachment == nullptr)
    {
        attachment = std::make_unique<juce::VBlankAttachment> (&owner, [this] { onFrame(); });
        tickNow();
    }
}

void PollWhileShowing::componentPeerChanged()
{
    // A window put back on the desktop starts afresh: what changed while it was away shows at once.
    attachment.reset();
    update();
}

void PollWhileShowing::onFrame()
{
    // No walk up the parents here: the frames stop whenever the owner cannot be seen.
    if (interval > everyFrame)
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (now - lastTickMs + frameSlackMs < (double) interval)
            return;
        lastTickMs = now;
    }
    tick();
}

void PollWhileShowing::tickNow()
{
    lastTickMs = juce::Time::getMillisecondCounterHiRes();
    tick();
}

} // namespace Zel::lrva
