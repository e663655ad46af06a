// Engine kind 0 end to end: acoustic frames and pitch in, samples out of the
// built-in spectral synthesizer, through the C interface.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/core/AllocationCounter.h"
#include "tests/core/RenderEngineFixtures.h"
#include "tools/modelwriter/TimbreModelWriter.h"

namespace
{
using namespace RenderFixtures;
using FrameSynthTest::fundamental;
using FrameSynthTest::magnitudeAt;
using FrameSynthTest::rms;

// Pitch in this test is in cents relative to 440 Hz, so 0 is 440 Hz, 1200 is 880 Hz and -1200 is
// 220 Hz.
double centsToHz (double cents) { return 440.0 * std::pow (2.0, cents / 1200.0); }

// Creates an engine with one warm-up frame and pitch. A refused creation comes back as an empty
// EnginePtr, which the tests compare with nullptr, so callers check it before rendering.
EnginePtr createKindZero (const Tvk::TimbreModel& model, const std::vector<float>& warmFrame, float warmPitch)
{
    const auto warmUp = input (warmFrame, warmPitch);
    return EnginePtr (Func_6b47c126 (&model, nullptr, &warmUp));
}

/** Renders frames; frameAt gives each frame (phoneme id, duration, offset) and pitchAt its pitch. */
std::vector<float> render (TvkRenderEngine* engine, int frames, const std::function<float (int)>& pitchAt,
                           const std::function<std::vector<float> (int)>& frameAt)
{
    // Each call fills a 512-float buffer holding two parts that start at 0 and 256. The first 160
    // values of each part are added pairwise to give one hop of output, so frame t of the result
    // begins at sample t * 160.
    std::vector<float> samples;
    std::vector<float> out (512);
    for (int t = 0; t < frames; ++t)
    {
        // The input refers to the frame's values by pointer, so the vector is kept in a local that
        // lives until the engine call has returned. Passing the result of frameAt straight to
        // input would leave the pointer dangling.
        const auto frame = frameAt (t);
        const auto in = input (frame, pitchAt (t));
        // An ASSERT macro needs a function returning void, so a failed call is recorded here and
        // rendering goes on.
        EXPECT_EQ (Func_92864e29 (engine, &in, out.data()), 0);
        for (int i = 0; i < 160; ++i)
            samples.push_back (out[static_cast<std::size_t> (i)] + out[static_cast<std::size_t> (256 + i)]);
    }
    return samples;
}

std::vector<float> sung (int t)
{
    return voicedFrame (11, t);
}
} // namespace

TEST (SpectralEngine, HeldPitchPutsTheFundamentalAndItsHarmonicsInPlace)
{
    const auto model = kindZeroModel();
    // The pitches are 440, 220, about 659.3 and about 134.7 Hz. A fresh engine is warmed at each
    // one, so no glide from another pitch enters the measurement.
    for (const float cents : { 0.0f, -1200.0f, 700.0f, -2050.0f })
    {
        SCOPED_TRACE (cents);
        auto engine = createKindZero (*model, sung (0), cents);
        ASSERT_NE (engine, nullptr);
        const auto out = render (engine.get(), 120, [&] (int) { return cents; }, sung);
        // Measures samples 3200 to 16000, which leaves out the start-up and the engine's latency
        // and still gives 0.4 s at 32 kHz for resolving the partials.
        const std::size_t begin = 20 * 160, end = 100 * 160;
        const double expected = centsToHz (cents);
        EXPECT_NEAR (fundamental (out, begin, end), expected, 1.0);
        // The harmonic checks below are ratios to this magnitude, so they don't depend on the
        // model's level. The absolute floor comes first because ratios to a near-zero fundamental
        // would mean nothing.
        const double f1 = magnitudeAt (out, begin, end, expected);
        EXPECT_GT (f1, 1e-5);
        for (int k : { 2, 3 })
        {
            // For 440 Hz this looks for energy at 880 and 1320 Hz, and the next line looks for
            // near absence of it at 660 and 1100 Hz. Noise or a wrong period would fill the gaps
            // between the harmonics.
            EXPECT_GT (magnitudeAt (out, begin, end, k * expected), 0.3 * f1) << "harmonic " << k;
            EXPECT_LT (magnitudeAt (out, begin, end, (k - 0.5) * expected), 0.05 * f1) << "between harmonics";
        }
    }
}

