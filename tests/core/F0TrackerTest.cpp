/*
 * Checks the F0 tracker from its derived settings to the pitch it reports for synthetic signals.
 * Most tests build parameters with engineParams, create a tracker owned by a TrackerPtr and push
 * samples through process one at a time, usually by way of run, which collects a report whenever
 * process returns true. A report describes the input as it was one latency earlier, and an f0 of 0
 * means unvoiced. Comparisons of pitch therefore skip the first reports, while the decision path
 * still holds its initial unvoiced records. The remaining tests cover refused settings, the
 * fixed-point logarithm, allocation-free processing and destroying a null tracker.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/render/F0Tracker.h"
#include "tests/core/AllocationCounter.h"

namespace
{
constexpr double kPi = 3.14159265358979323846;

/** The settings the resynthesis engine gives the tracker. */
Tvk::F0TrackerParams engineParams (double rate, std::int32_t depth = 30)
{
    // The zeroed start matters because defaultParams leaves narrowBands untouched. The overrides
    // come after that call, since it writes shortDcWindow and trellisDepth itself.
    Tvk::F0TrackerParams p {};
    Tvk::F0Tracker::defaultParams (p, rate);
    p.shortDcWindow = 1;
    p.narrowBands = 1;
    p.trellisDepth = depth;
    return p;
}

struct Report
{
    // Index of the input sample on which process returned true; the pitch belongs to the input one
    // latency before it.
    std::int64_t sample;
    double f0;
};

struct TrackerDeleter
{
    void operator() (Tvk::F0Tracker* t) const noexcept { Tvk::F0Tracker::destroy (t); }
};
using TrackerPtr = std::unique_ptr<Tvk::F0Tracker, TrackerDeleter>;

TrackerPtr makeTracker (const Tvk::F0TrackerParams& p)
{
    return TrackerPtr (Tvk::F0Tracker::create (p));
}

/** Runs count samples of signal(i) (full scale 1.0) through the tracker; returns every report. */
std::vector<Report> run (Tvk::F0Tracker& tracker, std::int64_t count, const std::function<double (std::int64_t)>& signal,
                         std::int64_t first = 0)
{
    // The signal is called exactly once per sample in rising order, so a caller may pass a
    // function that keeps state, as the glide test does with its phase.
    std::vector<Report> reports;
    for (std::int64_t i = first; i < first + count; ++i)
    {
        // No valid report is negative, so a value that process failed to write would stand out.
        double f0 = -1.0;
        const auto sample = static_cast<std::int32_t> (std::lround (signal (i) * 32767.0));
        if (tracker.process (sample, &f0))
            reports.push_back ({ i, f0 });
    }
    return reports;
}

std::function<double (std::int64_t)> sine (double hz, double rate, double amplitude = 0.5)
{
    // Captured by value because the returned function outlives the parameters. The phase comes
    // from the index alone, so calls may come in any order.
    return [=] (std::int64_t i) { return amplitude * std::sin (2.0 * kPi * hz * static_cast<double> (i) / rate); };
}
} // namespace

