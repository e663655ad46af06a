// The resynthesis engine's pitch path: the tracker's input conversion, the
// history it keeps, the backfill between estimates and the render pitch.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/render/ResynthesisPitch.h"
#include "tests/core/AllocationCounter.h"

namespace
{
constexpr double kPi = 3.14159265358979323846;

Tvk::F0TrackerParams trackerParams()
{
    // The defaults go in first and the two overrides after them, so that the defaults cannot
    // replace the overrides.
    Tvk::F0TrackerParams p {};
    Tvk::F0Tracker::defaultParams (p, 32000.0);
    p.shortDcWindow = 1;
    p.narrowBands = 1;
    return p;
}

/** A pitch path on the tracker, lagging by the tracker's latency. */
void setUp (Tvk::ResynthesisPitch& pitch, std::int32_t lookBack = 0, std::int32_t frameDelay = 0)
{
    // The tracker has to exist before configure, whose arguments are its latency and hop.
    pitch.setupTracker (trackerParams());
    pitch.configure (pitch.tracker()->latency(), pitch.tracker()->params().hopSamples, lookBack, frameDelay);
}

float sine200 (std::uint32_t n)
{
    // The phase comes from the sample number in double precision, so no error builds up over a
    // long run. One period is 160 samples.
    return static_cast<float> (0.5 * std::sin (2.0 * kPi * 200.0 * n / 32000.0));
}
} // namespace

