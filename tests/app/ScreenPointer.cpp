// The real pointer of the (virtual) screen, moved through a display connection of the test's own.
// JUCE's Desktop::setMousePosition warps on JUCE's own connection without flushing it, and the
// next query on that connection reads the resulting events into Xlib's queue, where JUCE's event
// loop (woken only by its socket) does not see them; moving the pointer from another connection
// sends the events to JUCE's socket like a real mouse would. libX11 (and libXtst for button
// presses) are loaded at run time, as the atoms helper does.
#include "ScreenTestSupport.h"
#include "ui/kit/animation/WindowFrameClock.h"
#include "tools/testsupport/TestRunRules.h"

#include <cstdlib>
#include <dlfcn.h>

namespace LiravaTest
{

namespace
{
struct PointerConnection
{
    PointerConnection()
    {
        if (std::getenv ("DISPLAY") == nullptr)
            return;

        if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL))
        {
            openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
            defaultRoot = reinterpret_cast<DefaultRoot> (dlsym (x11, "XDefaultRootWindow"));
            warpPointer = reinterpret_cast<WarpPointer> (dlsym (x11, "XWarpPointer"));
            flush = reinterpret_cast<Flush> (dlsym (x11, "XFlush"));
            sync = reinterpret_cast<Sync> (dlsym (x11, "XSync"));
            stringToKeysym = reinterpret_cast<StringToKeysym> (dlsym (x11, "XStringToKeysym"));
            keysymToKeycode = reinterpret_cast<KeysymToKeycode> (dlsym (x11, "XKeysymToKeycode"));
            keycodeToKeysym = reinterpret_cast<KeycodeToKeysym> (dlsym (x11, "XKeycodeToKeysym"));
            queryPointer = reinterpret_cast<QueryPointer> (dlsym (x11, "XQueryPointer"));
            mapWindow = reinterpret_cast<MapWindow> (dlsym (x11, "XMapWindow"));
            unmapWindow = reinterpret_cast<MapWindow> (dlsym (x11, "XUnmapWindow"));

            if (openDisplay != nullptr && defaultRoot != nullptr && warpPointer != nullptr && flush != nullptr && sync != nullptr)
                display = openDisplay (nullptr);
        }

        if (auto* xtst = dlopen ("libXtst.so.6", RTLD_LAZY | RTLD_LOCAL))
        {
            fakeButton = reinterpret_cast<FakeButton> (dlsym (xtst, "XTestFakeButtonEvent"));
            fakeKey = reinterpret_cast<FakeKey> (dlsym (xtst, "XTestFakeKeyEvent"));
        }
    }

    bool moveTo (juce::Point<int> screen) const
    {
        if (display == nullptr)
            return false;

        warpPointer (display, 0, defaultRoot (display), 0, 0, 0, 0, screen.x, screen.y);
        sync (display, 0);
        return true;
    }

    bool button (bool down) const
    {
        if (display == nullptr || fakeButton == nullptr)
            return false;

        fakeButton (display, 1, down ? 1 : 0, 0);
        sync (display, 0);
        return true;
    }

    /** Whether the server holds the left button down; false without a display. */
    bool buttonIsDown() const
    {
        if (display == nullptr || queryPointer == nullptr)
            return false;
        unsigned long rootReturn = 0, childReturn = 0;
        int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
        unsigned int mask = 0;
        queryPointer (display, defaultRoot (display), &rootReturn, &childReturn, &rootX, &rootY, &windowX, &windowY, &mask);
        constexpr unsigned int button1Mask = 1u << 8;
        return (mask & button1Mask) != 0;
    }

    bool click (int clicks) const
    {
        if (display == nullptr || fakeButton == nullptr)
            return false;

        for (int i = 0; i < clicks; ++i)
        {
            fakeButton (display, 1, 1, 0);
            fakeButton (display, 1, 0, 0);
        }
        sync (display, 0);
        return true;
    }

    bool wheel (int notches) const
    {
        if (display == nullptr || fakeButton == nullptr)
            return false;

        // X reports a wheel notch as a click of button 4 (away from the user) or 5 (towards).
        const auto xButton = notches < 0 ? 4u : 5u;
        for (int i = 0; i < std::abs (notches); ++i)
        {
            fakeButton (display, xButton, 1, 0);
            fakeButton (display, xButton, 0, 0);
        }
        sync (display, 0);
        return true;
    }

    /** Maps or unmaps a window of this process from outside, as a window manager iconifying it does. */
    bool setMapped (unsigned long window, bool mapped) const
    {
        if (display == nullptr || mapWindow == nullptr || unmapWindow == nullptr || window == 0)
            return false;

        (mapped ? mapWindow : unmapWindow) (display, window);
        sync (display, 0);
        return true;
    }

