// The resynthesis engine's input analysis: window, band levels through the
// bins or the mel bands, stacking of consecutive frames, refusals; and the
// level meter measured on real input.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "core/render/ResynthesisAnalysis.h"
#include "core/render/ResynthesisLevel.h"
#include "tests/core/AllocationCounter.h"

namespace
{
constexpr double kPi = 3.14159265358979323846;

// The floor of -120 dB is set here because the tests below compare silent rows with it. Fields not
// set keep their defaults, and the test tones assume a rate of 32000.
Tvk::MelConfig config (std::int32_t fft, std::int32_t window, std::int32_t bands, std::int32_t hop = 16)
{
    auto c = Tvk::MelConfig::defaults();
    c.fftSize = fft;
    c.windowLength = window;
    c.bandCount = bands;
    c.hop = hop;
    c.minLevelDb = -120.0f;
    return c;
}

// The phase restarts at zero on each call, so a second tone does not continue the first. Callers
// push at least a full window, which leaves no earlier samples in the analysis.
void feedSine (Tvk::InputAnalyzer& a, int count, double hz, double amplitude, double rate = 32000.0)
{
    for (int i = 0; i < count; ++i)
        a.push (static_cast<float> (amplitude * std::sin (2.0 * kPi * hz * i / rate)));
}
} // namespace

TEST (InputAnalyzer, WindowsSumToTwo)
{
    // The values -1 and 0 stand beside two real tapers; 63 is the longest that still leaves the
    // 64-point window a rise of one sample.
    for (const std::int32_t taper : { -1, 0, 10, 63 })
    {
        SCOPED_TRACE (taper);
        const auto w = Tvk::InputAnalyzer::analysisWindow (64, taper);
        ASSERT_EQ (w.size(), 64u);
        EXPECT_NEAR (std::accumulate (w.begin(), w.end(), 0.0), 2.0, 1e-5);
        EXPECT_EQ (w[0], 0.0f);
        for (float v : w)
            EXPECT_GE (v, 0.0f);
    }
    // A taper: a Hann rise over 54 samples, then a half-cosine fall over the last 10.
    const auto w = Tvk::InputAnalyzer::analysisWindow (64, 10);
    EXPECT_GT (w[54], w[60]);
    EXPECT_NEAR (w[27] / w[54], 0.5, 1e-5); // half way up the rise, half the top the fall starts from
    EXPECT_NEAR (w[53] / w[54], 1.0, 0.01);
}

TEST (InputAnalyzer, BinLevelsOfASineWhenEveryBinIsABand)
{
    Tvk::InputAnalyzer a;
    // A transform of 64 has 33 bins, so asking for 33 bands lets each bin stand for itself and no
    // mel mapping is used.
    a.prepare (config (64, 64, 33), 0, 1);
    ASSERT_TRUE (a.mapsBinsDirectly());
    // Bin 8 of 64 at 32000 Hz is exactly 4000 Hz. A tone between bins would spread its energy and
    // read lower than its amplitude.
    feedSine (a, 256, 8 * 32000.0 / 64, 0.5);
    std::vector<float> row (33);
    a.analyze (row.data());
    // A window summing to 2 makes a sine's bin magnitude its amplitude.
    EXPECT_NEAR (row[8], 20.0 * std::log10 (0.5), 0.05);
    for (int k = 0; k < 33; ++k)
        if (std::abs (k - 8) > 1)
            EXPECT_LT (row[k], row[8] - 40.0f) << k;
}

TEST (InputAnalyzer, MelBandsPeakAtTheTone)
{
    Tvk::InputAnalyzer a;
    const auto c = config (1024, 1024, 40, 160);
    a.prepare (c, 0, 1);
    ASSERT_FALSE (a.mapsBinsDirectly());
    Tvk::BandLayout layout;
    Tvk::FrameSynthesizer::layoutBands (layout, c);
    for (const double hz : { 300.0, 1000.0, 4000.0 })
    {
        SCOPED_TRACE (hz);
        // The analyzer is reused for all tones; 2048 samples replace its 1024-sample window
        // completely.
        feedSine (a, 2048, hz, 0.3);
        std::vector<float> row (40);
        a.analyze (row.data());
        const auto peak = std::max_element (row.begin(), row.end()) - row.begin();
        // The loudest band is the one whose span holds the tone.
        EXPECT_LE (layout.edges[static_cast<std::size_t> (peak)], hz);
        // Band b reaches from edge b to edge b + 2 and overlaps its neighbours, so the upper limit
        // lies two edges on.
        EXPECT_GE (layout.edges[static_cast<std::size_t> (peak) + 2], hz);
    }
}