TEST (ResynthesisPitch, TrackerSamplesAreClampedBeforeTheConversion)
{
    struct Case { float x; std::int32_t expected; };
    // Values are clamped to -1 to 1, scaled by 32767 and rounded to the nearest integer. Clamping
    // has to come first because converting an out-of-range float to an integer is undefined in
    // C++; NaN needs its own result, 0.
    const Case cases[] = {
        { 0.0f, 0 },
        { 1.0f, 32767 },
        { -1.0f, -32767 },
        { 0.25f, 8192 },   // 8191.75
        { -0.25f, -8192 },
        { 0.6f / 32767.0f, 1 },
        { -0.4f / 32767.0f, 0 },
        { 3.0f, 32767 },
        { -40.0f, -32767 },
        { std::numeric_limits<float>::infinity(), 32767 },
        { -std::numeric_limits<float>::infinity(), -32767 },
        { std::numeric_limits<float>::quiet_NaN(), 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Tvk::ResynthesisPitch::toTrackerSample (c.x), c.expected) << c.x;
}

TEST (ResynthesisPitch, DelaysAreSetFromTheEstimatorAndTheLookBack)
{
    struct Case { std::int32_t lookBack, frameDelay, expected; };
    // The render delay is the larger of the frame delay and the tracker delay plus look-back: 2260
    // + 512 = 2772 in the first case, while 5000 beats 2260 + 160 in the second.
    for (const Case c : { Case { 512, 0, 2260 + 512 }, Case { 160, 5000, 5000 }, Case { 0, 0, 2260 } })
    {
        Tvk::ResynthesisPitch pitch;
        setUp (pitch, c.lookBack, c.frameDelay);
        EXPECT_EQ (pitch.trackerDelay(), 2260);
        EXPECT_EQ (pitch.backfill(), 32);
        EXPECT_EQ (pitch.renderDelay(), c.expected);
        EXPECT_EQ (pitch.at (0).tracked, 220.0f);
        EXPECT_EQ (pitch.at (0).render, 220.0f);
        EXPECT_EQ (pitch.at (0).held, 0.0f);
    }
}

TEST (ResynthesisPitch, SilenceRendersAtTheInitialHeldPitch)
{
    Tvk::ResynthesisPitch pitch;
    setUp (pitch);
    float render = 0.0f;
    for (std::uint32_t n = 0; n < 8000; ++n)
    {
        EXPECT_EQ (pitch.measure (n, 0.0f, 1.0f, -1), 0.0f);
        render = pitch.renderPitch (n, true, 0.0f);
    }
    EXPECT_FLOAT_EQ (render, 220.0f);
    // An estimate made at sample n belongs to n - 2260, so the newest finished entry is 5739. It
    // is unvoiced, yet its held pitch is the starting 220 Hz, which is what gets rendered.
    EXPECT_EQ (pitch.at (8000 - 1 - 2260).tracked, 0.0f);
    EXPECT_FLOAT_EQ (pitch.at (8000 - 1 - 2260).held, 220.0f);
    EXPECT_FLOAT_EQ (pitch.lastVoiced(), 220.0f);
}

TEST (ResynthesisPitch, TrackedPitchScaledByTheModeAndShiftedForRendering)
{
    struct Case { const char* name; std::int32_t mode; bool follow; float shift; float tracked; float render; };
    // Mode -1 leaves the tracked pitch alone. When following, the shift multiplies it by 2^(cents
    // / 1200), so 1200 cents turn 200 Hz into 400; otherwise the shift applies to 440 Hz and the
    // input pitch has no effect on the render value.
    const Case cases[] = {
        { "as tracked", -1, true, 0.0f, 200.0f, 200.0f },
        { "an octave up", -1, true, 1200.0f, 200.0f, 400.0f },
        { "mode 2 doubles", 2, true, 0.0f, 400.0f, 400.0f },
        { "mode 0 unvoiced holds 220", 0, true, 0.0f, 0.0f, 220.0f },
        { "absolute A4", -1, false, 0.0f, 200.0f, 440.0f },
        { "absolute a fifth up", -1, false, 700.0f, 200.0f, 440.0f * std::exp2 (700.0f / 1200.0f) },
        { "absolute an octave down", -1, false, -1200.0f, 200.0f, 220.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Tvk::ResynthesisPitch pitch;
        setUp (pitch);
        const std::uint32_t count = 16000;
        float render = 0.0f;
        for (std::uint32_t n = 0; n < count; ++n)
        {
            pitch.measure (n, sine200 (n), 1.0f, c.mode);
            render = pitch.renderPitch (n, c.follow, c.shift);
        }
        const auto& newest = pitch.at (count - 1 - 2260);
        EXPECT_NEAR (newest.tracked, c.tracked, 1.0f);
        // The tolerance is relative, half a percent: 2 Hz at 400 Hz.
        EXPECT_NEAR (render, c.render, c.render * 0.005f);
    }
}

TEST (ResynthesisPitch, InputGainScalesOnlyWhatTheTrackerHears)
{
    // At a gain of 1e-4 the tone falls below the tracker's least amplitude.
    Tvk::ResynthesisPitch loud, quiet;
    setUp (loud);
    setUp (quiet);
    for (std::uint32_t n = 0; n < 16000; ++n)
    {
        // Here 0.005 times a gain of 100 restores the amplitude of 0.5, while the quiet path hears
        // 0.00005, under two of the tracker's integer steps.
        loud.measure (n, sine200 (n) * 0.01f, 100.0f, -1);
        quiet.measure (n, sine200 (n), 1.0e-4f, -1);
    }
    EXPECT_NEAR (loud.at (16000 - 1 - 2260).tracked, 200.0f, 1.0f);
    EXPECT_EQ (quiet.at (16000 - 1 - 2260).tracked, 0.0f);
}

TEST (ResynthesisPitch, TheHopBeforeANewEstimateIsInterpolated)
{
    Tvk::ResynthesisPitch pitch;
    // No tracker is set up: record is fed by hand, with no delay and a hop of four samples.
    pitch.configure (0, 4, 0, 0);
    for (std::uint32_t n = 0; n < 4; ++n)
        pitch.record (n, n == 2 ? 0.0f : 100.0f, n == 0, false);
    // The new estimate of 200 at sample 4 rewrites samples 1 to 3 on a line from the 100 at sample
    // 0, in steps of 25. Sample 2 was recorded as 0, so only its held pitch becomes 150.
    pitch.record (4, 200.0f, true, false);
    const float held[] = { 100.0f, 125.0f, 150.0f, 175.0f, 200.0f };
    const float tracked[] = { 100.0f, 125.0f, 0.0f, 175.0f, 200.0f }; // an unvoiced sample stays unvoiced
    for (std::uint32_t n = 0; n < 5; ++n)
    {
        SCOPED_TRACE (n);
        EXPECT_FLOAT_EQ (pitch.at (n).held, held[n]);
        EXPECT_FLOAT_EQ (pitch.at (n).tracked, tracked[n]);
    }

    // Written as unvoiced whatever the value: the held pitch is kept.
    pitch.record (5, 300.0f, false, true);
    EXPECT_EQ (pitch.at (5).tracked, 0.0f);
    EXPECT_FLOAT_EQ (pitch.at (5).held, 200.0f);
}

TEST (ResynthesisPitch, PerSampleWorkAllocatesNothing)
{
    Tvk::ResynthesisPitch pitch;
    setUp (pitch, 512, 3000);
    // Counting starts after the set-up, which may allocate; the per-sample calls may not.
    AllocationCounter::Scope scope;
    for (std::uint32_t n = 0; n < 40000; ++n)
    {
        pitch.measure (n, sine200 (n), 1.0f, -1);
        pitch.renderPitch (n, true, 0.0f);
    }
    EXPECT_EQ (scope.allocations(), 0);
    // Takes the newest sample number directly, without the subtraction used with at in the tests
    // above.
    EXPECT_NEAR (pitch.frameRecord (40000 - 1).render, 200.0f, 1.0f);
}
