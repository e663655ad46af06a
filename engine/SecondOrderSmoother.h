#pragma once
#include <cmath>

namespace Zel
{

/** Two identical first-order bilinear low-pass sections in cascade (a double real pole, unity gain at 0 Hz),
    used to glide control values without zipper noise. Direct form I, feedback signs folded in. */
struct SecondOrderSmoother
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, c1 = 0.0f, c2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    /** Coefficients from theta (radians, x = 2 tan theta); clears the state. */
    void prepare (float theta) noexcept
    {
        const float t = 2.0f * std::tan (theta);
        const float t2 = t * t;
        const float a0 = t2 + 4.0f * t + 4.0f;
        b0 = t2 / a0;
        b1 = 2.0f * t2 / a0;
        b2 = t2 / a0;
        c1 = (8.0f - 2.0f * t2) / a0;
        c2 = (4.0f * t - t2 - 4.0f) / a0;
        x1 = x2 = y1 = y2 = 0.0f;
    }

    /** The output smoothers of the engine: theta = 2 pi 100 / fs. */
    void prepareForOutput (float sampleRate) noexcept { prepare (628.31854f / sampleRate); }

    float process (float x) noexcept
    {
        const float y = b0 * x + b1 * x1 + b2 * x2 + c1 * y1 + c2 * y2;
        x2 = x1; x1 = x;
        y2 = y1; y1 = y;
        return y;
    }
};

} // namespace Zel
