// The vocoder generator: excitation, conditioning delay, overload guard, the
// 20 Hz high-pass, and the whole chain against the offline reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/nn/NormalNoise.h"
#include "core/nn/vocoder/HarmonicSums.h"
#include "core/nn/vocoder/VocoderGenerator.h"
#include "core/nn/vocoder/VocoderModel.h"
#include "tests/core/VocoderReference.h"
#include "tools/modelwriter/ModelFileWriter.h"
#include "tools/modelwriter/VocoderWriter.h"
#include "KernelTestSupport.h"

namespace
{
using namespace Tvk::Writer;

// Stateless deleter, so a unique_ptr releases the model through Model::destroy rather than delete.
// A null pointer never reaches it.
struct ModelDeleter
{
    void operator() (NVGen::Model* m) const { NVGen::Model::destroy (m); }
};
struct GeneratorDeleter
{
    void operator() (NVGen::Generator* g) const { NVGen::Generator::destroy (g); }
};
using ModelPtr = std::unique_ptr<NVGen::Model, ModelDeleter>;
using GeneratorPtr = std::unique_ptr<NVGen::Generator, GeneratorDeleter>;

// Builds the file in memory and loads it. The byte buffer ends with this function, so the returned
// model must not refer to it.
ModelPtr load (const VocoderSpec& spec)
{
    const auto bytes = modelFile (vocoderModel (spec), ContainerKind::plain, 1u);
    return ModelPtr (NVGen::Model::loadFromMemory (bytes.data(), static_cast<std::int32_t> (bytes.size())));
}

// The generator is created on a pointer to the model, so the model must outlive it. The tests
// declare the model first, which destroys it last.
GeneratorPtr makeGenerator (const NVGen::Model& m) { return GeneratorPtr (NVGen::Generator::create (&m)); }

// What one call of synthesize collected: both vectors hold 160 values per frame in time order, so
// the same index means the same sample.
struct Run
{
    std::vector<float> samples, excitation;
};

/** Calls synthesize over the blocks with the given f0 and conditioning per frame. */
Run synthesize (NVGen::Generator& g, const std::vector<float>& f0, const std::vector<float>& conditioning,
                const std::vector<int>& blocks, int width)
{
    Run run;
    int frame = 0;
    // State carries over inside the generator from block to block, so the blocks must be fed in
    // order and without gaps.
    for (const int n : blocks)
    {
        std::vector<float> out (static_cast<std::size_t> (160 * n));
        // Pitch moves on by one value per frame, conditioning by width values. With blocks 1, 3,
        // 16 and 4 and width 4, the third block starts at frame 4: f0 + 4 and conditioning + 16.
        NVGen::FrameBlock in { n, f0.data() + frame, conditioning.data() + static_cast<std::ptrdiff_t> (frame) * width };
        NVGen::SampleBlock block { 160 * n, out.data() };
        NVGen::Generator::synthesize (g, in, block);
        EXPECT_EQ (block.sampleCount, 160 * n);
        run.samples.insert (run.samples.end(), out.begin(), out.end());
        // The excitation has to be copied before the next synthesize call, since the pointer
        // stands for the latest block alone.
        const float* e = g.lastExcitation();
        run.excitation.insert (run.excitation.end(), e, e + 160 * n);
        frame += n;
    }
    return run;
}

// Repeatable pseudo-random conditioning in [-1, 1), stored frame after frame; the same seed gives
// the same values.
std::vector<float> conditioningFrames (int frames, int width, std::uint32_t seed)
{
    std::vector<float> v (static_cast<std::size_t> (frames * width));
    std::uint32_t s = seed;
    for (auto& x : v)
    {
        // A linear congruential step that relies on unsigned 32-bit wrap-around.
        s = s * 1664525u + 1013904223u;
        // The top 24 bits, centred and scaled: 0 gives -1, 2^23 gives 0, and 2^24 - 1 gives just
        // under 1. A float holds 24 bits, so no rounding happens.
        x = static_cast<float> (static_cast<std::int32_t> (s >> 8) - (1 << 23)) / static_cast<float> (1 << 23);
    }
    return v;
}

/** The 160 noise values per frame a fresh generator draws, scaled as the excitation scales them. */
std::vector<float> noiseFrames (int frames)
{
    // A newly initialised source, drawn 160 values at a time in frame order. The result matches a
    // generator's noise only from that generator's first frame on.
    Tvk::NormalNoise noise;
    Tvk::NormalNoise::init (noise);
    std::vector<float> v (static_cast<std::size_t> (160 * frames));
    for (int f = 0; f < frames; ++f)
        Tvk::NormalNoise::fill (noise, v.data() + 160 * f, 160);
    for (auto& x : v)
        x *= 0.003f;
    return v;
}
} // namespace

