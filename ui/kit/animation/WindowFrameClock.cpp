/*
 * Keeps one program-wide list of pause listeners, built on first use, and hands each pause or
 * restart of a window's frames to the listeners registered at that moment.
 */
#include "ui/kit/animation/WindowFrameClock.h"

namespace juce::WindowFrameClock
{

namespace
{
ListenerList<PauseListener>& pauseListeners()
{
    static ListenerList<PauseListener> listeners;
    return listeners;
}
} // namespace

void addPauseListener (PauseListener& listener)
{
    pauseListeners().add (&listener);
}

void removePauseListener (PauseListener& listener)
{
    pauseListeners().remove (&listener);
}

void pausedChanged (ComponentPeer& peer, bool paused)
{
    pauseListeners().call ([&] (PauseListener& l) { l.windowFramesPaused (peer, paused); });
}

} // namespace juce::WindowFrameClock
