#pragma once
// Helpers for the kit's widget tests: finding a widget's parts in its component tree, pixels of
// a rendered widget, and a window on screen with the animation clock in the test's hands.
#include "ScreenTestSupport.h"
#include "SnapshotSupport.h"

#include "ui/kit/animation/VBlankAnimatorUpdater.h"

#include <functional>
#include <memory>
#include <vector>

namespace LiravaTest
{

/** A clock reading far from 0, where runs of the hand-driven clock start. */
constexpr double clockStart = 50000.0;

/** The direct children of parent that are a T (and pass the test), in child order. */
template <typename T>
std::vector<T*> childrenOfType (juce::Component& parent, std::function<bool (T&)> test = {})
{
    std::vector<T*> found;
    for (auto* child : parent.getChildren())
        if (auto* t = dynamic_cast<T*> (child); t != nullptr && (test == nullptr || test (*t)))
            found.push_back (t);
    return found;
}

/** The alpha of a pixel of an image (unpremultiplied colours, as getPixelAt gives them). */
inline int alphaAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getAlpha();
}

/** The most opaque pixel inside the area: text drawn in one colour shows that colour there. */
inline juce::Colour mostOpaquePixel (const juce::Image& image, juce::Rectangle<int> area)
{
    juce::Colour best = juce::Colours::transparentBlack;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (const auto c = image.getPixelAt (x, y); c.getAlpha() > best.getAlpha())
                best = c;
    return best;
}

/** The smallest rectangle holding every pixel with alpha above the threshold (empty if none). */
inline juce::Rectangle<int> opaqueBounds (const juce::Image& image, int threshold = 0)
{
    juce::Rectangle<int> bounds;
    bool any = false;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (alphaAt (image, x, y) > threshold)
            {
                const juce::Rectangle<int> pixel (x, y, 1, 1);
                bounds = any ? bounds.getUnion (pixel) : pixel;
                any = true;
            }
    return bounds;
}

/** A parent window on screen for the test's widgets, with the display's vertical blank kept
    from driving them: the test moves time with update (ms). */
class WidgetWindow
{
public:
    explicit WidgetWindow (int width = 300, int height = 200)
    {
        window.setSize (width, height);
    }

    /** Adds the widget at its bounds and puts the window on screen (once). */
    void show (juce::Component& widget)
    {
        window.addAndMakeVisible (widget);
        if (screen == nullptr)
        {
            screen = std::make_unique<ScopedOnScreen> (window);
            screen->moveAway();
        }
    }

    ScopedOnScreen& getScreen() { return *screen; }

    juce::Component window;

private:
    juce::VBlankAnimatorUpdater::ScopedManualClock manualClock;
    std::unique_ptr<ScopedOnScreen> screen;
};

} // namespace LiravaTest
