#include "ui/kit/PollWhileShowing.h"

#include "ui/kit/ComponentVisibility.h"

namespace Zel::lrva
{

PollWhileShowing::PollWhileShowing (juce::Component& o, std::function<void()> t)
    : juce::ComponentMovementWatcher (&o), owner (o), tick (std::move (t))
{
    update();
}

PollWhileShowing::~PollWhileShowing()
{
    stop();
}

bool PollWhileShowing::isPolling() const noexcept
{
    // A window taken off the desktop tells its children nothing: its peer is gone.
    return peer != nullptr && juce::ComponentPeer::isValidPeer (peer) && owner.getPeer() == peer
        && isVisibleInWindow (owner);
}

void PollWhileShowing::update()
{
    if (! isVisibleInWindow (owner))
    {
        stop();
        return;
    }

    // Started once the owner has a window, and again for each new one.
    if (peer == nullptr || peer != owner.getPeer() || ! juce::ComponentPeer::isValidPeer (peer))
    {
        stop();
        start();
    }
}

void PollWhileShowing::componentPeerChanged()
{
    // A window put back on the desktop starts afresh: what changed while it was away shows at once.
    stop();
    update();
}

void PollWhileShowing::start()
{
    peer = owner.getPeer();
    juce::WindowFrameClock::addPauseListener (*this);
    look (! juce::WindowFrameClock::isPaused (*peer));
    tick();
}

void PollWhileShowing::stop()
{
    if (peer == nullptr)
        return;

    look (false);
    juce::WindowFrameClock::removePauseListener (*this);
    peer = nullptr;
}

void PollWhileShowing::look (bool shouldLook)
{
    if (looking == shouldLook)
        return;

    looking = shouldLook;
    if (looking)
        EditorWake::subscribe (*this);
    else
        EditorWake::unsubscribe (*this);
}

void PollWhileShowing::editorWoke()
{
    // No walk up the parents: every hide stops the poll. A window taken off the desktop leaves a
    // peer that is gone.
    if (! juce::ComponentPeer::isValidPeer (peer) || owner.getPeer() != peer)
    {
        stop();
        return;
    }

    tick();
}

void PollWhileShowing::windowFramesPaused (juce::ComponentPeer& p, bool paused)
{
    if (&p != peer)
        return;

    // Mapped again: what changed while it could not be seen shows at once.
    look (! paused);
    if (! paused && isPolling())
        tick();
}

} // namespace Zel::lrva
