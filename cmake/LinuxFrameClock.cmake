# JUCE 7.0.5's X11 window (juce_linux_Windowing.cpp) runs its frame clock, a 100 Hz timer where the
# display reports no refresh rate (Xvfb), for as long as the window exists: every frame wakes JUCE's
# timer thread and the message thread and calls every vertical-blank listener, also while the
# window is unmapped (iconified) and nothing it draws can be seen. Its event handling
# (juce_linux_XWindowSystem.cpp) ignores UnmapNotify. This writes copies of both with the clock
# paused from the window's UnmapNotify to its MapNotify (which JUCE already answers by bringing the
# window to front; its Expose events repaint it then) or to JUCE showing it again, and a copy of the module's unit
# (juce_gui_basics.cpp) that includes them in place of the originals and the rest of the module
# from where it is installed.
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
        framesPaused = shouldBePaused;

        if (framesPaused)
            vBlankManager.stopTimer();
        else
            updateVBlankTimer();
    }

private:
    bool framesPaused = false;

    void updateVBlankTimer()
    {
        if (framesPaused)
            return;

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
