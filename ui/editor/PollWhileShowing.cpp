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
    return attachment != nullptr && attachedPeer == owner.getPeer() && juce::ComponentPeer::isValidPeer (attachedPeer)
        && isVisibleInWindow (owner);
}

void PollWhileShowing::update()
{
    if (! isVisibleInWindow (owner))
    {
        attachment.reset();
        attachedPeer = nullptr;
        return;
    }

    // A new window (or the first) takes a new attachment: the attachment follows only changes of
    // the owner's parents, not a window put on the desktop under it.
    if (attachment == nullptr || attachedPeer != owner.getPeer())
    {
        attachment = std::make_unique<juce::VBlankAttachment> (&owner, [this] { onFrame(); });
        attachedPeer = owner.getPeer();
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
