#pragma once
// Components on the (virtual) screen for one test, and the real pointer moved over them: for
// what only a shown component does (isShowing, hover, the window's vertical blank). The tests
// run under Xvfb; without a display they skip.
#include <gtest/gtest.h>
#include <optional>
#include <juce_gui_basics/juce_gui_basics.h>

#include "AppTestSupport.h"

namespace LiravaTest
{

/** Moves the real pointer to a point of the screen; false without a display. */
bool movePointerOnScreen (juce::Point<int> screenPosition);

/** Presses (or releases) the real pointer's left button; false without a display or libXtst. */
bool pressPointerButton (bool down);

/** Waits until JUCE has seen the left button go down (or up): the press travels through the X
    server, so a fixed pause can end before it arrives on a loaded machine. False if it never does. */
bool waitForPointerButton (bool down);

/** Whether the X server holds the real pointer's left button down (false without a display). */
bool isPointerButtonDown();

/** Lets go of the real pointer's left button if the server holds it down: a test that stopped at a
    failed check between its press and its release would otherwise leave it down for every later
    test on the server, whose presses then never arrive. */
void releaseHeldPointerButton();

/** Presses and releases the real pointer's left button in one go, as a quick click: JUCE takes a
    press held past 300 ms (by the server's event times) for a drag, so a test whose click means a
    click must not let a busy message loop (a sanitizer, a loaded machine) come between the two.
    Two clicks sent together are a double click, whatever the loop does meanwhile. False without
    a display or libXtst. */
bool clickPointerButton (int clicks = 1);

/** Turns the real pointer's wheel by whole notches, positive towards the user (scrolling down);
    false without a display or libXtst. JUCE drops a notch with the time of the one before, so
    tests that count notches turn one at a time and let the message loop run between them. */
bool turnPointerWheel (int notches);

/** Types on the real keyboard: ASCII letters, digits, ".", "-", "+", space, "\n" (Return) and "\b" (BackSpace).
    The keys go to the window with the keyboard focus. False without a display or libXtst. */
bool typeOnKeyboard (const juce::String& text);

/** Where the last pointer event JUCE handed a component (or one of its children) lay on the screen.
    Tests wait on this, never on MouseInputSource::getScreenPosition or Component::isMouseOver:
    those ask the X server on JUCE's own connection, which says nothing of what JUCE has handled,
    and the round trip reads the events waiting on that connection into Xlib's queue, where JUCE's
    loop (woken only by the socket) leaves them until something more arrives. */
class PointerEventsSeen : private juce::MouseListener
{
public:
    explicit PointerEventsSeen (juce::Component& c) : component (&c) { c.addMouseListener (this, true); }

    ~PointerEventsSeen() override
    {
        if (component != nullptr)
            component->removeMouseListener (this);
    }

    /** Runs the message loop until JUCE has handed over an event at that point of the screen. */
    bool waitUntilAt (juce::Point<int> screen, int timeoutMs = 3000)
    {
        return runPostedTasksUntil ([&] { return last == screen; }, timeoutMs);
    }

private:
    void mouseMove (const juce::MouseEvent& e) override { last = e.getScreenPosition(); }
    void mouseDrag (const juce::MouseEvent& e) override { last = e.getScreenPosition(); }
    void mouseEnter (const juce::MouseEvent& e) override { last = e.getScreenPosition(); }

    juce::Component::SafePointer<juce::Component> component;
    std::optional<juce::Point<int>> last;

    JUCE_DECLARE_NON_COPYABLE (PointerEventsSeen)
};

/** Unmaps (or maps again) the native window of a component on the desktop from a display
    connection of the test's own, as a window manager iconifying it would (Xvfb has none, and
    JUCE's setMinimised only asks one). False without a display or a window. */
bool setWindowMappedOnScreen (juce::Component& window, bool mapped);

/** What the screen shows in an area (screen pixels), read from the X server: windows of other
    JUCE copies (a plug-in's editor inside a host) included. Null without a display. */
juce::Image captureScreen (juce::Rectangle<int> area);

/** Waits until the window's frames (its vertical blanks) have stopped coming, as they do once the
    window's unmap has reached JUCE: no frame for 100 ms. False if they still come after 5 s. */
bool waitForFramesToPause (juce::Component& window);

inline bool hasScreen()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

/** Holds the screen for one test across processes: CTest runs test processes side by side on one
    X server, and the pointer and the windows on it are the server's. A test that shows windows of
    its own (which could lie under another test's pointer) holds this while they exist. */
class ScopedScreenLock
{
public:
    ScopedScreenLock()
        : screenLock ("lirava-test-screen-" + juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).retainCharacters ("0123456789"))
    {
        const auto locked = screenLock.enter (120000);
        EXPECT_TRUE (locked) << "another test kept the screen for two minutes";
        releaseHeldPointerButton();
    }

    // The pointer is handed on with its button up, whatever the test's checks did.
    ~ScopedScreenLock()
    {
        releaseHeldPointerButton();
        screenLock.exit();
    }

private:
    juce::InterProcessLock screenLock;

    JUCE_DECLARE_NON_COPYABLE (ScopedScreenLock)
};

/** Puts the component on the desktop as a window of its own at topLeft for its lifetime, holding
    the screen (ScopedScreenLock) meanwhile, so only one test at a time has windows and the pointer. */
class ScopedOnScreen
{
public:
    explicit ScopedOnScreen (juce::Component& c, juce::Point<int> topLeft = { 640, 360 })
        : component (c)
    {
        component.setTopLeftPosition (topLeft);
        component.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        component.setVisible (true);
        runPostedTasksUntil ([this] { return component.isShowing(); }, 3000);

        // Let the window system tell the new window where it is before any pointer test.
        settle (100);
    }

    ~ScopedOnScreen()
    {
        moveAway();
        component.removeFromDesktop();
        settle (10);
    }

    /** Moves the real pointer to a point of the component (or one of its children) and waits
        until JUCE has seen it there. */
    static bool movePointerTo (juce::Component& target, juce::Point<int> local)
    {
        if (! movePointerOnScreen (target.localPointToGlobal (local)))
            return false;

        // Waits on what JUCE has seen, without asking the X server (see PointerEventsSeen).
        const auto arrived = runPostedTasksUntil ([&target] { return target.isMouseOverOrDragging(); }, 3000);
        settle (20);
        return arrived && target.isMouseOverOrDragging();
    }

    /** Moves the real pointer off the component and lets its exit events arrive. */
    bool moveAway() const
    {
        if (! movePointerOnScreen ({ 2, 2 }))
            return false;

        const auto left = runPostedTasksUntil ([this] { return ! component.isMouseOverOrDragging (true); }, 3000);
        settle (20);
        return left;
    }

    /** Runs the message loop for a while, whatever it has to do. */
    static void settle (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

private:
    ScopedScreenLock screenLock;
    juce::Component& component;
};

#define LIRAVA_SKIP_WITHOUT_SCREEN() \
    if (! LiravaTest::hasScreen()) GTEST_SKIP() << "no display (run under xvfb-run)"

} // namespace LiravaTest
