#pragma once
// The window's frame clock goes idle when no vertical-blank listener is left and nothing waits to
// be painted, and pauses while the window is unmapped (the build's mend of JUCE's X11 window,
// cmake/LinuxFrameClock.cmake); a repaint starts it again. A listener joining a window asks for
// the frames with start.
#include <juce_gui_basics/juce_gui_basics.h>

namespace juce::WindowFrameClock
{

/** Starts the window's frames if they went idle. Message thread. */
void start (ComponentPeer& peer);

/** Whether the window's frames run at the display's rate (neither idle nor paused). */
bool isRunning (const ComponentPeer& peer);

/** Whether the window's frames are paused because it is unmapped (iconified): nothing it draws
    can be seen until its frames start again. */
bool isPaused (const ComponentPeer& peer);

/** Told on the message thread when a window's frames pause or start again. */
class PauseListener
{
public:
    virtual ~PauseListener() = default;
    virtual void windowFramesPaused (ComponentPeer& peer, bool paused) = 0;
};

void addPauseListener (PauseListener& listener);
void removePauseListener (PauseListener& listener);

/** Called by the mended window when its frames pause or start again. */
void pausedChanged (ComponentPeer& peer, bool paused);

} // namespace juce::WindowFrameClock
