// The real-time pitch generator over network pitch models, through the C
// entry points: refusals at creation, the pull towards the target pitch with
// zero-weight networks (whose outputs are their biases), jitter, singers and
// allocation-free steps.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/core/AllocationCounter.h"
#include "tests/core/PitchTestSupport.h"

namespace
{
using namespace PitchTest;
namespace W = Tvk::Writer;

constexpr std::int32_t horizon = 24;
constexpr int settle = 300; // frames after which every filter has settled

/** A zero-weight model whose streaming network predicts pitch p and offset v everywhere (in [-1, 1] units). */
ModelPtr fixedModel (float p, float v, bool withOffsets = true)
{
    auto spec = W::consistentPitchNetworks (W::Fill::zero);
    W::fitPitchNetworks (spec, withOffsets);
    for (int i = 0; i < horizon; ++i)
    {
        spec.streamingOutputBias.push_back (p);
        if (withOffsets)
            spec.streamingOutputBias.push_back (v);
    }
    return load (W::networkPitchModel (spec));
}

/** A network frame: target pitch, syllable part, nucleus timing, previous item's nucleus byte. */
std::vector<float> frame (float target, float part = 0.0f, float elapsed = 0.0f, float length = 0.0f)
{
    std::vector<float> f (32, 0.0f);
    f[0] = target;
    f[10] = part;
    f[11] = elapsed;
    f[12] = length;
    return f;
}

TvkPitchFrameOutput settled (TvkPitchGenerator* g, const std::vector<float>& f, int frames = settle)
{
    TvkPitchFrameOutput out {};
    for (int i = 0; i < frames; ++i)
        out = step (g, f.data());
    return out;
}

TEST (NetworkPitchGenerator, RefusesModelsItCannotRun)
{
    auto shortHorizon = W::consistentPitchNetworks (W::Fill::zero);
    shortHorizon.config.horizonFrames = 16;
    W::fitPitchNetworks (shortHorizon);
    auto fewOutputs = W::consistentPitchNetworks (W::Fill::zero);
    fewOutputs.streaming.headWidths = { horizon - 1 };
    auto wrongWidth = W::consistentPitchNetworks (W::Fill::zero);
    wrongWidth.streaming.conditioningWidth += 1;
    auto emptyRange = W::consistentPitchNetworks (W::Fill::zero);
    emptyRange.config.rangeHigh = emptyRange.config.rangeLow;
    auto noHorizon = W::consistentPitchNetworks (W::Fill::zero);
    noHorizon.config.horizonFrames.reset(); // defaults to 1 frame

    for (const auto* spec : { &shortHorizon, &fewOutputs, &wrongWidth, &emptyRange, &noHorizon })
    {
        const auto model = load (W::networkPitchModel (*spec));
        ASSERT_NE (model, nullptr); // the model itself loads and predicts
        EXPECT_EQ (generator (model.get()), nullptr);
    }
    const auto model = fixedModel (0.0f, 0.0f);
    ASSERT_NE (model, nullptr);
    TvkPitchFrameInput noFrame { nullptr, 0, 0, 0, 0 };
    EXPECT_EQ (Func_236a1ecf (model.get(), &noFrame), nullptr);
    EXPECT_EQ (Func_236a1ecf (model.get(), nullptr), nullptr);
    EXPECT_EQ (Func_236a1ecf (nullptr, &noFrame), nullptr);
}

TEST (NetworkPitchGenerator, PullsTowardsTheTarget)
{
    // Outputs 0.5 and 0.1: pitch -2400 + 3600 x 0.75 = 300 cents, vibrato offset 1.1 / 2 x 1200 - 600 = 60 cents.
    const auto model = fixedModel (0.5f, 0.1f);
    ASSERT_NE (model, nullptr);
    struct Case
    {
        const char* label;
        std::vector<float> input;
        float pitch; // settled output: offset 60 plus the shaped base pitch
    };
    const Case cases[] = {
        { "outside groups a pitch above the target is pulled 70 % down", frame (100), 60 + 160 },
        { "outside groups a pitch below the target stays", frame (500), 60 + 300 },
        { "holding inside a nucleus group gives the target", frame (100, 1, 0.7f, 1.0f), 60 + 100 },
        { "holding inside a coda gives the target", frame (100, 2, 0.7f, 1.0f), 60 + 100 },
        { "syllable position 0.49 rounds to an onset: no shaping", frame (100, 0.49f, 0.7f, 1.0f), 60 + 160 },
        { "syllable position 0.5 rounds to a nucleus", frame (100, 0.5f, 0.7f, 1.0f), 60 + 100 },
        { "syllable position 1.5 rounds to a coda", frame (100, 1.5f, 0.7f, 1.0f), 60 + 100 },
        { "syllable position 2.5 rounds past the coda: no shaping", frame (100, 2.5f, 0.7f, 1.0f), 60 + 160 },
        { "elapsed at the group's length: no shaping", frame (100, 1, 1.0f, 1.0f), 60 + 160 },
        { "NaN length: no shaping", frame (100, 1, 0.7f, std::nanf ("")), 60 + 160 },
    };
    for (const auto& c : cases)
    {
        auto gen = generator (model.get());
        ASSERT_NE (gen, nullptr);
        EXPECT_EQ (Func_52f85f15 (gen.get()), 0);
        const auto out = settled (gen.get(), c.input);
        EXPECT_NEAR (out.pitchCents, c.pitch, tolerance) << c.label;
        EXPECT_NEAR (out.autoVibratoCents, 60.0f, tolerance) << c.label;
        EXPECT_EQ (out.manualVibratoCents, 0.0f) << c.label;
    }
}

TEST (NetworkPitchGenerator, FollowsANucleusGroupThroughAttackHoldAndRelease)
{
    const auto model = fixedModel (0.5f, 0.1f); // base pitch 300, offset 60
    auto gen = generator (model.get());
    ASSERT_NE (gen, nullptr);
    settled (gen.get(), frame (100));
    // A group of 2 s: attack 0.6 x 2 = 1.2 s, hold until 1.6 s, release to 2 s.
    std::vector<float> outputs;
    for (int f = 0; f < 400; ++f)
        outputs.push_back (step (gen.get(), frame (100, 1, 0.005f * static_cast<float> (f), 2.0f).data()).pitchCents);
    EXPECT_GT (outputs[10], 160.0f + 50.0f); // early in the attack the network's own curve dominates
    EXPECT_NEAR (outputs[300], 160.0f, tolerance); // held on the target
    EXPECT_NEAR (outputs[315], 160.0f, tolerance);
    EXPECT_GT (outputs[399], outputs[330] + 50.0f); // released back towards the network's pitch
    for (int f = 1; f < 400; ++f)
        ASSERT_TRUE (std::isfinite (outputs[static_cast<std::size_t> (f)]));
}

TEST (NetworkPitchGenerator, ZeroWeightsPredictTheRangeMiddle)
{
    // All outputs 0: pitch (-2400 + 1200) / 2 = -600, offset 0.
    for (const bool withOffsets : { true, false })
    {
        const auto model = fixedModel (0.0f, 0.0f, withOffsets);
        ASSERT_NE (model, nullptr);
        auto gen = generator (model.get());
        ASSERT_NE (gen, nullptr);
        auto out = settled (gen.get(), frame (-1000));
        EXPECT_NEAR (out.pitchCents, -600.0f - 0.7f * 400.0f, tolerance);
        EXPECT_EQ (out.autoVibratoCents, 0.0f);
        EXPECT_EQ (out.manualVibratoCents, 0.0f);
        out = settled (gen.get(), frame (0));
        EXPECT_NEAR (out.pitchCents, -600.0f, tolerance);
    }
}

TEST (NetworkPitchGenerator, JitterSingersAndRepeatability)
{
    auto spec = W::consistentPitchNetworks (W::Fill::random, 4);
    spec.config.inputFlags = { true, false, true, true, false };
    W::fitPitchNetworks (spec);
    const auto model = load (W::networkPitchModel (spec));
    ASSERT_NE (model, nullptr);

    const auto run = [&] (float noise, std::int32_t singer) {
        auto gen = generator (model.get());
        std::vector<float> out;
        for (int f = 0; f < 120; ++f)
        {
            const auto in = frame (100.0f + static_cast<float> (f), f > 40 ? 1.0f : 0.0f, 0.005f * static_cast<float> (f - 40), 0.5f);
            out.push_back (step (gen.get(), in.data(), singer, 0.0f, noise, 0.3f).pitchCents);
        }
        return out;
    };
    const auto base = run (0.0f, 0);
    EXPECT_EQ (run (0.0f, 0), base); // two generators over one model agree
    EXPECT_EQ (run (-3.0f, 0), base); // below 0 acts as 0
    EXPECT_NE (run (0.5f, 0), base);
    EXPECT_EQ (run (1.0f, 0), run (7.0f, 0)); // above 1 acts as 1
    EXPECT_NE (run (0.0f, 1), base);
    EXPECT_EQ (run (0.0f, 1), run (0.0f, 9)); // singers clamp to the embedding table
    EXPECT_EQ (run (0.0f, -4), base);
    for (const float v : run (1.0f, 1))
        ASSERT_TRUE (std::isfinite (v));
}

TEST (NetworkPitchGenerator, StepAllocatesNothing)
{
    const auto model = load (W::networkPitchModel (W::consistentPitchNetworks (W::Fill::random, 2)));
    auto gen = generator (model.get());
    ASSERT_NE (gen, nullptr);
    TvkPitchFrameOutput out {};
    for (int f = 0; f < 100; ++f)
    {
        const auto input = frame (200.0f, 1.0f, 0.005f * static_cast<float> (f), 0.4f);
        TvkPitchFrameInput in { input.data(), 0.2f, 0.7f, 1, 0.0f };
        AllocationCounter::Scope scope;
        ASSERT_EQ (Func_2db29822 (gen.get(), &in, &out), 0);
        ASSERT_EQ (scope.allocations(), 0);
        ASSERT_EQ (scope.frees(), 0);
    }
}
} // namespace

