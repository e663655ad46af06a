// The resynthesis engine's level meter: its weighting curve, the unit-energy
// window, the level of a spectrum and the delayed read-back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/render/ResynthesisLevel.h"

namespace
{
/** A spectrum of one nonzero bin. */
std::vector<float> oneBin (int k, float re, float im = 0.0f)
{
    // Each bin takes two floats, real then imaginary, so bin k sits at 2k and 2k + 1 and bin 512
    // still fits.
    std::vector<float> bins (2 * Tvk::LevelMeter::binCount, 0.0f);
    bins[static_cast<std::size_t> (2 * k)] = re;
    bins[static_cast<std::size_t> (2 * k + 1)] = im;
    return bins;
}

// Reference for levelOfSpectrum: -60 to 0 dB maps linearly to -1 to 1 and is clamped there. A
// weighted power of 50 gives -13.11 dB over 1024, then 40.89 after the two offsets, and so a level
// of about 0.363.
double expectedLevel (double weightedPower)
{
    const double v = (10.0 * std::log10 (weightedPower / 1024.0) - 6.0 + 60.0) * 2.0 / 60.0 - 1.0;
    return std::fmin (1.0, std::fmax (-1.0, v));
}
} // namespace

TEST (LevelMeter, WeightCurvePassesTheQuotedPoints)
{
    const float* t = Tvk::LevelMeter::weightTableDb();
    struct Case { int index; float db; float tolerance; };
    const Case cases[] = {
        { 0, -73.7f, 1e-4f },    { 1, -39.6038f, 1e-3f }, { 2, -26.3538f, 1e-3f }, { 4, -16.1f, 1e-4f },
        { 8, -8.6f, 1e-4f },     { 32, 0.0f, 1e-4f },     { 100, 1.2f, 0.05f },    { 512, -6.6f, 1e-4f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (t[c.index], c.db, c.tolerance) << c.index;
    // The curve rises to its top between 2 and 3 kHz and falls on both sides.
    for (int k = 1; k < 64; ++k)
        ASSERT_GT (t[k + 1], t[k]) << k;
    // Equal neighbours are accepted on the falling side, whereas the rise has to be strict.
    for (int k = 100; k < 512; ++k)
        ASSERT_LE (t[k + 1], t[k]) << k;
}

TEST (LevelMeter, WeightsBetweenTablePointsAreInterpolated)
{
    const float* t = Tvk::LevelMeter::weightTableDb();
    EXPECT_FLOAT_EQ (Tvk::LevelMeter::weightDbAt (4.0), t[4]);
    EXPECT_NEAR (Tvk::LevelMeter::weightDbAt (4.25), t[4] + 0.25f * (t[5] - t[4]), 1e-5f);
    // Just below and just above a table point the curve is continuous.
    EXPECT_NEAR (Tvk::LevelMeter::weightDbAt (4.999999), t[5], 1e-3f);
    // Positions outside the table hold the end values, so nothing is extrapolated or read beyond
    // indices 0 and 512.
    EXPECT_FLOAT_EQ (Tvk::LevelMeter::weightDbAt (-3.0), t[0]);
    EXPECT_FLOAT_EQ (Tvk::LevelMeter::weightDbAt (900.0), t[512]);
}

TEST (LevelMeter, BinWeightsFollowTheRate)
{
    // At 48 kHz bin k lies at k x 46.875 Hz, 1.5 table steps apart.
    Tvk::LevelMeter a, b;
    a.prepare (160, 3, 32000.0f);
    b.prepare (240, 3, 48000.0f);
    EXPECT_FLOAT_EQ (a.binWeights()[32], 1.0f); // 1 kHz: 0 dB
    // A bin weight is 10 to the power of 1.6 times its dB value, so dividing the log by 1.6 gets
    // the dB back. Bin 2 lies at 93.75 Hz, which is table position 3.0; bin 3 at 140.625 Hz falls
    // at 4.5 and needs interpolation.
    EXPECT_NEAR (std::log10 (b.binWeights()[2]) / 1.6, Tvk::LevelMeter::weightDbAt (3.0), 1e-4);
    EXPECT_NEAR (std::log10 (b.binWeights()[3]) / 1.6, Tvk::LevelMeter::weightDbAt (4.5), 1e-4);
}

TEST (LevelMeter, LevelOfASpectrum)
{
    Tvk::LevelMeter m;
    m.prepare (160, 2, 32000.0f);
    struct Case { const char* name; std::vector<float> bins; double expected; };
    const float big = 1.0e6f;
    const Case cases[] = {
        { "silence", std::vector<float> (2 * Tvk::LevelMeter::binCount, 0.0f), -1.0 },
        { "1 kHz bin, counted twice", oneBin (32, 3.0f, 4.0f), expectedLevel (2.0 * 25.0) },
        { "DC bin, counted once, weighted", oneBin (0, 1000.0f), expectedLevel (1.0e6 * std::pow (10.0, 1.6 * -73.7)) },
        { "Nyquist bin counted once", oneBin (512, 100.0f), expectedLevel (1.0e4 * std::pow (10.0, 1.6 * -6.6)) },
        { "loud clips at 1", oneBin (32, big), 1.0 },
        { "infinite bin clips at 1", oneBin (40, std::numeric_limits<float>::infinity()), 1.0 },
        { "NaN bin reads as silence", oneBin (40, std::numeric_limits<float>::quiet_NaN()), -1.0 },
    };
    // Inner bins count twice because each stands for a conjugate pair in the spectrum of a real
    // signal: 3 + 4i has power 25 and contributes 50.
    for (const auto& c : cases)
        EXPECT_NEAR (m.levelOfSpectrum (c.bins.data()), c.expected, 1e-5) << c.name;
}

TEST (LevelMeter, WindowHasUnitEnergyOverTheNewestSamples)
{
    Tvk::LevelMeter m;
    m.prepare (160, 0, 32000.0f);
    // Samples 0 to 1975 are 5 and 1976 to 2999 are 1, so an older sample inside the window would
    // raise the energy above 1.
    for (int i = 0; i < 3000; ++i)
        m.push (i < 3000 - 1024 ? 5.0f : 1.0f); // only the newest 1024 samples are 1
    std::vector<float> out (1024);
    m.windowedInput (out.data());
    double energy = 0.0;
    for (float v : out)
        energy += static_cast<double> (v) * v;
    EXPECT_NEAR (energy, 1.0, 1e-5);
    EXPECT_EQ (out[0], 0.0f); // periodic Hann: starts at zero
}

TEST (LevelMeter, ReadBackLagsByTheDelay)
{
    for (const int delay : { 0, 1, 5 })
    {
        SCOPED_TRACE (delay);
        Tvk::LevelMeter m;
        m.prepare (160, delay, 32000.0f);
        for (int i = 0; i < 20; ++i)
        {
            // Reads before the delay has filled give 0. With a delay of 5, the calls for i = 0 to
            // 4 return 0 and i = 6 returns 1; with no delay both values are the same.
            const auto r = m.store (static_cast<float> (i));
            EXPECT_EQ (r.current, static_cast<float> (i));
            EXPECT_EQ (r.delayed, i >= delay ? static_cast<float> (i - delay) : 0.0f);
        }
    }
}
