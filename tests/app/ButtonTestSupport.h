#pragma once
// A kit button on a window of its own, with the editor's look, the animation clock in the test's
// hand and the real pointer: for hover, clicks, keys and goldens of the hovered states.
#include "ScreenTestSupport.h"
#include "SnapshotSupport.h"

#include "ui/kit/animation/VBlankAnimatorUpdater.h"

#include <memory>

namespace LiravaTest
{

/** Two renders that agree pixel for pixel. */
inline bool sameImage (const juce::Image& a, const juce::Image& b)
{
    return compareImages (a, b, { 0, 0.0, 0.0 }).passes ({ 0, 0.0, 0.0 });
}

/** Paints a widget as goldens show it: over the editor's background, at twice the size. */
inline juce::Image renderOnEditor (juce::Component& widget, ScopedSnapshotLook& look, float scale = 2.0f)
{
    return renderComponent (widget, scale, look.get().findColour (Zel::lrva::LiravaLook::editorBackgroundColourId));
}

/** Holds the button on screen at (20, 20) inside a 300 x 240 window while it lives. The display
    does not drive the widget's animations: the test calls update (ms) on its updater. */
class ButtonOnScreen
{
public:
    explicit ButtonOnScreen (juce::Button& b, ScopedSnapshotLook& lookInUse)
        : button (b), look (lookInUse)
    {
        window.setSize (300, 240);
        window.addAndMakeVisible (button);
        button.setTopLeftPosition (20, 20);
        screen = std::make_unique<ScopedOnScreen> (window);
    }

    ~ButtonOnScreen()
    {
        screen.reset();
        window.removeChildComponent (&button);
    }

    bool enter (juce::Point<int> local) { return ScopedOnScreen::movePointerTo (button, local); }
    bool enter() { return enter (button.getLocalBounds().getCentre()); }
    bool leave() { return screen->moveAway() && ! button.isMouseOverOrDragging(); }

    /** Presses or releases the real left button and lets JUCE see it. */
    static bool press (bool down)
    {
        if (! pressPointerButton (down))
            return false;

        // Waited for as far as JUCE sees it (a fixed pause can end first on a loaded machine); a
        // release over a window that went meanwhile never arrives, and the test goes on as before.
        waitForPointerButton (down);
        ScopedOnScreen::settle (30);
        return true;
    }

    static bool click() { return press (true) && press (false); }

    /** A key as the window's peer hands it to the focused component. */
    bool typeKey (const juce::KeyPress& key)
    {
        auto* peer = window.getPeer();
        if (peer == nullptr)
            return false;

        peer->handleKeyPress (key);
        ScopedOnScreen::settle (30); // a key click is a posted message
        return true;
    }

    juce::Image render (float scale = 2.0f) { return renderOnEditor (button, look, scale); }

    juce::Component window;

private:
    const juce::VBlankAnimatorUpdater::ScopedManualClock clock;
    juce::Button& button;
    ScopedSnapshotLook& look;
    std::unique_ptr<ScopedOnScreen> screen;
};

} // namespace LiravaTest