//==============================================================================
TEST (F0Tracker, DerivesTheEngineSettingsAt32kHz)
{
    auto t = makeTracker (engineParams (32000.0));
    EXPECT_EQ (t->params().hopSamples, 32);
    EXPECT_EQ (t->workingRate(), 8000);
    EXPECT_EQ (t->decimationShift(), 2);
    // Here the delays are 32 + 3 x (length - 1) working samples: 32 + 9 = 41 for the shortest
    // channel and 32 + 93 = 125 for the longest.
    const std::int32_t lengths[] = { 4, 8, 16, 32 };
    const std::int32_t delays[] = { 41, 53, 77, 125 };
    const std::int32_t minIntervals[] = { 1, 2, 5, 10 };
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (t->channelLength (i), lengths[i]);
        EXPECT_EQ (t->channelDelay (i), delays[i]);
        EXPECT_EQ (t->minInterval (i), minIntervals[i]);
        // The longest period plus the longest channel delay, 200 + 125 = 325 working samples,
        // divided by the channel's shortest interval and rounded up: 325, 163, 65 and 33
        // candidates.
        EXPECT_EQ (t->candidateLimit (i), (200 + 125 + minIntervals[i] - 1) / minIntervals[i]);
    }
    EXPECT_EQ (t->maxInterval(), 60);
    EXPECT_EQ (t->maxPeriodSamples(), 200);
    // The same 325 working samples at four input samples each. The latency adds the trellis depth
    // in hops: 1300 + 30 x 32 = 2260.
    EXPECT_EQ (t->firstHopSample(), 1300);
    EXPECT_EQ (t->latency(), 2260);

    const auto& k = t->trellisConstants();
    EXPECT_EQ (k.knee, 85);
    EXPECT_EQ (k.slopeLow, 819);
    EXPECT_EQ (k.slopeHigh, 3686);
    EXPECT_EQ (k.offsetHigh, -3823);
    EXPECT_EQ (k.weightToUnvoiced, 1536);
    EXPECT_EQ (k.weightToVoiced, 0);
    EXPECT_EQ (k.minConfidenceQ12, 3072);
    // Period bounds are in working samples with 12 fractional bits: 8000 / 800 Hz = 10 gives 10 x
    // 4096 = 40960, and 8000 / 40 Hz = 200 gives 819200.
    EXPECT_EQ (k.minPeriodQ12, 40960);
    EXPECT_EQ (k.maxPeriodQ12, 819200);
    EXPECT_EQ (k.minAmplitudeInt, 52);
    EXPECT_EQ (k.silenceAmplitudeInt, 786);
    EXPECT_EQ (k.unvoicedBias, 409);
}

TEST (F0Tracker, LatencyFollowsTheTrellisDepthAndBandWidth)
{
    struct Case { std::int32_t depth; std::int32_t narrow; std::int32_t shortDc; std::int32_t latency; };
    // Each hop of depth adds 32 samples, so depth 4 gives 1300 + 128 = 1428. Depth 0 and the raw
    // mode at -1 add nothing.
    const Case cases[] = {
        { 30, 1, 1, 2260 }, { 4, 1, 1, 1428 }, { 0, 1, 1, 1300 }, { -1, 1, 1, 1300 },
        // Wide bands and the long DC window: d3 = 63 + 3 x 63 + 1 = 253.
        { 30, 0, 0, (200 + 253) * 4 + 960 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.depth);
        auto p = engineParams (32000.0, c.depth);
        p.narrowBands = c.narrow;
        p.shortDcWindow = c.shortDc;
        auto t = makeTracker (p);
        EXPECT_EQ (t->latency(), c.latency);
        const std::int32_t wideIntervals[] = { 2, 5, 10, 20 };
        if (c.narrow == 0)
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ (t->minInterval (i), wideIntervals[i]);
    }
}

TEST (F0Tracker, DefaultsLeaveNarrowBandsAlone)
{
    Tvk::F0TrackerParams p {};
    // An arbitrary mark that must survive the call. The rate below has a fraction to show that it
    // is cut off, not rounded: 44100.9 becomes 44100, and the hop of 44.1 samples becomes 44.
    p.narrowBands = 7;
    Tvk::F0Tracker::defaultParams (p, 44100.9);
    EXPECT_EQ (p.narrowBands, 7);
    EXPECT_EQ (p.sampleRate, 44100);
    EXPECT_EQ (p.hopSamples, 44);
    EXPECT_EQ (p.trellisDepth, 30);
    EXPECT_EQ (p.shortDcWindow, 0);
    EXPECT_DOUBLE_EQ (p.f0Min, 40.0);
    EXPECT_DOUBLE_EQ (p.f0Max, 800.0);
}