TEST (SpectralEngine, SilenceFramesAreSilent)
{
    const auto model = kindZeroModel();
    auto engine = createKindZero (*model, sung (0), 0.0f);
    ASSERT_NE (engine, nullptr);
    // Sing, then a long silence: from 0.1 s into it the output is exactly zero, before that it fades.
    auto frameAt = [] (int t) {
        if (t < 40)
            return sung (t);
        // The remaining values stay those of a sung frame, so silence is signalled by slots 0, 5
        // and 6 alone. Slot 6 advances by 0.005 s, one hop of 160 samples at 32 kHz: frame 40
        // passes 0 and frame 60 passes 0.1.
        auto f = sung (t);
        f[0] = 0.0f;
        f[5] = 1000000.0f;
        f[6] = 0.005f * static_cast<float> (t - 40);
        return f;
    };
    const auto out = render (engine.get(), 100, [] (int) { return 0.0f; }, frameAt);
    // Frames 20 to 39 must be audible, or the zeros expected later could come from an engine that
    // never sounded.
    EXPECT_GT (rms (out, 20 * 160, 40 * 160), 1e-4);
    // A frame renders the previous frame's silence position; offset 0.1 (20 frames in) is passed at frame 62.
    for (std::size_t i = 62 * 160; i < out.size(); ++i)
        ASSERT_EQ (out[i], 0.0f) << "sample " << i;
}

// The pitch climbs from -600 to 600 cents over 300 frames, 4 cents a frame, and then holds. The
// output is measured in short windows along the way.
TEST (SpectralEngine, GlideIsFollowed)
{
    const auto model = kindZeroModel();
    auto engine = createKindZero (*model, sung (0), -600.0f);
    ASSERT_NE (engine, nullptr);
    const int latencyFrames = Func_a5e8ddbb (engine.get()) / 160;
    auto pitchAt = [] (int t) { return -600.0f + 1200.0f * std::min (1.0f, static_cast<float> (t) / 300.0f); };
    const auto out = render (engine.get(), 360, pitchAt, sung);
    // The 16-frame windows start at frames 30, 50 and so on up to 330. The last one ends at frame
    // 346, inside the 360 rendered frames.
    for (int frame = 30; frame + 16 <= 350; frame += 20)
    {
        SCOPED_TRACE (frame);
        // Within a window the pitch moves by about 64 cents, so the measurement is compared with
        // the pitch at its centre, 8 frames in. With a latency of 4 frames, the window at frame 30
        // is held against the input of frame 34: -464 cents, about 336.6 Hz. The 1 % tolerance is
        // about 17 cents.
        const auto begin = static_cast<std::size_t> (frame * 160), end = begin + 16 * 160;
        // The output lags the input by the engine's latency.
        const double expected = centsToHz (pitchAt (frame + 8 - latencyFrames));
        EXPECT_NEAR (fundamental (out, begin, end), expected, 0.01 * expected);
    }
}

TEST (SpectralEngine, LatencyIsTheFeatureDelayAndOneHopAndIsWhereAPitchStepArrives)
{
    const auto model = kindZeroModel();
    auto engine = createKindZero (*model, sung (0), 0.0f);
    ASSERT_NE (engine, nullptr);
    // Filter 127 and window 512 over hop 160: 3 frames of feature delay, causal networks, one hop.
    const int latency = Func_a5e8ddbb (engine.get());
    // The feature delay fits a filter length less one plus half the window, rounded up to whole
    // hops: 126 + 256 = 382 samples take 3 hops of 160. With the extra hop the latency is 640
    // samples, or 20 ms.
    EXPECT_EQ (latency, (3 + 0 + 1) * 160);

    // An octave step at frame 60: the octave takes over about latency samples later.
    const int step = 60;
    const auto out = render (engine.get(), 110, [&] (int t) { return t < step ? 0.0f : 1200.0f; }, sung);
    int switched = -1;
    // Slides a two-hop window in steps of 16 samples and stops at the first place where 880 Hz
    // dominates. The search starts at frame 40, past the start-up and well before the step.
    for (int start = 40 * 160; start + 320 <= static_cast<int> (out.size()); start += 16)
    {
        const auto b = static_cast<std::size_t> (start), e = b + 320;
        // The 440 Hz voice already has a strong second harmonic at 880 Hz, so energy there proves
        // nothing by itself. After the step 440 Hz is no longer a partial, and the ratio passes 2.
        if (magnitudeAt (out, b, e, 880.0) > 2.0 * magnitudeAt (out, b, e, 440.0))
        {
            switched = start + 160; // the window's centre
            break;
        }
    }
    // The value stays -1 if the octave never takes over.
    ASSERT_GT (switched, 0);
    // The expected place is 60 * 160 + 640 = 10240, give or take one hop.
    EXPECT_NEAR (switched, step * 160 + latency, 160);
}