#include "core/models/PitchGenerator.h"

namespace
{
TEST (NetworkPitchGenerator, TrajectoriesAreBlendedEverySixteenSteps)
{
    // Every step predicts the same trajectory; offset i is distinct, so the blend shows which elements it read.
    auto spec = W::consistentPitchNetworks (W::Fill::zero);
    std::vector<float> offsets;
    for (int i = 0; i < horizon; ++i)
    {
        const float z = static_cast<float> (i - 12) / 24.0f;
        offsets.push_back ((z + 1.0f) / 2.0f * 1200.0f - 600.0f);
        spec.streamingOutputBias.push_back (0.0f);
        spec.streamingOutputBias.push_back (z);
    }
    const auto model = load (W::networkPitchModel (spec));
    auto gen = generator (model.get());
    ASSERT_NE (gen, nullptr);
    // The default streaming network sees 2 + (3 - 1) x (1 + 2) = 8 frames: the warm-up's 8 steps come first.
    const auto input = frame (0.0f);
    for (int s = 0; s < 80; ++s)
    {
        const auto out = step (gen.get(), input.data());
        if (s < 32)
            continue;
        const int q = (8 + s) % 16;
        const float w = static_cast<float> (q) * 0.125f;
        const float want = q < 8 ? (1.0f - w) * offsets[static_cast<std::size_t> (q + 16)] + w * offsets[static_cast<std::size_t> (q)]
                                 : offsets[static_cast<std::size_t> (q)];
        EXPECT_NEAR (out.autoVibratoCents, want, tolerance) << s;
    }
}

TEST (NetworkPitchGenerator, SlopeKernel)
{
    EXPECT_EQ (Tvk::makeSlopeKernel (0.009f, 0.005f), std::vector<float> { 1.0f }); // under two frames
    EXPECT_EQ (Tvk::makeSlopeKernel (0.0f, 0.005f), std::vector<float> { 1.0f });
    const auto k = Tvk::makeSlopeKernel (0.04f, 0.005f); // 8 frames: taps for j = 0 .. 8 around c = 4
    ASSERT_EQ (k.size(), 9u);
    double magnitude = 0.0;
    for (std::size_t j = 0; j < k.size(); ++j)
    {
        const int d = static_cast<int> (j) - 4;
        magnitude += std::fabs (-d * (0.54 + 0.46 * std::cos (2.0 * M_PI * d / 8.0)));
        EXPECT_NEAR (k[j] + k[8 - j], 0.0f, 1e-6f) << j; // odd around the centre
    }
    for (std::size_t j = 0; j < k.size(); ++j)
    {
        const int d = static_cast<int> (j) - 4;
        EXPECT_NEAR (k[j], -d * (0.54 + 0.46 * std::cos (2.0 * M_PI * d / 8.0)) / (2.0 * magnitude), 1e-6) << j;
    }
    EXPECT_GT (k[0], 0.0f); // the newest value weighs positively: a rising pitch gives a positive slope
    EXPECT_THROW (Tvk::makeSlopeKernel (1.0e6f, 0.005f), std::invalid_argument);
}
} // namespace