// The first three coefficients weigh the input and the last two the fed-back output. k[1] is -2
// times k[0] and k[2] equals k[0], so the input side sums to zero and a constant input is removed.
TEST (VocoderGenerator, HighPassCoefficientsAt32000)
{
    float k[5];
    NVGen::Generator::highPassCoefficients (32000.0f, k);
    EXPECT_FLOAT_EQ (k[0], 0.997227013f);
    EXPECT_FLOAT_EQ (k[1], -1.99445403f);
    EXPECT_FLOAT_EQ (k[2], 0.997227013f);
    EXPECT_FLOAT_EQ (k[3], 1.99444628f);
    EXPECT_FLOAT_EQ (k[4], -0.994461775f);
}

TEST (VocoderGenerator, ExcitationIsHarmonicsBelowNyquistPlusNoise)
{
    auto model = load (smallVocoderSpec());
    auto g = makeGenerator (*model);
    // Glides from 220 Hz; then steady pitches, and the clamps: 12000 -> 8000, 10 -> 20, 0 -> previous.
    const std::vector<float> f0 { 220, 100, 100, 50, 50, 8000, 12000, 10, 0, 440 };
    const int frames = static_cast<int> (f0.size());
    const auto cond = conditioningFrames (frames, 4, 5);
    // Ten blocks of one frame each, so every pitch change falls on a block border as well as a
    // frame border.
    const auto run = synthesize (*g, f0, cond, std::vector<int> (static_cast<std::size_t> (frames), 1), 4);
    const auto noise = noiseFrames (frames);

    // At phase 0 every cosine is 1, so the sum is just the number of harmonics: 16000 / 220 =
    // 72.7, cut to 72, over the fixed divisor 256.
    EXPECT_NEAR (run.excitation[0], 72.0 / 256.0 + noise[0], 1e-6);

    // The glide starts from 220, which is also the first pitch, so frame 0 is steady and the first
    // real glide is frame 1, from 220 to 100.
    double phase = 0.0, previous = 220.0, worst = 0.0;
    for (int f = 0; f < frames; ++f)
    {
        // The reference turns 0 into 20 by the clamp alone. That agrees with holding the previous
        // pitch here because the frame before, 10, was itself raised to 20.
        double x = std::min (8000.0, std::max (20.0, static_cast<double> (f0[static_cast<std::size_t> (f)])));
        for (int i = 0; i < 160; ++i)
        {
            // Linear glide that starts at the previous pitch and reaches the new one at the first
            // sample of the next frame. From 220 to 100, sample 80 is at 160 Hz.
            const double fi = (x - previous) * (i / 160.0) + previous;
            // Harmonics up to 16000 Hz, at most 192: 100 Hz gives 160, 8000 Hz gives 2, and 50 Hz
            // would give 320 but is held at 192.
            const int m = std::min (192, static_cast<int> (16000.0 / fi));
            double sum = 0.0;
            for (int k = 1; k <= m; ++k)
                sum += std::cos (2.0 * M_PI * k * static_cast<float> (phase));
            const std::size_t p = static_cast<std::size_t> (160 * f + i);
            worst = std::max (worst, std::abs (run.excitation[p] - noise[p] - sum / 256.0));
            // The phase advances after the sample is formed, so sample 0 sees phase 0. A step is
            // at most 8000 / 32000 = 0.25, so one subtraction is enough to wrap it.
            phase += fi / 32000.0;
            if (phase > 1.0)
                phase -= 1.0;
        }
        previous = x;
    }
    EXPECT_LT (worst, 2e-3);
}