TEST (InputAnalyzer, StacksTheNewestFramesOldestFirst)
{
    Tvk::InputAnalyzer a;
    a.prepare (config (64, 64, 33), 2, 3);
    std::vector<float> stack (3 * 33);
    a.push (0.0f);
    a.analyze (stack.data());
    // Rows not analysed yet hold the floor; the silent frame sits at the floor's bin value.
    EXPECT_FLOAT_EQ (stack[0], -120.0f);
    EXPECT_FLOAT_EQ (stack[33], -120.0f);
    // This row was computed from silence, so rounding is allowed; the two rows above were only
    // filled with the floor.
    EXPECT_NEAR (stack[66], -120.0f, 1e-3f);

    feedSine (a, 64, 4 * 500.0, 0.25);
    a.analyze (stack.data());
    EXPECT_FLOAT_EQ (stack[0 + 4], -120.0f);
    EXPECT_NEAR (stack[33 + 4], -120.0f, 1e-3f);
    // The 64 samples fill the whole window, and 2000 Hz is bin 4, so the newest row reads -12.04
    // dB. The silent row has moved from offset 66 to offset 33.
    EXPECT_NEAR (stack[66 + 4], 20.0f * std::log10 (0.25f), 0.05f);
}

TEST (InputAnalyzer, NonFiniteLevelsBecomeTheFloorOfMinus140)
{
    Tvk::InputAnalyzer a;
    a.prepare (config (64, 64, 33), 0, 1);
    for (int i = 0; i < 64; ++i)
        a.push (std::numeric_limits<float>::quiet_NaN());
    std::vector<float> row (33);
    a.analyze (row.data());
    for (float v : row)
        EXPECT_EQ (v, -140.0f);
}

TEST (InputAnalyzer, RefusesUnusableSettings)
{
    struct Case { const char* name; Tvk::MelConfig c; std::int32_t before, after; };
    auto noRate = config (64, 64, 8);
    noRate.sampleRate = 0.0f;
    auto longTaper = config (64, 64, 8);
    longTaper.taperLength = 64;
    // Each case breaks one setting of an otherwise usable configuration. A taper of 64 would take
    // up the whole window and leave no samples for the rise.
    const Case cases[] = {
        { "transform not a power of two", config (100, 100, 8), 0, 1 },
        { "window longer than the transform", config (64, 128, 8), 0, 1 },
        { "no bands", config (64, 64, 0), 0, 1 },
        { "no hop", config (64, 64, 8, 0), 0, 1 },
        { "no rate", noRate, 0, 1 },
        { "taper as long as the window", longTaper, 0, 1 },
        { "no frames to hand out", config (64, 64, 8), 0, 0 },
    };
    for (const auto& c : cases)
    {
        Tvk::InputAnalyzer a;
        EXPECT_THROW (a.prepare (c.c, c.before, c.after), std::invalid_argument) << c.name;
    }
}

TEST (InputAnalyzer, AnalysisAllocatesNothing)
{
    Tvk::InputAnalyzer a;
    a.prepare (config (1024, 1024, 80, 160), 1, 2);
    Tvk::LevelMeter m;
    m.prepare (160, 3, 32000.0f);
    std::vector<float> rows (160);
    // Opened after both prepare calls and the row buffer, which may allocate. The loop then makes
    // 25 analyses, the first with just one sample pushed.
    AllocationCounter::Scope scope;
    for (int i = 0; i < 4000; ++i)
    {
        a.push (0.1f);
        m.push (0.1f);
        if (i % 160 == 0)
        {
            a.analyze (rows.data());
            m.measure();
        }
    }
    EXPECT_EQ (scope.allocations(), 0);
}

TEST (LevelMeter, MeasuresTheWeightedLevelOfItsInput)
{
    struct Case { double amplitude; double expected; };
    // A 1 kHz tone (weight 0 dB) of amplitude A reads 10 log10(A^2 / 2) dB, mapped from -60..0 dB.
    for (const Case c : { Case { 0.1, 0.0333 }, Case { 0.01, -0.6333 }, Case { 0.0, -1.0 }, Case { 1.0, 0.6999 } })
    {
        SCOPED_TRACE (c.amplitude);
        Tvk::LevelMeter m;
        m.prepare (160, 0, 32000.0f);
        for (int i = 0; i < 2048; ++i)
            m.push (static_cast<float> (c.amplitude * std::sin (2.0 * kPi * 1000.0 * i / 32000.0)));
        const auto r = m.measure();
        EXPECT_NEAR (r.current, c.expected, 0.01);
        // Prepared with a delay of 0, so both readings must be the same measurement, not merely
        // close.
        EXPECT_EQ (r.delayed, r.current);
    }
}