    /** Presses and releases the key that gives the keysym named, with Shift when the key gives it
        only shifted. */
    bool key (const char* keysymName) const
    {
        if (display == nullptr || fakeKey == nullptr || stringToKeysym == nullptr || keysymToKeycode == nullptr
            || keycodeToKeysym == nullptr)
            return false;

        const auto keysym = stringToKeysym (keysymName);
        const unsigned int keycode = keysym != 0 ? keysymToKeycode (display, keysym) : 0u;

        if (keycode == 0)
            return false;

        const auto shift = keycodeToKeysym (display, static_cast<unsigned char> (keycode), 0) != keysym;
        const unsigned int shiftKeycode = keysymToKeycode (display, stringToKeysym ("Shift_L"));

        if (shift)
            fakeKey (display, shiftKeycode, 1, 0);

        fakeKey (display, keycode, 1, 0);
        fakeKey (display, keycode, 0, 0);

        if (shift)
            fakeKey (display, shiftKeycode, 0, 0);

        sync (display, 0);
        return true;
    }

    using OpenDisplay = void* (*) (const char*);
    using DefaultRoot = unsigned long (*) (void*);
    using WarpPointer = int (*) (void*, unsigned long, unsigned long, int, int, unsigned int, unsigned int, int, int);
    using Flush = int (*) (void*);
    using Sync = int (*) (void*, int);
    using FakeButton = int (*) (void*, unsigned int, int, unsigned long);
    using FakeKey = int (*) (void*, unsigned int, int, unsigned long);
    using StringToKeysym = unsigned long (*) (const char*);
    using KeysymToKeycode = unsigned char (*) (void*, unsigned long);
    using KeycodeToKeysym = unsigned long (*) (void*, unsigned char, int);
    using QueryPointer = int (*) (void*, unsigned long, unsigned long*, unsigned long*, int*, int*, int*, int*, unsigned int*);
    using MapWindow = int (*) (void*, unsigned long);

    OpenDisplay openDisplay = nullptr;
    DefaultRoot defaultRoot = nullptr;
    WarpPointer warpPointer = nullptr;
    Flush flush = nullptr;
    Sync sync = nullptr;
    FakeButton fakeButton = nullptr;
    FakeKey fakeKey = nullptr;
    StringToKeysym stringToKeysym = nullptr;
    KeysymToKeycode keysymToKeycode = nullptr;
    KeycodeToKeysym keycodeToKeysym = nullptr;
    QueryPointer queryPointer = nullptr;
    MapWindow mapWindow = nullptr;
    MapWindow unmapWindow = nullptr;
    void* display = nullptr;
};

const PointerConnection& connection()
{
    static const PointerConnection instance;
    return instance;
}
} // namespace

// A test goes on without what the machine lacks; in a CI run that is a failure (TestRunRules.h).
bool movePointerOnScreen (juce::Point<int> screenPosition)
{
    if (connection().display == nullptr)
        noteWeakerBranch ("no display connection to move the pointer");
    return connection().moveTo (screenPosition);
}

bool pressPointerButton (bool down)
{
    if (connection().display == nullptr || connection().fakeButton == nullptr)
        noteWeakerBranch ("no libXtst (or display) for real button presses");
    return connection().button (down);
}

bool waitForPointerButton (bool down)
{
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    return runPostedTasksUntil ([&] { return mouse.isDragging() == down; }, 3000);
}

bool isPointerButtonDown()
{
    return connection().buttonIsDown();
}

void releaseHeldPointerButton()
{
    if (connection().buttonIsDown())
        connection().button (false);
}

bool clickPointerButton (int clicks)
{
    if (connection().display == nullptr || connection().fakeButton == nullptr)
        noteWeakerBranch ("no libXtst (or display) for real button presses");
    return connection().click (clicks);
}

bool turnPointerWheel (int notches)
{
    if (connection().display == nullptr || connection().fakeButton == nullptr)
        noteWeakerBranch ("no libXtst (or display) for a real wheel");
    return connection().wheel (notches);
}

bool setWindowMappedOnScreen (juce::Component& window, bool mapped)
{
    if (connection().display == nullptr || connection().mapWindow == nullptr)
        noteWeakerBranch ("no display connection to map or unmap a window");
    auto* peer = window.getPeer();
    return peer != nullptr && connection().setMapped ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle(), mapped);
}

bool waitForFramesToPause (juce::Component& window)
{
    // An idle clock gives no frames either: wait for the pause itself first.
    if (! runPostedTasksUntil ([&] { auto* peer = window.getPeer(); return peer != nullptr && juce::WindowFrameClock::isPaused (*peer); }, 5000))
        return false;
    double lastFrameMs = juce::Time::getMillisecondCounterHiRes();
    juce::VBlankAttachment frames (&window, [&] { lastFrameMs = juce::Time::getMillisecondCounterHiRes(); });
    return runPostedTasksUntil ([&] { return juce::Time::getMillisecondCounterHiRes() - lastFrameMs > 100.0; }, 5000);
}

bool typeOnKeyboard (const juce::String& text)
{
    if (connection().display == nullptr || connection().fakeKey == nullptr)
        noteWeakerBranch ("no libXtst (or display) for real key presses");
    for (const auto c : text)
    {
        const char letter[2] = { (char) c, 0 };
        const char* name = c == '.' ? "period"
                         : c == '-' ? "minus"
                         : c == '+' ? "plus"
                         : c == ' ' ? "space"
                         : c == '\n' ? "Return"
                         : c == '\b' ? "BackSpace"
                                      : letter;

        if (c > 127 || ! connection().key (name))
            return false;
    }

    return true;
}

} // namespace LiravaTest
