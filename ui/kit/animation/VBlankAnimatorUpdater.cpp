#include "ui/kit/animation/VBlankAnimatorUpdater.h"
#include "ui/kit/animation/WindowFrameClock.h"
#include "ui/kit/ComponentVisibility.h"

namespace juce
{

namespace
{
int manualClocks = 0;
} // namespace

VBlankAnimatorUpdater::ScopedManualClock::ScopedManualClock()  { ++manualClocks; }
VBlankAnimatorUpdater::ScopedManualClock::~ScopedManualClock() { --manualClocks; }

//==============================================================================
VBlankAnimatorUpdater::FrameClock::FrameClock (Component& c, std::function<void()> callbackIn)
    : owner (c),
      callback (std::move (callbackIn))
{
    owner.addComponentListener (this);
}

VBlankAnimatorUpdater::FrameClock::~FrameClock()
{
    owner.removeComponentListener (this);
    active = false;
    updatePeer();
}

void VBlankAnimatorUpdater::FrameClock::setActive (bool shouldBeActive)
{
    if (active == shouldBeActive)
        return;

    active = shouldBeActive;
    updatePeer();
}

void VBlankAnimatorUpdater::FrameClock::updatePeer()
{
    auto* peer = active ? owner.getPeer() : nullptr;

    // The peer's listener list may be calling this clock right now: leaving it from inside the
    // call is safe (it walks down from the end and skips what has gone). A window taken off the
    // desktop deletes its peer without telling: hence the validity check.
    if (attachedPeer != nullptr && attachedPeer != peer && ComponentPeer::isValidPeer (attachedPeer))
        attachedPeer->removeVBlankListener (this);

    attachedPeer = peer;

    // Adding is idempotent; a new peer may sit at the address of a deleted one. A window with
    // nothing to draw lets its clock go idle: a listener that joins asks for the frames.
    if (peer != nullptr)
    {
        peer->addVBlankListener (this);
        WindowFrameClock::start (*peer);
    }
}

//==============================================================================
VBlankAnimatorUpdater::VBlankAnimatorUpdater (Component* c)
    : component (c),
      clock (*c, [this] { onFrame(); })
{
    jassert (c != nullptr);
}

VBlankAnimatorUpdater::~VBlankAnimatorUpdater() = default;

bool VBlankAnimatorUpdater::isFollowingDisplay() const noexcept
{
    return clock.isAttached();
}

void VBlankAnimatorUpdater::runRequested()
{
    runRequestedDuringUpdate = true;
    clock.setActive (true);
}

void VBlankAnimatorUpdater::onFrame()
{
    // A test's manual clock drives the updates: keep listening, as before it was made.
    if (manualClocks != 0)
        return;

    if (getNumEntries() == 0)
    {
        clock.setActive (false);
        return;
    }

    // Not isShowing: on X11 it asks the server about the window on every frame. Hidden, nothing
    // is updated; a run on hold keeps the clock, to go on where it stands once shown again.
    if (! Zel::lrva::isVisibleInWindow (*component))
    {
        if (! isAnyRunning())
            clock.setActive (false);
        return;
    }

    runRequestedDuringUpdate = false;
    const auto alive = getLifetime();
    const bool inRun = update();

    if (alive.expired())
        return;

    // A callback of this update may have started a run that the walk had already passed.
    if (! inRun && ! runRequestedDuringUpdate)
        clock.setActive (false);
}

} // namespace juce
