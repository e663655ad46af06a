// Streaming steps of the decoder networks against whole-sequence references:
// every step must equal the offline network at the frame its look-ahead names.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <string>
#include <vector>

#include "core/nn/ModelArena.h"
#include "core/render/RenderEngine.h"
#include "tests/core/AllocationCounter.h"
#include "tests/core/DecoderFixtures.h"

namespace
{
using namespace Tvk;
using DecoderFixtures::LayerWeights;
using Seq = std::vector<std::vector<double>>;

// The JSON object and the plain weight arrays hold the same numbers: the engine loads the first
// and the reference computes from the second. The cond entries stay empty when the network has no
// conditioning channels.
struct BlockNetworkFixture
{
    BlockNetworkConfig config;
    picojson::object object;
    LayerWeights input, skip, output;
    std::vector<LayerWeights> dilated, out, cond;
};

// All layers draw from one generator, so the order of the maker calls decides the weights; moving
// a call changes every layer made after it. A dilated layer gives twice the residual width, one
// half for each side of the gate, and an out layer gives the residual part followed by the skip
// part.
BlockNetworkFixture makeBlockNetwork (const BlockNetworkConfig& c, std::uint32_t seed)
{
    DecoderFixtures::LayerMaker maker (seed, 1.2f);
    BlockNetworkFixture f;
    f.config = c;
    f.dilated.resize (static_cast<std::size_t> (c.blockCount));
    f.out.resize (static_cast<std::size_t> (c.blockCount));
    f.cond.resize (static_cast<std::size_t> (c.blockCount));
    picojson::array list;
    for (int i = 0; i < c.blockCount; ++i)
    {
        picojson::object block;
        const auto k = static_cast<std::size_t> (i);
        block[TimbreModelKeys::dilatedLayer()] = maker.layer (c.residualChannels, 2 * c.residualChannels, 3, &f.dilated[k]);
        block[TimbreModelKeys::outputLayer()] = maker.layer (c.residualChannels, c.residualChannels + c.skipChannels, 1, &f.out[k]);
        if (c.conditioningChannels > 0)
            block[TimbreModelKeys::conditioningLayer()] = maker.layer (c.conditioningChannels, 2 * c.residualChannels, 1, &f.cond[k]);
        list.emplace_back (block);
    }
    f.object[TimbreModelKeys::inputLayer()] = maker.layer (c.inputChannels, c.residualChannels, 1, &f.input);
    f.object[TimbreModelKeys::layerList()] = picojson::value (list);
    f.object[TimbreModelKeys::skipLayer()] = maker.layer (c.skipChannels, c.skipChannels, 1, &f.skip);
    f.object[TimbreModelKeys::outputLayer()] = maker.layer (c.skipChannels, c.outputChannels, 1, &f.output);
    return f;
}

/** The block network over a whole sequence, centred layers reading true future frames. */
Seq referenceBlockNetwork (const BlockNetworkFixture& f, const Seq& x, const Seq* conditioning)
{
    using namespace DecoderFixtures;
    const auto& c = f.config;
    const int C = c.residualChannels, S = c.skipChannels;
    const int T = static_cast<int> (x.size());
    Seq h = convolve (f.input, x, 1, 0);
    for (auto& row : h)
        for (auto& v : row)
            v = std::max (0.0, v);
    // Every block adds its skip part to this sum, which alone feeds the output layers; the
    // residual stream h only passes from block to block.
    Seq skipSum (static_cast<std::size_t> (T), std::vector<double> (static_cast<std::size_t> (S), 0.0));
    for (int i = 0; i < c.blockCount; ++i)
    {
        const int d = 1 << (i % c.dilationCycle);
        const auto k = static_cast<std::size_t> (i);
        // The centre picks which tap sits on the current frame. With d = 2 at frame 10, a causal
        // layer reads frames 6, 8 and 10 and a centred one reads 8, 10 and 12.
        Seq z = convolve (f.dilated[k], h, d, c.causal ? 2 : 1);
        // Conditioning is added before the gate, frame by frame with a single tap. A null pointer
        // leaves it out even when the network has conditioning weights, bias included.
        if (conditioning != nullptr && c.conditioningChannels > 0)
        {
            const Seq cz = convolve (f.cond[k], *conditioning, 1, 0);
            for (int r = 0; r < T; ++r)
                for (int j = 0; j < 2 * C; ++j)
                    z[static_cast<std::size_t> (r)][static_cast<std::size_t> (j)] += cz[static_cast<std::size_t> (r)][static_cast<std::size_t> (j)];
        }
        Seq g (static_cast<std::size_t> (T), std::vector<double> (static_cast<std::size_t> (C)));
        for (int r = 0; r < T; ++r)
            for (int j = 0; j < C; ++j)
            {
                const auto& zr = z[static_cast<std::size_t> (r)];
                // The first C channels go through the sigmoid and the next C through tanh, and
                // their product is the gated output. Both inputs are clamped to [-8, 8] first, so
                // the reference saturates at the same points the streamed result is held to.
                g[static_cast<std::size_t> (r)][static_cast<std::size_t> (j)] =
                    sigmoid (clamp8 (zr[static_cast<std::size_t> (j)])) * std::tanh (clamp8 (zr[static_cast<std::size_t> (C + j)]));
            }
        const Seq o = convolve (f.out[k], g, 1, 0);
        for (int r = 0; r < T; ++r)
        {
            auto& hr = h[static_cast<std::size_t> (r)];
            const auto& orow = o[static_cast<std::size_t> (r)];
            // The residual update scales by one over the square root of two, and h is changed in
            // place. That is sound because z, g and o were already computed for the whole
            // sequence, so no frame of this block sees an updated value.
            for (int j = 0; j < C; ++j)
                hr[static_cast<std::size_t> (j)] = (hr[static_cast<std::size_t> (j)] + orow[static_cast<std::size_t> (j)]) * 0.70710677;
            for (int s = 0; s < S; ++s)
                skipSum[static_cast<std::size_t> (r)][static_cast<std::size_t> (s)] += orow[static_cast<std::size_t> (C + s)];
        }
    }
    // With no blocks the division would be zero by zero and turn the sum into NaN. Skipping it
    // leaves zeros, so the output then comes from the biases of the last two layers.
    if (c.blockCount > 0)
        for (auto& row : skipSum)
            for (auto& v : row)
                v /= std::sqrt (static_cast<double> (c.blockCount));
    Seq s = convolve (f.skip, skipSum, 1, 0);
    for (auto& row : s)
        for (auto& v : row)
            v = std::max (0.0, v);
    return convolve (f.output, s, 1, 0);
}

// Sets each field by name, so the argument order here does not depend on the field order of the
// configuration.
BlockNetworkConfig blockConfig (int in, int out, int residual, int skip, int conditioning, int blocks, int cycle,
                                bool causal = false)
{
    BlockNetworkConfig c;
    c.inputChannels = in;
    c.outputChannels = out;
    c.residualChannels = residual;
    c.skipChannels = skip;
    c.conditioningChannels = conditioning;
    c.blockCount = blocks;
    c.dilationCycle = cycle;
    c.causal = causal;
    return c;
}

/** A block network loaded from a seeded fixture, with the arena it lives in. */
struct LoadedBlockNetwork
{
    LoadedBlockNetwork (const BlockNetworkConfig& c, std::uint32_t seed) : fixture (makeBlockNetwork (c, seed))
    {
        // Loading waits for the constructor body because the arena and the network are initialized
        // after the fixture, in declaration order. The arena stands before the network, so it is
        // also destroyed after it.
        BlockNetwork::load (network, fixture.object, c, arena);
    }

