#pragma once
// Easing curves for the animation layer (JUCE 7 has no animation module; this has the shape of
// the later juce::Easings so widget code reads the same).
#include <juce_graphics/juce_graphics.h>
#include <functional>

#if JUCE_MAJOR_VERSION >= 8
 #error "JUCE 8 brings its own animation module: drop ui/kit/animation"
#endif

namespace juce
{

/** Easing functions for ValueAnimatorBuilder::withEasing: each maps linear progress 0..1 to an
    eased value that is exactly 0 at 0 and exactly 1 at 1. */
struct Easings
{
    /** The CSS-style cubic Bezier from (0, 0) to (1, 1) through the control points (x1, y1) and
        (x2, y2); x1 and x2 must lie in 0..1 so that the curve is a function of x. */
    static std::function<float (float)> createCubicBezier (float x1, float y1, float x2, float y2);
    static std::function<float (float)> createCubicBezier (Point<float> controlPoint1, Point<float> controlPoint2);

    /** createCubicBezier (0.25f, 0.1f, 0.25f, 1.0f) */
    static std::function<float (float)> createEase();
    /** createCubicBezier (0.42f, 0.0f, 1.0f, 1.0f) */
    static std::function<float (float)> createEaseIn();
    /** createCubicBezier (0.0f, 0.0f, 0.58f, 1.0f) */
    static std::function<float (float)> createEaseOut();
    /** createCubicBezier (0.34f, 1.56f, 0.64f, 1.0f): overshoots before it settles. */
    static std::function<float (float)> createEaseOutBack();
    /** createCubicBezier (0.42f, 0.0f, 0.58f, 1.0f) */
    static std::function<float (float)> createEaseInOut();
    /** createCubicBezier (0.65f, 0.0f, 0.35f, 1.0f) */
    static std::function<float (float)> createEaseInOutCubic();
    /** The identity: a constant rate. Unclamped, so an endless run keeps growing past 1. */
    static std::function<float (float)> createLinear();
};

} // namespace juce