TEST (F0Tracker, RefusesRatesOutsideTheTableAndUnusableSettings)
{
    // Only exact table rates are accepted, so near misses such as 44000 and 32001 are refused too.
    // The rate is replaced after the other settings were derived for 32 kHz, which leaves it as
    // the only thing wrong.
    for (const std::int32_t rate : { 0, -32000, 44000, 88200, 32001, 384000 })
    {
        SCOPED_TRACE (rate);
        auto p = engineParams (32000.0);
        p.sampleRate = rate;
        EXPECT_THROW (Tvk::F0Tracker::create (p), std::invalid_argument);
    }
    // Each entry spoils one field of otherwise valid settings, so the exception can be traced to
    // that field. NaN has its own case because it fails every ordered comparison, and a check like
    // f0Min <= 0 would let it through. At 0.01 Hz the period would be 8000 / 0.01 = 800000 working
    // samples, where 16 bits end at 65535.
    const std::function<void (Tvk::F0TrackerParams&)> damage[] = {
        [] (Tvk::F0TrackerParams& p) { p.hopSamples = 0; },
        [] (Tvk::F0TrackerParams& p) { p.f0Min = 0.0; },
        [] (Tvk::F0TrackerParams& p) { p.f0Max = -1.0; },
        [] (Tvk::F0TrackerParams& p) { p.f0Min = std::nan (""); },
        [] (Tvk::F0TrackerParams& p) { p.f0Min = 0.01; }, // a period far beyond the 16-bit candidate clock
        [] (Tvk::F0TrackerParams& p) { p.minAmplitude = 1.0e9; },
        [] (Tvk::F0TrackerParams& p) { p.trellisDepth = 1 << 20; },
    };
    for (std::size_t i = 0; i < std::size (damage); ++i)
    {
        SCOPED_TRACE (i);
        auto p = engineParams (32000.0);
        damage[i] (p);
        EXPECT_THROW (Tvk::F0Tracker::create (p), std::invalid_argument);
    }
}

