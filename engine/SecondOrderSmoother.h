#pragma once
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace Zel
{

/** Two identical first-order bilinear low-pass sections in cascade (a double real pole, unity gain at 0 Hz),
    used to glide control values without zipper noise. Direct form I, feedback signs folded in.

    Sample is float for the engine's output smoothers. A pole as slow as 10 Hz at 32000 Hz leaves
    1 - c1 - c2 near 1.5e-5, below what float coefficients and state resolve (the settled value misses
    its target by a few per cent), so those smoothers use double. */
template <typename Sample>
struct BasicSecondOrderSmoother
{
    Sample b0 = 1, b1 = 0, b2 = 0, c1 = 0, c2 = 0;
    Sample x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    /** Coefficients from theta (radians, x = 2 tan theta); clears the state. */
    void prepare (Sample theta) noexcept
    {
        const Sample t = Sample (2) * std::tan (theta);
        const Sample t2 = t * t;
        const Sample a0 = t2 + Sample (4) * t + Sample (4);
        b0 = t2 / a0;
        b1 = Sample (2) * t2 / a0;
        b2 = t2 / a0;
        c1 = (Sample (8) - Sample (2) * t2) / a0;
        c2 = (Sample (4) * t - t2 - Sample (4)) / a0;
        reset();
    }

    /** The output smoothers of the engine: theta = 2 pi 100 / fs. */
    void prepareForOutput (Sample sampleRate) noexcept { prepare (Sample (628.31854) / sampleRate); }

    void reset() noexcept { x1 = x2 = y1 = y2 = 0; }

    /** A value that is not finite, in the input or grown in the state, is never kept: the smoother
        starts again from rest and gives 0 for that sample. */
    Sample process (Sample x) noexcept
    {
        const Sample y = b0 * x + b1 * x1 + b2 * x2 + c1 * y1 + c2 * y2;
        if (! std::isfinite (y))
        {
            reset();
            return 0;
        }
        x2 = x1; x1 = x;
        y2 = y1; y1 = y;
        return y;
    }

    /** The state after process (x) n times, without the outputs. A float glide can end in a cycle
        of a few samples instead of on a fixed point (no value in reach rounds back onto itself), so
        once the state comes back to where it started only n modulo the cycle's length is run. The
        steps run on a copy, which stays in registers. */
    void advance (Sample x, int n) noexcept
    {
        auto s = *this;
        int done = 0;
        while (done < std::min (n, longestCycle))
        {
            s.process (x);
            ++done;
            if (std::memcmp (&s, this, sizeof (s)) == 0)
            {
                n = done + (n - done) % done;
                break;
            }
        }
        for (; done < n; ++done)
            s.process (x);
        *this = s;
    }

    /** The longest cycle advance() looks for: the engine's glides end in cycles of 12 to 24. */
    static constexpr int longestCycle = 32;

    /** Whether process (x) would leave every value exactly as it is (and so give y1 again): the glide
        to x is over, with nothing left of an earlier target. */
    bool isSettledAt (Sample x) const noexcept
    {
        auto probe = *this;
        probe.process (x);
        return std::memcmp (&probe, this, sizeof (probe)) == 0;
    }
};

static_assert (std::is_trivially_copyable_v<BasicSecondOrderSmoother<float>>, "compared byte for byte");

using SecondOrderSmoother = BasicSecondOrderSmoother<float>;

} // namespace Zel
