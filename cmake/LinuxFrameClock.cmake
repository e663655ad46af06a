# JUCE 7.0.5's X11 window (juce_linux_Windowing.cpp) runs its frame clock, a 100 Hz timer where the
# display reports no refresh rate (Xvfb), for as long as the window exists: every frame wakes JUCE's
# timer thread and the message thread and calls every vertical-blank listener, also while the
# window is unmapped (iconified) and nothing it draws can be seen, and also while nothing in it
# changes. Its event handling (juce_linux_XWindowSystem.cpp) ignores UnmapNotify. This writes
# copies of both in which
# - the clock pauses from the window's UnmapNotify to its MapNotify (which JUCE already answers by
#   bringing the window to front; its Expose events repaint it then) or to JUCE showing it again;
# - the clock goes idle once a frame finds no vertical-blank listener and nothing to paint or
#   waiting to be shown, ticking once a second only while it still holds its back buffer (JUCE
#   lets that go after 3 s unused), and starts again at the next repaint of the window or when
#   juce::WindowFrameClock::start is called for it (a listener that joins asks for its frames);
# and a copy of the module's unit (juce_gui_basics.cpp) that includes them in place of the
# originals and the rest of the module from where it is installed. ui/kit/animation/WindowFrameClock.h
# declares the two functions the copy adds.
# cmake -DMODULE=<juce_gui_basics folder> -DOUT_DIR=<folder for the copies> -P LinuxFrameClock.cmake
include(${CMAKE_CURRENT_LIST_DIR}/JuceFileMend.cmake)

# The window: a pause flag the event handling sets, and the timer started only while not paused.
set(IN ${MODULE}/native/juce_linux_Windowing.cpp)
set(OUT ${OUT_DIR}/juce_linux_Windowing.cpp)
set(MEND_SUBJECT "the X11 window's frame clock")
file(READ ${IN} code)
mend([[    void updateVBlankTimer()
    {
        if (auto* display = Desktop::getInstance().getDisplays().getDisplayForRect (bounds))]]
     [[public:
    // Lirava: no frames for an unmapped window; the map's Expose events repaint it.
    void setFramesPaused (bool shouldBePaused)
    {
        const bool changed = framesPaused != shouldBePaused;
        framesPaused = shouldBePaused;

        if (framesPaused)
            vBlankManager.stopTimer();
        else
            updateVBlankTimer();

        // Our polls stop looking for changes while nothing of the window can be seen.
        if (changed)
            WindowFrameClock::pausedChanged (*this, framesPaused);
    }

    // Lirava: a window with nothing to draw and nobody listening takes no frames.
    void startFrames()
    {
        if (framesIdle)
            updateVBlankTimer();
    }

    bool areFramesRunning() const
    {
        return vBlankManager.isTimerRunning() && ! framesIdle;
    }

    bool areFramesPaused() const { return framesPaused; }

private:
    bool framesPaused = false;
    bool framesIdle = false;

    void updateVBlankTimer()
    {
        if (framesPaused)
            return;

        framesIdle = false;

        if (auto* display = Desktop::getInstance().getDisplays().getDisplayForRect (bounds))]])
# Showing it again: the map request waits in the connection's buffer until something flushes it,
# which with the frames paused nothing else may do.
mend([[    void setVisible (bool shouldBeVisible) override
    {
        XWindowSystem::getInstance()->setVisible (windowH, shouldBeVisible);
    }]]
     [[    void setVisible (bool shouldBeVisible) override
    {
        XWindowSystem::getInstance()->setVisible (windowH, shouldBeVisible);

        // Lirava: the frames' repaints flush the map request out.
        if (shouldBeVisible)
            setFramesPaused (false);
    }]])
# The hook our code defines (ui/kit/animation/WindowFrameClock.cpp), declared before the window.
mend([[class LinuxComponentPeer  : public ComponentPeer,]]
     [[// Lirava: told when a window's frames pause or start again (defined outside JUCE).
namespace WindowFrameClock { void pausedChanged (ComponentPeer&, bool paused); }

class LinuxComponentPeer  : public ComponentPeer,]])
# A repaint asks for the frames that paint it.
mend([[    void repaint (const Rectangle<int>& area) override
    {
        if (repainter != nullptr)
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));
    }]]
     [[    void repaint (const Rectangle<int>& area) override
    {
        if (repainter != nullptr)
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));

        // Lirava: the idle clock starts again for it.
        startFrames();
    }]])