TEST (VocoderGenerator, WholeChainMatchesReference)
{
    auto spec = smallVocoderSpec();
    spec.outputGain = 4.0f;
    VocoderWeights w;
    // Called for the weights alone; load builds the model again from the same spec. The comparison
    // depends on equal specs giving equal weights.
    vocoderModel (spec, &w);
    auto model = load (spec);
    auto g = makeGenerator (*model);
    EXPECT_EQ (NVGen::Generator::latency (*g), model->latency);
    EXPECT_EQ (NVGen::Generator::model (*g), model.get());

    const int frames = 24;
    std::vector<float> f0 (frames);
    for (int f = 0; f < frames; ++f)
        f0[static_cast<std::size_t> (f)] = 120.0f + 10.0f * static_cast<float> (f);
    const auto cond = conditioningFrames (frames, 4, 6);
    const auto run = synthesize (*g, f0, cond, { 1, 3, 16, 4 }, 4);

    // The network sees each conditioning frame one frame late, after a zero frame.
    std::vector<float> delayed (cond.size(), 0.0f);
    // Shifts by four values, one frame of this fixture's width. The last conditioning frame falls
    // off the end, as its effect would come after the run.
    std::copy (cond.begin(), cond.end() - 4, delayed.begin() + 4);
    int latency = 0;
    // The reference is driven by the excitation the generator recorded, so oscillator and noise
    // differences can't blur this check of network and filter.
    const auto net = VocoderReference::run (spec, w, run.excitation, delayed, frames, latency);

    float k[5];
    NVGen::Generator::highPassCoefficients (32000.0f, k);
    // The generator's float filter has poles near 1, which magnify its rounding to about 2e-5 here.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double worst = 0, level = 0;
    for (std::size_t p = 0; p < net.size(); ++p)
    {
        const double x = net[p];
        // The feedback terms are added because their signs are already in k[3] and k[4]. The sums
        // run in double, so the rounding measured is mostly the generator's.
        const double y = k[0] * x + k[1] * x1 + k[2] * x2 + k[3] * y1 + k[4] * y2;
        // The older value must be saved before the newer one is overwritten.
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        worst = std::max (worst, static_cast<double> (std::abs (y - run.samples[p])));
        level += static_cast<double> (y) * y;
    }
    // Guards against an empty success: two silent outputs would agree perfectly.
    EXPECT_GT (level / static_cast<double> (net.size()), 1e-4);
    EXPECT_LT (worst, 6e-5);
    std::printf ("whole chain: worst %.3g, mean square %.3g\n", worst, level / static_cast<double> (net.size()));
}

TEST (VocoderGenerator, BlocksAndInstancesAgree)
{
    auto model = load (smallVocoderSpec());
    const int frames = 32;
    std::vector<float> f0 (frames, 180.0f);
    const auto cond = conditioningFrames (frames, 4, 7);

    struct Split
    {
        std::vector<int> a, b;
    };
    // Both sides of a split add up to 32 frames, so the two runs cover the same input and differ
    // only in where it is cut.
    const std::vector<Split> splits = {
        { { 1, 1, 30 }, { 2, 30 } },
        { { 16, 16 }, std::vector<int> (32, 1) },
        { { 16, 16 }, { 16, 16 } }, // two instances, same blocks
    };
    for (const auto& split : splits)
    {
        // Two fresh generators share the model but not their state. Equal output therefore also
        // needs both to draw the same noise from the start.
        auto x = makeGenerator (*model), y = makeGenerator (*model);
        const auto a = synthesize (*x, f0, cond, split.a, 4).samples;
        const auto b = synthesize (*y, f0, cond, split.b, 4).samples;
        float worst = 0.0f;
        for (std::size_t i = 0; i < a.size(); ++i)
            worst = std::max (worst, std::abs (a[i] - b[i]));
        EXPECT_LE (worst, 1e-6f) << split.a.size() << " blocks against " << split.b.size();
    }
}

TEST (VocoderGenerator, OverloadedBlocksAreSilencedBeforeTheFilter)
{
    auto spec = smallVocoderSpec();
    spec.outputGain = 256.0f; // tanh saturates: mean square near 1
    auto loud = load (spec);
    auto g = makeGenerator (*loud);
    const int frames = 8;
    const std::vector<float> f0 (frames, 200.0f);
    const auto cond = conditioningFrames (frames, 4, 8);
    // Three block sizes, so the guard must act on each block. One block let through would leave
    // energy in the filter and make later samples non-zero.
    const auto run = synthesize (*g, f0, cond, { 1, 2, 5 }, 4);
    for (const float v : run.samples)
        ASSERT_EQ (v, 0.0f); // filter state stays zero, so the response is exact zeros

    // The normal fixture stays under the guard, so it is heard.
    auto quiet = load (smallVocoderSpec());
    // Same pitch and conditioning as the loud run, so the output gain is what separates silence
    // from sound.
    auto h = makeGenerator (*quiet);
    const auto heard = synthesize (*h, f0, cond, { 8 }, 4).samples;
    double ms = 0.0;
    for (const float v : heard)
        ms += static_cast<double> (v) * v;
    ms /= static_cast<double> (heard.size());
    EXPECT_GT (ms, 1e-5);
    EXPECT_LT (ms, 0.25118864);
}