    BlockNetworkFixture fixture;
    Arena arena { 1 << 20 };
    BlockNetwork network;
};

// Values lie in [-1.5, 1.5), and the same seed and sizes give the same sequence.
Seq randomSequence (int frames, int width, std::uint32_t seed)
{
    DecoderFixtures::LayerMaker maker (seed);
    Seq x (static_cast<std::size_t> (frames), std::vector<double> (static_cast<std::size_t> (width)));
    for (auto& row : x)
        for (auto& v : row)
            v = 1.5 * maker.uniform();
    return x;
}
} // namespace

TEST (DecoderStreaming, BlockNetworkStepsEqualTheWholeSequenceNetworkAtTheirLookAhead)
{
    struct Case
    {
        const char* what;
        int blocks, cycle;
        bool causal;
        int conditioning;
        // Kept apart from the conditioning width, so a network that has conditioning layers can
        // also be stepped with a null pointer.
        bool feedConditioning;
    };
    const Case cases[] = {
        { "centred, cycle 2", 4, 2, false, 0, false },
        { "causal, conditioned", 3, 3, true, 3, true },
        { "centred, conditioned", 5, 3, false, 2, true },
        { "conditioned network stepped without conditioning", 2, 2, false, 2, false },
        { "no blocks", 0, 1, false, 0, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto cfg = blockConfig (5, 3, 4, 6, c.conditioning, c.blocks, c.cycle, c.causal);
        LoadedBlockNetwork loaded (cfg, 7u + static_cast<std::uint32_t> (c.blocks));
        const BlockNetwork& network = loaded.network;
        const auto& fixture = loaded.fixture;

        const int T = 64;
        const Seq x = randomSequence (T, cfg.inputChannels, 3u);
        const Seq cond = randomSequence (T, std::max (1, cfg.conditioningChannels), 5u);
        // The reference must leave conditioning out in exactly the cases where the stream does.
        const Seq expected = referenceBlockNetwork (fixture, x, c.feedConditioning ? &cond : nullptr);

        Arena arena (1 << 20);
        BlockNetworkState state;
        RenderEngine::createBlockState (network, state, 1, arena);
        // A step's output belongs to the input frame L steps earlier, because centred layers have
        // to wait for later frames.
        const int L = network.totalLookAhead();
        // Frames whose receptive field lies inside the sequence: the reference pads with zeros, the stream with history.
        int reach = 0;
        // Each block counts twice its dilation, the full span of a causal layer and more than a
        // centred one needs on either side. Five blocks with cycle 3 give 2 + 4 + 8 + 2 + 4 = 20,
        // so of 64 frames only 20 to 43 are compared.
        for (int i = 0; i < c.blocks; ++i)
            reach += 2 << (i % c.cycle);
        // At least one conditioning value is kept, matching the width of the random sequence above
        // when the network has none.
        std::vector<float> in (static_cast<std::size_t> (cfg.inputChannels)), cv (static_cast<std::size_t> (std::max (1, cfg.conditioningChannels)));
        std::vector<float> out (static_cast<std::size_t> (cfg.outputChannels));
        int compared = 0;
        for (int t = 0; t < T; ++t)
        {
            for (int i = 0; i < cfg.inputChannels; ++i)
                in[static_cast<std::size_t> (i)] = static_cast<float> (x[static_cast<std::size_t> (t)][static_cast<std::size_t> (i)]);
            for (std::size_t i = 0; i < cv.size(); ++i)
                cv[i] = static_cast<float> (cond[static_cast<std::size_t> (t)][i]);
            RenderEngine::runBlockNetwork (network, state, in.data(), c.feedConditioning ? cv.data() : nullptr, out.data());
            const int frame = t - L;
            // The step still runs for frames that are not compared, since it fills the history
            // that later frames read.
            if (frame < reach || frame + reach >= T)
                continue;
            // The stream works in float and the reference in double, so the match is within a
            // tolerance, not exact.
            for (int o = 0; o < cfg.outputChannels; ++o)
                EXPECT_NEAR (out[static_cast<std::size_t> (o)], expected[static_cast<std::size_t> (frame)][static_cast<std::size_t> (o)], 2e-3)
                    << "step " << t << " output " << o;
            ++compared;
        }
        // Without this the test would pass if the margins left no frame to compare.
        EXPECT_GT (compared, 10);
    }
}

TEST (DecoderStreaming, BlockNetworkStepAllocatesNothingAndIsDeterministic)
{
    LoadedBlockNetwork loaded (blockConfig (6, 4, 8, 8, 2, 6, 3), 11u);
    const BlockNetwork& network = loaded.network;

    std::vector<float> outputs[2];
    // Each run has its own arena and state but shares the loaded network, so a difference could
    // also reveal a step that changes the network.
    for (auto& run : outputs)
    {
        Arena arena (1 << 20);
        BlockNetworkState state;
        RenderEngine::createBlockState (network, state, 1, arena);
        std::vector<float> in (6, 0.0f), cond { 0.3f, -0.2f }, out (4);
        for (int t = 0; t < 40; ++t)
        {
            for (int i = 0; i < 6; ++i)
                in[static_cast<std::size_t> (i)] = std::sin (0.3f * static_cast<float> (t + i));
            // The scope opens after the state and the buffers are made, so only the step is
            // counted. Growing the run's vector may allocate, but that happens after the counts
            // have been read.
            AllocationCounter::Scope scope;
            RenderEngine::runBlockNetwork (network, state, in.data(), cond.data(), out.data());
            ASSERT_EQ (scope.allocations() + scope.frees(), 0);
            run.insert (run.end(), out.begin(), out.end());
        }
    }
    // Exact equality is right here: the same code gets the same inputs twice.
    EXPECT_EQ (outputs[0], outputs[1]);
    float largest = 0.0f;
    for (const float v : outputs[0])
    {
        ASSERT_TRUE (std::isfinite (v));
        largest = std::max (largest, std::abs (v));
    }
    EXPECT_GT (largest, 1.0e-3f) << "two silent runs would agree too";
}

TEST (DecoderStreaming, BlockStateRefusesWhatItCannotServe)
{
    LoadedBlockNetwork loaded (blockConfig (3, 2, 4, 4, 0, 2, 2), 3u);
    const BlockNetwork& network = loaded.network;

    {
        Arena arena (1 << 20);
        BlockNetworkState state;
        // The other tests pass 1 in this place and succeed; 2 must be refused even with ample
        // arena space.
        EXPECT_ANY_THROW (RenderEngine::createBlockState (network, state, 2, arena));
    }
    {
        Arena tiny (256);
        BlockNetworkState state;
        EXPECT_ANY_THROW (RenderEngine::createBlockState (network, state, 1, tiny));
    }
    {
        BlockNetwork empty; // never loaded
        Arena arena (1 << 20);
        BlockNetworkState state;
        EXPECT_ANY_THROW (RenderEngine::createBlockState (empty, state, 1, arena));
    }
}

TEST (DecoderStreaming, StepCountersWrapWithoutDisturbingTheStream)
{
    // A state whose counter starts just before its wrap must give the same stream as a fresh one.
    LoadedBlockNetwork loaded (blockConfig (4, 3, 4, 4, 2, 5, 3), 5u);
    const BlockNetwork& network = loaded.network;

    Arena arena (1 << 20);
    BlockNetworkState fresh, late;
    RenderEngine::createBlockState (network, fresh, 1, arena);
    RenderEngine::createBlockState (network, late, 1, arena);
    // The counter is moved before the first step, while neither state has any history. It reaches
    // 2^30 after seven steps, leaving 23 of the 30 to show any damage from the wrap.
    late.step = (1 << 30) - 7;
    std::vector<float> in (4), cond { 0.2f, -0.4f }, a (3), b (3);
    float largest = 0.0f;
    for (int t = 0; t < 30; ++t)
    {
        for (int i = 0; i < 4; ++i)
            in[static_cast<std::size_t> (i)] = std::cos (0.4f * static_cast<float> (t * (i + 1)));
        RenderEngine::runBlockNetwork (network, fresh, in.data(), cond.data(), a.data());
        RenderEngine::runBlockNetwork (network, late, in.data(), cond.data(), b.data());
        // Both states see identical input, so even a last-bit difference means the counter's value
        // leaked into the result.
        ASSERT_EQ (a, b) << "step " << t;
        for (const float v : a)
            largest = std::max (largest, std::abs (v));
    }
    EXPECT_GT (largest, 1.0e-3f) << "two silent streams would agree too";
    // Without a wrap the counter would stand at 2^30 + 23, so this shows the wrap really took
    // place.
    EXPECT_LT (late.step, 1 << 30);
}