TEST (SpectralEngine, DeterministicFiniteAndAllocationFree)
{
    const auto model = kindZeroModel (0.0f, true);
    std::vector<float> runs[2];
    // Both runs build their own engine from the same model and feed it the same inputs, with the
    // pitch rising from 100 to 495 cents, so state left in the shared model would show as a
    // difference.
    for (auto& run : runs)
    {
        auto engine = createKindZero (*model, sung (0), 100.0f);
        ASSERT_NE (engine, nullptr);
        std::vector<float> out (512);
        for (int t = 0; t < 80; ++t)
        {
            const auto frame = sung (t);
            auto in = input (frame, 100.0f + 5.0f * static_cast<float> (t));
            in.formant = 0.2f;
            in.control = 1.7f;
            // Counting starts after the frame and the output buffer have been allocated, and the
            // counts are read before push_back can grow the vector, so they cover the render call.
            AllocationCounter::Scope scope;
            const int result = Func_92864e29 (engine.get(), &in, out.data());
            ASSERT_EQ (scope.allocations() + scope.frees(), 0) << "frame " << t;
            ASSERT_EQ (result, 0);
            for (int i = 0; i < 160; ++i)
            {
                const float v = out[static_cast<std::size_t> (i)] + out[static_cast<std::size_t> (256 + i)];
                ASSERT_TRUE (std::isfinite (v));
                run.push_back (v);
            }
        }
    }
    // The samples are compared exactly, without a tolerance.
    EXPECT_EQ (runs[0], runs[1]);
    EXPECT_GT (*std::max_element (runs[0].begin(), runs[0].end()), 0.01f) << "two silent runs would agree too";
}

TEST (SpectralEngine, DamagedSynthesizerSetUpsGiveNoEngine)
{
    struct Case
    {
        const char* what;
        std::function<void (Tvk::TimbreModel&)> damage;
    };
    const Case cases[] = {
        { "no synthesis configuration", [] (Tvk::TimbreModel& m) { m.synthesisMels.clear(); } },
        { "synthesis hop differs from the frame hop", [] (Tvk::TimbreModel& m) { m.synthesisMels[0].hop = 128; } },
        { "band range shorter than its bands", [] (Tvk::TimbreModel& m) { m.featureRanges = { range (40, -140.0f, 0.0f) }; } },
        { "frame network not loaded", [] (Tvk::TimbreModel& m) { m.secondStageNetwork = Tvk::Network {}; } },
        { "conditioning network flagged but not loaded", [] (Tvk::TimbreModel& m) { m.hasFirstStageNetwork = 1; } },
        { "more trailing outputs than features", [] (Tvk::TimbreModel& m) { m.config.trailingOutputs = 9; } },
        { "more future pitches than the delay holds", [] (Tvk::TimbreModel& m) { m.config.relativeInputCountA = 40; } },
    };
    // Each case damages a newly built model, so one refusal can't be caused by the damage of the
    // case before.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto model = kindZeroModel();
        c.damage (*model);
        const auto warm = voicedFrame (32, 0);
        EXPECT_EQ (createKindZero (*model, warm, 0.0f), nullptr);
    }
}

TEST (SpectralEngine, RendersFromATimbreModelFile)
{
    const auto spec = kindZeroFileSpec();
    const auto bytes = Tvk::Writer::modelFile (Tvk::Writer::timbreModel (spec), Tvk::Writer::ContainerKind::plain, 5u);
    // The model is declared before the engine, and locals are destroyed in reverse order, so it
    // outlives the engine when the test ends.
    std::unique_ptr<TvkTimbreModel, void (*) (TvkTimbreModel*)> model (
        Func_47a12a73 (bytes.data(), static_cast<std::int32_t> (bytes.size())), Func_2c6cd280);
    ASSERT_NE (model, nullptr);
    TvkTimbreModelInfo info {};
    ASSERT_EQ (Func_34c88d60 (model.get(), &info), 0);
    ASSERT_EQ (info.engineType, 0);

    // The frame is sized from the loaded model's own dimension, since the file decides how many
    // values the engine reads.
    std::vector<float> frame (static_cast<std::size_t> (info.dim), 0.1f);
    frame[0] = 1.0f;
    const auto in = input (frame, 0.0f);
    EnginePtr engine (Func_6b47c126 (model.get(), nullptr, &in));
    ASSERT_NE (engine, nullptr);
    EXPECT_GT (Func_a5e8ddbb (engine.get()), 0);
    const auto out = render (engine.get(), 60, [] (int) { return 0.0f; }, [&] (int) { return frame; });
    for (const float v : out)
        ASSERT_TRUE (std::isfinite (v));
    // From the file just finite, non-zero output is required; pitch and spectrum are measured in
    // the tests above with the model built in memory.
    EXPECT_GT (rms (out, 20 * 160, 60 * 160), 0.0);
}