TEST (VocoderGenerator, InvalidConditioningGivesFiniteSilence)
{
    auto model = load (smallVocoderSpec());
    auto g = makeGenerator (*model);
    const int frames = 4;
    // A NaN added to a running phase or filter state would stay there, so the valid last pitch
    // also checks that the pitch path recovers. It shares a block with the infinite one.
    std::vector<float> f0 { 200.0f, NAN, INFINITY, 200.0f };
    std::vector<float> cond (static_cast<std::size_t> (frames * 4), NAN);
    const auto run = synthesize (*g, f0, cond, { 1, 1, 2 }, 4);
    for (const float v : run.samples)
        ASSERT_TRUE (std::isfinite (v));
    for (const float v : run.excitation)
        ASSERT_TRUE (std::isfinite (v));
}

// Eight samples side by side must give each sample the bits of its own serial sum:
// counts of 0 and of the whole row, counts that differ within a group of eight, rows
// that wrap around the ring, and a sample count that leaves a partial group.
TEST (VocoderGenerator, HarmonicSumsSideBySideKeepEachSamplesBits)
{
    LIRAVA_SKIP_UNLESS_RUNNABLE (0);
    // A ring of depth rows with width values each. The depth is a power of two because depth - 1
    // is passed on as the wrap mask: from row 250, 13 samples use rows 250 to 255 and then 0 to 6.
    constexpr int width = 256, depth = 256;
    KernelTest::Values values (21);
    std::vector<float> rows (static_cast<std::size_t> (width * depth));
    for (auto& v : rows)
        v = values.next();
    struct Case
    {
        const char* name;
        int first, samples;
        std::vector<int> counts; ///< repeated over the samples
    };
    const std::vector<Case> cases = {
        { "even counts", 0, 160, { 100, 101, 102, 103, 104, 105, 106, 107 } },
        { "none, one and the whole row", 3, 160, { 0, 1, 256, 7, 8, 9, 255, 0, 64, 2 } },
        { "rows wrap, a partial group", 250, 13, { 53, 114, 31, 200 } },
        { "every count silent", 40, 16, { 0 } },
    };
    for (const auto& c : cases)
    {
        std::vector<std::int32_t> counts (static_cast<std::size_t> (c.samples));
        // Spreads the counts unevenly over neighbours. With the ten counts of the second case,
        // samples 0 to 7 get 0, 9, 0, 255, 1, 255, 256 and 0, so one group of eight mixes silent
        // and full rows.
        for (int j = 0; j < c.samples; ++j)
            counts[static_cast<std::size_t> (j)] = c.counts[static_cast<std::size_t> ((j * 5 + j / 3) % static_cast<int> (c.counts.size()))];
        std::vector<float> serial (static_cast<std::size_t> (c.samples)), wide;
        for (int j = 0; j < c.samples; ++j)
            serial[static_cast<std::size_t> (j)] = j % 7 == 0 ? -0.0f : 0.25f * values.next(); // -0 + 0 would be +0
        // Both kernels add into their buffer, so they must start from identical bits; the
        // untouched copy serves the silent-sample check.
        wide = serial;
        const auto before = serial;
        NVGen::HarmonicSums::addScalar (serial.data(), rows.data(), c.first, depth - 1, width, counts.data(), c.samples, 1.0f / 256.0f);
        NVGen::HarmonicSums::addTier0 (wide.data(), rows.data(), c.first, depth - 1, width, counts.data(), c.samples, 1.0f / 256.0f);
        for (int j = 0; j < c.samples; ++j)
        {
            const auto at = static_cast<std::size_t> (j);
            // Compares bits, because == would take -0 and +0 as equal and miss a zero added to a
            // silent sample.
            EXPECT_EQ (std::memcmp (&serial[at], &wide[at], sizeof (float)), 0)
                << c.name << ", sample " << j << " (count " << counts[at] << "): " << serial[at] << " against " << wide[at];
            if (counts[at] == 0)
                EXPECT_EQ (std::memcmp (&wide[at], &before[at], sizeof (float)), 0) << c.name << ": a silent sample is left alone";
        }
    }
}