TEST (F0Tracker, WorkingRateOfEveryTableRate)
{
    // The working rate is the input rate shifted right, and each row lands between 8000 and 12000
    // Hz.
    struct Case { std::int32_t rate; std::int32_t shift; std::int32_t working; };
    const Case cases[] = {
        { 192000, 4, 12000 }, { 96000, 3, 12000 }, { 48000, 2, 12000 }, { 44100, 2, 11025 }, { 32000, 2, 8000 },
        { 24000, 1, 12000 },  { 22050, 1, 11025 }, { 20000, 1, 10000 }, { 16000, 1, 8000 },  { 12000, 0, 12000 },
        { 11025, 0, 11025 },  { 10000, 0, 10000 }, { 8000, 0, 8000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        auto t = makeTracker (engineParams (c.rate));
        EXPECT_EQ (t->decimationShift(), c.shift);
        EXPECT_EQ (t->workingRate(), c.working);
        // Rounded to the nearest sample: 11025 / 40 = 275.6 becomes 276.
        EXPECT_EQ (t->maxPeriodSamples(), static_cast<std::int32_t> (c.working / 40.0 + 0.5));
    }
}

//==============================================================================
TEST (F0Tracker, ReportsOncePerHopFromTheLatencyOn)
{
    auto t = makeTracker (engineParams (32000.0));
    const auto reports = run (*t, 32000, sine (200.0, 32000.0));
    ASSERT_FALSE (reports.empty());
    EXPECT_EQ (reports.front().sample, 2260);
    for (std::size_t i = 1; i < reports.size(); ++i)
        ASSERT_EQ (reports[i].sample - reports[i - 1].sample, 32) << i;
    // Until the trellis records hold real decisions the path is unvoiced.
    EXPECT_EQ (reports.front().f0, 0.0);
}

TEST (F0Tracker, BetweenReportsTheLastValueIsWritten)
{
    auto t = makeTracker (engineParams (32000.0));
    // Before the first report the tracker must write 0, not leave the caller's -1 in place.
    double last = 0.0;
    for (int i = 0; i < 8000; ++i)
    {
        double f0 = -1.0;
        const bool fresh = t->process (static_cast<std::int32_t> (std::lround (0.5 * std::sin (2 * kPi * 200.0 * i / 32000.0) * 32767)), &f0);
        if (! fresh)
            ASSERT_EQ (f0, last) << i;
        last = f0;
    }
    EXPECT_NEAR (last, 200.0, 1.0);
}

TEST (F0Tracker, TracksTonesWithinOneHertz)
{
    struct Case { const char* name; double hz; int harmonics; };
    const Case cases[] = {
        { "110 Hz sine", 110.0, 1 },
        { "200 Hz sine", 200.0, 1 },
        { "440 Hz sine", 440.0, 1 },
        { "150 Hz harmonic tone", 150.0, 6 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto t = makeTracker (engineParams (32000.0));
        const auto reports = run (*t, 32000, [&] (std::int64_t i) {
            // Harmonics fall off as 1/h. Six of them add up to at most 2.45, so the factor 0.4
            // keeps the peak below 0.98 and nothing clips.
            double x = 0.0;
            for (int h = 1; h <= c.harmonics; ++h)
                x += std::sin (2.0 * kPi * c.hz * h * static_cast<double> (i) / 32000.0) / h;
            return 0.4 * x;
        });
        ASSERT_GT (reports.size(), 20u);
        // A few reports after the latency the path has left the initial unvoiced records.
        for (std::size_t i = 12; i < reports.size(); ++i)
            ASSERT_NEAR (reports[i].f0, c.hz, 1.0) << "report " << i << " at sample " << reports[i].sample;
    }
}

TEST (F0Tracker, TracksAToneAtEveryTableRate)
{
    // Walks the tracker's own rate table, so a row added there is tested here without a change.
    // Each run lasts one second of input.
    for (const auto& row : Tvk::F0Tracker::kRates)
        for (const double hz : { 110.0, 440.0 })
        {
            SCOPED_TRACE (std::to_string (row.rate) + " Hz input, " + std::to_string (hz));
            auto p = engineParams (row.rate);
            auto t = makeTracker (p);
            const auto reports = run (*t, row.rate, sine (hz, row.rate));
            ASSERT_GT (reports.size(), 30u);
            EXPECT_EQ (reports.front().sample, t->latency());
            for (std::size_t i = 15; i < reports.size(); ++i)
                ASSERT_NEAR (reports[i].f0, hz, 1.0) << reports[i].sample;
        }
}

TEST (F0Tracker, FollowsAnExponentialGlideWithItsLatency)
{
    const double rate = 32000.0;
    auto t = makeTracker (engineParams (rate));
    const std::int64_t latency = t->latency();
    // 0.25 s at 100 Hz, a one-second glide to 400 Hz, then 400 Hz.
    const auto pitchAt = [&] (std::int64_t i) {
        // Time is counted from the start of the glide and held to 0..1, which keeps the pitch
        // constant before and after. Halfway, s = 0.5 gives 100 x 4^0.5 = 200 Hz.
        const double s = static_cast<double> (i) / rate - 0.25;
        return 100.0 * std::pow (4.0, std::clamp (s, 0.0, 1.0));
    };
    // The phase is summed sample by sample because the frequency changes; multiplying the current
    // frequency by the time would give a wrong pitch during the glide. This only works if run asks
    // for each sample once and in order, which the counter below verifies.
    double phase = 0.0;
    std::int64_t next = 0;
    const auto reports = run (*t, static_cast<std::int64_t> (1.5 * rate), [&] (std::int64_t i) {
        EXPECT_EQ (i, next++);
        phase += pitchAt (i) / rate;
        return 0.5 * std::sin (2.0 * kPi * phase);
    });
    std::size_t checked = 0;
    // The extra 640 samples skip the first 20 hops after the latency, while the path is still
    // settling on a voice.
    for (const auto& r : reports)
        if (r.sample >= latency + 640)
        {
            ASSERT_NEAR (r.f0, pitchAt (r.sample - latency), 1.0) << r.sample;
            ++checked;
        }
    // Keeps the test from passing with nearly all reports skipped; about 1400 are expected from
    // 1.5 s of input.
    EXPECT_GT (checked, 1000u);
}

TEST (F0Tracker, KeepsTrackingAcrossTheWrapOfItsClocks)
{
    // 10 s at 200 Hz: 80000 working samples, past the 16-bit candidate clock and the 28-bit event clock.
    auto t = makeTracker (engineParams (32000.0));
    // At four input samples per working sample, 16 bits wrap after 262144 inputs, so nearly two
    // seconds of tone follow the wrap.
    const auto reports = run (*t, 320000, sine (200.0, 32000.0));
    for (std::size_t i = 12; i < reports.size(); ++i)
        ASSERT_NEAR (reports[i].f0, 200.0, 1.0) << reports[i].sample;
}

//==============================================================================
TEST (F0Tracker, SilenceIsUnvoiced)
{
    // Covers the full trellis, a short one, none at all and the raw mode, since each reaches its
    // decision with a different delay.
    for (const std::int32_t depth : { 30, 4, 0, -1 })
    {
        SCOPED_TRACE (depth);
        auto t = makeTracker (engineParams (32000.0, depth));
        const auto reports = run (*t, 16000, [] (std::int64_t) { return 0.0; });
        ASSERT_FALSE (reports.empty());
        EXPECT_EQ (reports.front().sample, t->latency());
        for (const auto& r : reports)
            ASSERT_EQ (r.f0, 0.0) << r.sample;
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ (t->hopCandidate (c).periodQ12, 0);
    }
}

TEST (F0Tracker, QuietNoiseStaysUnvoicedWhileAQuietToneIsTracked)
{
    // Both stay below the silence amplitude, where the unvoiced state costs almost nothing.
    std::mt19937 generator (7);
    // The fixed seed makes each run see the same noise. An amplitude of 3e-4 is about 10 integer
    // steps of the tracker's input.
    std::normal_distribution<double> normal;
    auto noisy = makeTracker (engineParams (32000.0));
    for (const auto& r : run (*noisy, 64000, [&] (std::int64_t) { return 3e-4 * normal (generator); }))
        ASSERT_EQ (r.f0, 0.0) << r.sample;

    auto tonal = makeTracker (engineParams (32000.0));
    const auto reports = run (*tonal, 64000, sine (200.0, 32000.0, 3e-4));
    EXPECT_NEAR (reports.back().f0, 200.0, 1.0);
}

TEST (F0Tracker, FallsBackToUnvoicedWhenTheToneStops)
{
    auto t = makeTracker (engineParams (32000.0));
    const std::int64_t stop = 16000;
    const auto reports = run (*t, 40000, [&] (std::int64_t i) { return i < stop ? sine (200.0, 32000.0) (i) : 0.0; });
    bool sawVoice = false;
    for (const auto& r : reports)
    {
        // Reports between the stop and two latencies later are not judged: one latency for old
        // candidates to expire, one for the decision to come out. With 2260 samples each, silence
        // is demanded after sample 20520.
        if (r.sample < stop)
            sawVoice = sawVoice || std::fabs (r.f0 - 200.0) < 1.0;
        // Stale candidates are dropped; the decision then arrives one latency late.
        if (r.sample > stop + 2 * t->latency())
            ASSERT_EQ (r.f0, 0.0) << r.sample;
    }
    // Without this a tracker that never found the tone would pass.
    EXPECT_TRUE (sawVoice);
}

TEST (F0Tracker, WithoutTrellisDelayEachHopDecidesAtOnce)
{
    struct Case { std::int32_t depth; const char* name; };
    for (const Case c : { Case { 0, "depth 0" }, Case { -1, "raw mode" } })
    {
        SCOPED_TRACE (c.name);
        auto t = makeTracker (engineParams (32000.0, c.depth));
        EXPECT_EQ (t->latency(), 1300);
        const auto reports = run (*t, 16000, sine (200.0, 32000.0));
        ASSERT_FALSE (reports.empty());
        EXPECT_EQ (reports.front().sample, 1300);
        for (std::size_t i = 10; i < reports.size(); ++i)
            ASSERT_NEAR (reports[i].f0, 200.0, 1.0) << reports[i].sample;
    }
}

TEST (F0Tracker, RawModeIgnoresTheRange)
{
    // 200 Hz lies above f0Max: the trellis finds no voiced state, the raw decision still reports it.
    auto trellis = engineParams (32000.0, 30);
    // Half the pitch, 100 Hz, would still lie inside the range, so demanding 0 also rules out an
    // answer at twice the period.
    trellis.f0Max = 150.0;
    auto raw = trellis;
    raw.trellisDepth = -1;
    auto a = makeTracker (trellis);
    auto b = makeTracker (raw);
    const auto ra = run (*a, 16000, sine (200.0, 32000.0));
    const auto rb = run (*b, 16000, sine (200.0, 32000.0));
    for (const auto& r : ra)
        ASSERT_EQ (r.f0, 0.0) << r.sample;
    EXPECT_NEAR (rb.back().f0, 200.0, 1.0);
}

TEST (F0Tracker, OutOfRangeSamplesAreClipped)
{
    // A sine ten times over full scale becomes a clipped square wave of the same period.
    auto t = makeTracker (engineParams (32000.0));
    std::vector<Report> reports;
    for (int i = 0; i < 32000; ++i)
    {
        double f0 = 0.0;
        const auto s = static_cast<std::int32_t> (std::lround (327670.0 * std::sin (2 * kPi * 200.0 * i / 32000.0)));
        if (t->process (s, &f0))
            reports.push_back ({ i, f0 });
    }
    EXPECT_NEAR (reports.back().f0, 200.0, 1.0);
}

TEST (F0Tracker, ProcessAllocatesNothing)
{
    auto t = makeTracker (engineParams (32000.0));
    double f0 = 0.0;
    // Opened after the tracker exists, so the buffers made by create are not counted and only
    // process is measured.
    AllocationCounter::Scope scope;
    // An integer square wave with a period of 160 samples, 200 Hz at this rate, so producing the
    // input allocates nothing either.
    for (int i = 0; i < 40000; ++i)
        t->process (i % 160 < 80 ? 8000 : -8000, &f0);
    EXPECT_EQ (scope.allocations(), 0);
    EXPECT_EQ (scope.frees(), 0);
    EXPECT_NEAR (f0, 200.0, 1.0);
}

TEST (F0Tracker, Log2MatchesTheReferenceInQ15)
{
    auto t = makeTracker (engineParams (32000.0));
    struct Case { std::uint32_t g; std::uint32_t exact; };
    // Q15 gives 32768 steps per octave, so a power of two has an exact result: 256 = 2^8 must give
    // 8 x 32768 = 262144.
    const Case powers[] = { { 1, 0 }, { 2, 32768 }, { 256, 8 * 32768 }, { 2048, 11 * 32768 }, { 1u << 31, 31 * 32768 } };
    for (const auto& c : powers)
        EXPECT_EQ (t->log2Q15 (c.g), c.exact) << c.g;
    // Values next to 256 and 2048 test both sides of an octave change, and the last is the largest
    // 32-bit input. Three steps of tolerance are about 0.0001 octave.
    for (const std::uint32_t g : { 3u, 255u, 257u, 1000u, 2047u, 2049u, 3000u, 65535u, 1234567u, 0xFFFFFFFFu })
        EXPECT_NEAR (static_cast<double> (t->log2Q15 (g)), std::log2 (static_cast<double> (g)) * 32768.0, 3.0) << g;
}

TEST (F0Tracker, DestroyAcceptsNull)
{
    // A unique_ptr skips its deleter when it holds null, so the other tests never take this path.
    Tvk::F0Tracker::destroy (nullptr);
}
