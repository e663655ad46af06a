/*
 * Builds the taps of a windowed-sinc low-pass: the cut-off sets the transition width, that sets
 * the length, and each tap is then gain times sinc times window.
 */
#include "engine/ResamplerPrototype.h"
#include "engine/BesselI0.h"
#include <algorithm>
#include <cmath>

namespace Zel
{

std::vector<float> designResamplerPrototype (float hostRate)
{
    constexpr float twoPi = 6.2831855f;
    constexpr float filterRate = (float) resamplerIntermediateRate;
    constexpr float beta = 3.3953211f;

    const float fc = 0.5f * std::min (hostRate, (float) synthesisSampleRate);
    const float transition = 0.1f * fc;
    // Needs hostRate above zero, as the width divides here. At 44100 Hz fc is 16000 and transition
    // 1600, so n0 is 356, taps 357 and centre 178, leaving 178 taps on each side.
    const int n0 = (int) (32.0f / (((transition * twoPi) / filterRate) * 2.285f));
    const int taps = n0 | 1;
    const int centre = n0 / 2;

    const float wc = twoPi * fc / filterRate;
    const float gain = 2.0f * fc / filterRate;
    const float i0Beta = besselI0 (beta);

    std::vector<float> h ((size_t) taps);
    for (int i = 0; i < taps; ++i)
    {
        float s = 1.0f;
        if (i != centre)
        {
            const float x = (float) (i - centre) * wc;
            if (std::abs (x) <= 0.0025f)
            {
                const float x2 = x * x;
                s = 1.0f - x2 / 6.0f + x2 * x2 / 120.0f - x2 * x2 * x2 / 5040.0f;
            }
            else
            {
                s = std::sin (x) / x;
            }
        }

        // Dividing by taps, not taps - 1, keeps r inside -1 to 1 (356/357 at the last of 357
        // taps).
        const float r = 2.0f * (float) (i - centre) / (float) taps;
        const float w = besselI0 (beta * std::sqrt (std::max (0.0f, 1.0f - r * r))) / i0Beta;
        h[(size_t) i] = gain * s * w;
    }
    return h;
}

} // namespace Zel
