#pragma once
// Level and fundamental of a stretch of rendered audio, for the tests that
// listen to the voice (core and plug-in alike; no framework needed).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace PitchEstimate
{
inline double rms (const std::vector<float>& x)
{
    double e = 0.0;
    for (const float s : x)
        e += static_cast<double> (s) * s;
    return x.empty() ? 0.0 : std::sqrt (e / static_cast<double> (x.size()));
}

/** Fundamental by normalised autocorrelation between 70 and 1600 Hz: the first lag whose
    correlation comes within 10 % of the best, refined by a parabola through its neighbours;
    0 when nothing correlates. */
inline double fundamental (const std::vector<float>& x, double sampleRate)
{
    const int n = static_cast<int> (x.size());
    const int shortest = std::max (2, static_cast<int> (sampleRate / 1600.0));
    const int longest = static_cast<int> (sampleRate / 70.0);
    if (n <= longest + 2)
        return 0.0;
    std::vector<double> r (static_cast<std::size_t> (longest + 2), 0.0);
    for (int lag = shortest - 1; lag <= longest + 1; ++lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = 0; i + lag < n; ++i)
        {
            const double a = x[static_cast<std::size_t> (i)], b = x[static_cast<std::size_t> (i + lag)];
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        r[static_cast<std::size_t> (lag)] = xy / std::sqrt (xx * yy + 1e-30);
    }
    double best = 0.0;
    for (int lag = shortest; lag <= longest; ++lag)
        best = std::max (best, r[static_cast<std::size_t> (lag)]);
    for (int lag = shortest; lag <= longest; ++lag)
    {
        const double a = r[static_cast<std::size_t> (lag - 1)], b = r[static_cast<std::size_t> (lag)], c = r[static_cast<std::size_t> (lag + 1)];
        if (best > 0.0 && b >= 0.9 * best && b >= a && b >= c)
        {
            const double shift = 0.5 * (a - c) / (a - 2.0 * b + c);
            return sampleRate / (lag + (std::isfinite (shift) ? shift : 0.0));
        }
    }
    return 0.0;
}

/** Start of the first window of `window` samples from `from` on whose level exceeds threshold
    (windows half overlapping); -1 when none does. */
inline long onset (const float* x, long count, long from, long window, double threshold)
{
    for (long start = std::max (0L, from); start + window <= count; start += std::max (1L, window / 2))
    {
        double e = 0.0;
        for (long i = start; i < start + window; ++i)
            e += static_cast<double> (x[i]) * x[i];
        if (std::sqrt (e / static_cast<double> (window)) > threshold)
            return start;
    }
    return -1;
}

/** How far a measured fundamental lies from a pitch in cents about A4. */
inline double centsOff (double measuredHz, double cents)
{
    return measuredHz > 0.0 ? 1200.0 * std::log2 (measuredHz / (440.0 * std::pow (2.0, cents / 1200.0))) : 1.0e9;
}
} // namespace PitchEstimate
