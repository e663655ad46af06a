#include "ui/kit/animation/Easings.h"
#include <cmath>

namespace juce
{

namespace
{
/** One coordinate of the Bezier with end points 0 and 1: 3(1-t)^2 t a + 3(1-t) t^2 b + t^3. */
double bezierAt (double a, double b, double t) noexcept
{
    const auto u = 1.0 - t;
    return 3.0 * u * u * t * a + 3.0 * u * t * t * b + t * t * t;
}

double bezierSlope (double a, double b, double t) noexcept
{
    const auto u = 1.0 - t;
    return 3.0 * u * u * a + 6.0 * u * t * (b - a) + 3.0 * t * t * (1.0 - b);
}

/** The curve parameter t whose x coordinate is x: Newton steps from t = x, with bisection when
    the slope is flat or a step leaves the bracket. x(t) is monotonic for x1, x2 in 0..1. */
double solveForParameter (double x1, double x2, double x) noexcept
{
    double low = 0.0, high = 1.0, t = x;

    for (int i = 0; i < 32; ++i)
    {
        const auto error = bezierAt (x1, x2, t) - x;

        if (std::abs (error) < 1.0e-9)
            break;

        if (error > 0.0)
            high = t;
        else
            low = t;

        const auto slope = bezierSlope (x1, x2, t);
        auto next = std::abs (slope) > 1.0e-9 ? t - error / slope : -1.0;

        if (next <= low || next >= high)
            next = 0.5 * (low + high);

        t = next;
    }

    return t;
}
} // namespace

std::function<float (float)> Easings::createCubicBezier (float x1, float y1, float x2, float y2)
{
    jassert (x1 >= 0.0f && x1 <= 1.0f && x2 >= 0.0f && x2 <= 1.0f);
    x1 = jlimit (0.0f, 1.0f, x1);
    x2 = jlimit (0.0f, 1.0f, x2);

    return [x1, y1, x2, y2] (float x)
    {
        // The end points are exact, so a finished run settles on exactly 0 or 1.
        if (x <= 0.0f)
            return 0.0f;

        if (x >= 1.0f)
            return 1.0f;

        const auto t = solveForParameter (x1, x2, x);
        return (float) bezierAt (y1, y2, t);
    };
}

std::function<float (float)> Easings::createCubicBezier (Point<float> controlPoint1, Point<float> controlPoint2)
{
    return createCubicBezier (controlPoint1.x, controlPoint1.y, controlPoint2.x, controlPoint2.y);
}

std::function<float (float)> Easings::createEase()           { return createCubicBezier (0.25f, 0.1f, 0.25f, 1.0f); }
std::function<float (float)> Easings::createEaseIn()         { return createCubicBezier (0.42f, 0.0f, 1.0f, 1.0f); }
std::function<float (float)> Easings::createEaseOut()        { return createCubicBezier (0.0f, 0.0f, 0.58f, 1.0f); }
std::function<float (float)> Easings::createEaseOutBack()    { return createCubicBezier (0.34f, 1.56f, 0.64f, 1.0f); }
std::function<float (float)> Easings::createEaseInOut()      { return createCubicBezier (0.42f, 0.0f, 0.58f, 1.0f); }
std::function<float (float)> Easings::createEaseInOutCubic() { return createCubicBezier (0.65f, 0.0f, 0.35f, 1.0f); }
std::function<float (float)> Easings::createLinear()         { return [] (float x) { return x; }; }

} // namespace juce