# The paint manager tells whether anything is left to paint or to be shown, and whether it
# still holds its back buffer.
mend([[        void repaint (Rectangle<int> area)
        {
            regionsNeedingRepaint.add (area * peer.currentScaleFactor);
        }]]
     [[        void repaint (Rectangle<int> area)
        {
            regionsNeedingRepaint.add (area * peer.currentScaleFactor);
        }

        // Lirava: nothing waits to be painted or to reach the screen.
        bool hasNothingToPaint() const
        {
            return regionsNeedingRepaint.isEmpty()
                && XWindowSystem::getInstance()->getNumPaintsPendingForWindow (peer.windowH) == 0;
        }

        bool holdsImage() const { return ! image.isNull(); }]])
# Each frame: with no listener and nothing to paint the clock goes idle (slow while the back buffer
# waits to be let go, which dispatchDeferredRepaints does after 3 s).
mend([[    void onVBlank()
    {
        vBlankListeners.call ([] (auto& l) { l.onVBlank(); });

        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();
    }]]
     [[    void onVBlank()
    {
        vBlankListeners.call ([] (auto& l) { l.onVBlank(); });

        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();

        // Lirava: no frames for a window where nothing asks for them.
        if (framesPaused || ! vBlankListeners.isEmpty() || repainter == nullptr || ! repainter->hasNothingToPaint())
            return;

        framesIdle = true;

        if (! repainter->holdsImage())
            vBlankManager.stopTimer();
        else if (vBlankManager.getTimerInterval() != idleImageCheckMs)
            vBlankManager.startTimer (idleImageCheckMs);
    }

    static constexpr int idleImageCheckMs = 1000;]])
# The two functions our code calls (declared in ui/kit/animation/WindowFrameClock.h).
mend([[        linuxPeer->removeOpenGLRepaintListener (dummy);
}

} // namespace juce]]
     [[        linuxPeer->removeOpenGLRepaintListener (dummy);
}

// Lirava: a vertical-blank listener that joins a window asks for its frames here.
namespace WindowFrameClock
{
    void start (ComponentPeer& peer)
    {
        if (auto* linuxPeer = dynamic_cast<LinuxComponentPeer*> (&peer))
            linuxPeer->startFrames();
    }

    bool isRunning (const ComponentPeer& peer)
    {
        if (auto* linuxPeer = dynamic_cast<const LinuxComponentPeer*> (&peer))
            return linuxPeer->areFramesRunning();
        return false;
    }

    bool isPaused (const ComponentPeer& peer)
    {
        if (auto* linuxPeer = dynamic_cast<const LinuxComponentPeer*> (&peer))
            return linuxPeer->areFramesPaused();
        return false;
    }
} // namespace WindowFrameClock

} // namespace juce]])
write_mended_copy()

# The event handling: an unmap pauses the window's frames, a map starts them again.
set(IN ${MODULE}/native/x11/juce_linux_XWindowSystem.cpp)
set(OUT ${OUT_DIR}/juce_linux_XWindowSystem.cpp)
set(MEND_SUBJECT "the X11 window's map events")
file(READ ${IN} code)
mend([[        case CirculateNotify:
        case CreateNotify:
        case DestroyNotify:
        case UnmapNotify:
            break;

        case MapNotify:
            peer->handleBroughtToFront();
            break;]]
     [[        case CirculateNotify:
        case CreateNotify:
        case DestroyNotify:
            break;

        // Lirava: an unmapped window's frames pause until it is mapped again.
        case UnmapNotify:
            if (event.xunmap.window == (::Window) peer->getNativeHandle())
                peer->setFramesPaused (true);
            break;

        case MapNotify:
            if (event.xmap.window == (::Window) peer->getNativeHandle())
                peer->setFramesPaused (false);
            peer->handleBroughtToFront();
            break;]])
write_mended_copy()

# The module's unit: every file it includes from the installed module, but the two copies.
set(IN ${MODULE}/juce_gui_basics.cpp)
set(OUT ${OUT_DIR}/juce_gui_basics.cpp)
set(MEND_SUBJECT "the module's unit")
file(READ ${IN} code)
string(REGEX REPLACE "#include \"([^\"]*)\"" "#include \"${MODULE}/\\1\"" code "${code}")
mend("#include \"${MODULE}/native/juce_linux_Windowing.cpp\"" "#include \"${OUT_DIR}/juce_linux_Windowing.cpp\"")
mend("#include \"${MODULE}/native/x11/juce_linux_XWindowSystem.cpp\"" "#include \"${OUT_DIR}/juce_linux_XWindowSystem.cpp\"")
write_mended_copy()
