/*
 * Checks that stepping a network frame by frame gives the right numbers, and that other ways of
 * driving it give the same bits. Each test writes a network section from a spec, loads it under a
 * forced kernel tier and runs streams through separate states. convStep turns an input frame into
 * a skip row and advances the state; denseStep then turns that row into one head's outputs. The
 * first test compares with a reference within a tolerance; the others compare runs with each
 * other, so an error common to both runs can show only in the first. The tier must be forced
 * before the load.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/nn/Network.h"
#include "core/nn/NetworkState.h"
#include "tests/core/KernelTestSupport.h"
#include "tests/core/NetworkReference.h"

namespace
{
using namespace Tvk::Writer;
namespace Ref = NetworkReference;

using KernelTest::ForcedTier;

// The name is kept as a bare pointer, so its text must outlive the list, as string literals do.
// clip goes both to Network::load and to the reference, which must agree on it.
struct Case
{
    const char* name;
    NetworkSpec spec;
    bool clip;
};

// The other cases start from the same defaults and set only the fields they name, so a changed
// default alters those networks too.
NetworkSpec causalSmall()
{
    return NetworkSpec {};
}

std::vector<Case> cases()
{
    std::vector<Case> out;
    out.push_back ({ "CausalTanhDense", causalSmall(), false });

    NetworkSpec centred;
    centred.mode = "centred";
    centred.inputTaps = 3;
    centred.dilations = { 1, 2, 4 };
    centred.outputActivation = "tanh";
    out.push_back ({ "CentredThreeLayers", centred, false });

    // Two condition values and an embedding vector of width 3 make 2 + 3 = 5 conditioning values
    // for the reference. Two stored vectors let the tests select the second one or blend both.
    NetworkSpec conditioned;
    conditioned.conditioningWidth = 2;
    conditioned.embeddingWidth = 3;
    conditioned.embeddingCount = 2;
    conditioned.globalConditioning = true;
    conditioned.convActivation = "leaky_relu";
    conditioned.denseLayerCount = 3;
    out.push_back ({ "CausalConditionedClipped", conditioned, true });

    // Starts as a copy, so the embedding, the conditioning and leaky_relu carry over. Clipping is
    // off here, unlike in the case it copies.
    NetworkSpec centredConditioned = conditioned;
    centredConditioned.mode = "centred";
    centredConditioned.kernelSize = 2;
    centredConditioned.dilations = { 2, 3 };
    centredConditioned.denseLayerCount = 1;
    centredConditioned.inputBias = false;
    centredConditioned.headBiases = false;
    out.push_back ({ "CentredConditionedNoBiases", centredConditioned, false });

    // Past one block of outputs: the products' padded tails and several blocks.
    NetworkSpec wide;
    wide.inputGroupWidths = { 40, 7 };
    wide.channels = 100;
    wide.skipWidth = 97;
    wide.denseWidth = 65;
    // Two heads give rows of 33 + 5 = 38 outputs, so a head that writes into the other's range can
    // be seen.
    wide.headWidths = { 33, 5 };
    wide.dilations = { 1, 2, 4, 8 };
    wide.fill = Fill::random;
    out.push_back ({ "CausalWideTwoHeads", wide, false });

    NetworkSpec noLayers;
    noLayers.dilations = {};
    // StreamingMatchesOfflineReference replaces encoding but not this field, so the empty list is
    // written as an array in all three of its passes.
    noLayers.dilationEncoding = Encoding::array;
    out.push_back ({ "NoDilatedLayers", noLayers, false });
    return out;
}

// The parameter is the kernel tier that a test forces before it loads a network.
class NetworkSteps : public testing::TestWithParam<int>
{
};

// Fills the frames row by row from one generator, so the values depend on the width as well as the
// seed. A test that needs two unlike streams passes two seeds.
Ref::Frames randomFrames (std::int32_t width, int count, std::uint32_t seed)
{
    KernelTest::Values values (seed);
    Ref::Frames frames (static_cast<std::size_t> (count), std::vector<double> (static_cast<std::size_t> (width)));
    for (auto& f : frames)
        for (auto& v : f)
            v = values.next();
    return frames;
}

std::vector<float> asFloats (const std::vector<double>& v) { return std::vector<float> (v.begin(), v.end()); }

TEST_P (NetworkSteps, StreamingMatchesOfflineReference)
{
    LIRAVA_SKIP_UNLESS_RUNNABLE (GetParam());
    ForcedTier tier (GetParam());
    ASSERT_TRUE (tier.accepted);

    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        for (const auto encoding : { Encoding::f32, Encoding::f16, Encoding::array })
        {
            auto spec = c.spec;
            spec.encoding = encoding;
            NetworkWeights weights;
            // The writer also fills in the weights, so the reference can compute from them without
            // parsing the section.
            const auto section = networkSection (spec, &weights);

            Tvk::Arena arena (32 << 20);
            Tvk::Network net;
            Tvk::Network::load (net, section, arena, c.clip);
            // Confirms that load took the forced tier; otherwise the test could pass while
            // checking other kernels.
            ASSERT_EQ (net.kernels.tier, GetParam());
            Tvk::NetworkState state;
            net.createState (state, arena);

            const int frames = 40;
            const auto x = randomFrames (net.inputWidth, frames, 7);
            std::vector<double> condition;
            KernelTest::Values values (3);
            for (int k = 0; k < spec.conditioningWidth; ++k)
                condition.push_back (values.next());
            // Taken before the embedding values are appended: convStep gets the condition values
            // and the embedding index separately, while the reference gets one joined row. In the
            // conditioned cases cond has 2 values and condition ends up with 5.
            const auto cond = asFloats (condition);
            // Embedding vector 1 when there are two; the writer stores vectors one after another.
            const int embedding = spec.embeddingCount > 1 ? 1 : 0;
            for (int k = 0; k < spec.embeddingWidth; ++k)
                condition.push_back (weights.embeddings[static_cast<std::size_t> (embedding * spec.embeddingWidth + k)]);

            const auto reference = Ref::convOutputs (spec, weights, x, condition, c.clip);
            std::vector<float> skip (static_cast<std::size_t> (net.skipWidth));
            std::int32_t outputs = 0;
            for (int g = 0; g < net.groupCount; ++g)
                outputs += net.headWidths[g];
            for (int n = 0; n < frames; ++n)
            {
                const auto frame = asFloats (x[static_cast<std::size_t> (n)]);
                // The last three arguments are the mix, the first embedding vector and the second,
                // where -1 means there is none. This call fills skip, which the head steps below
                // read, so it has to come first.
                net.convStep (state, frame.data(), cond.empty() ? nullptr : cond.data(), skip.data(), 0.0f, embedding, -1);
                for (int s = 0; s < net.skipWidth; ++s)
                    ASSERT_TRUE (Ref::near (skip[static_cast<std::size_t> (s)], reference[static_cast<std::size_t> (n)][static_cast<std::size_t> (s)], 1e-3))
                        << "frame " << n << " skip " << s << " got " << skip[static_cast<std::size_t> (s)] << " want "
                        << reference[static_cast<std::size_t> (n)][static_cast<std::size_t> (s)];

                // The reference head starts from the network's own skip row, not the reference
                // row, so a small convolution error is not counted again in the head check.
                const std::vector<double> refSkip (skip.begin(), skip.end());
                for (int g = 0; g < net.groupCount; ++g)
                {
                    // -7 marks entries that no head has written. The row is new for each head, so
                    // an earlier head's output cannot hide a stray write.
                    std::vector<float> out (static_cast<std::size_t> (outputs), -7.0f);
                    net.denseStep (state, skip.data(), g, out.data());
                    const auto want = Ref::headOutput (spec, weights, refSkip, g, c.clip);
                    for (int o = 0; o < outputs; ++o)
                    {
                        // With a head offset of 33 and a width of 5, outputs 33 to 37 map to 0 to
                        // 4, and all others must still hold -7.
                        const int local = o - net.headOffsets[g];
                        if (local < 0 || local >= net.headWidths[g])
                        {
                            ASSERT_EQ (out[static_cast<std::size_t> (o)], -7.0f) << "head " << g << " wrote outside its range";
                            continue;
                        }
                        ASSERT_TRUE (Ref::near (out[static_cast<std::size_t> (o)], want[static_cast<std::size_t> (local)], 1e-3))
                            << "frame " << n << " head " << g << " output " << local;
                    }
                }
            }
        }
    }
}

TEST_P (NetworkSteps, SameOutputsWhateverTheCallPattern)
{
    LIRAVA_SKIP_UNLESS_RUNNABLE (GetParam());
    ForcedTier tier (GetParam());

    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        const auto section = networkSection (c.spec);
        Tvk::Arena arena (32 << 20);
        Tvk::Network net;
        Tvk::Network::load (net, section, arena, c.clip);

        const int frames = 300; // past every ring's depth, so rows wrap
        const auto x = randomFrames (net.inputWidth, frames, 11);
        const auto other = randomFrames (net.inputWidth, frames, 12);
        std::vector<float> cond (static_cast<std::size_t> (net.conditioningWidth), 0.25f);
        // Only head 0 is evaluated, into a buffer of just its width, which relies on its outputs
        // starting at the front of the row.
        const int head0 = net.headWidths[0];

        // One run, every frame's output taken.
        Tvk::NetworkState whole;
        net.createState (whole, arena);
        std::vector<float> skip (static_cast<std::size_t> (net.skipWidth)), out (static_cast<std::size_t> (head0));
        std::vector<std::vector<float>> expected;
        for (int n = 0; n < frames; ++n)
        {
            const auto frame = asFloats (x[static_cast<std::size_t> (n)]);
            net.convStep (whole, frame.data(), cond.data(), skip.data(), 0.0f, 0, -1);
            net.denseStep (whole, skip.data(), 0, out.data());
            expected.push_back (out);
        }

        // In pieces of uneven length, outputs only now and then, another stream interleaved.
        Tvk::NetworkState pieces, interleaved;
        net.createState (pieces, arena);
        net.createState (interleaved, arena);
        int n = 0;
        // The pieces add up to 300, the full frame count, and n runs on across them. A longer list
        // would read past the end of x.
        for (const int piece : { 1, 7, 64, 3, 100, 125 })
            for (int k = 0; k < piece; ++k, ++n)
            {
                const auto frame = asFloats (x[static_cast<std::size_t> (n)]);
                net.convStep (pieces, frame.data(), cond.data(), skip.data(), 0.0f, 0, -1);
                // In the piece of 7, which covers frames 1 to 7, outputs are taken at frames 5 and
                // 7. The frames between are only convolved, so a head step that altered the
                // stream's history would make the two runs differ.
                if (n % 5 == 0 || k == piece - 1)
                {
                    net.denseStep (pieces, skip.data(), 0, out.data());
                    // Comparing bytes also tells 0.0 from -0.0, which == treats as equal.
                    ASSERT_EQ (0, std::memcmp (out.data(), expected[static_cast<std::size_t> (n)].data(), out.size() * sizeof (float)))
                        << "frame " << n;
                }
                std::vector<float> otherSkip (skip.size()), otherOut (out.size());
                const auto otherFrame = asFloats (other[static_cast<std::size_t> (n)]);
                // This stream advances between two steps of the other. Stream data kept in the
                // shared network instead of the state could leak across and show up in a later
                // comparison.
                net.convStep (interleaved, otherFrame.data(), cond.data(), otherSkip.data(), 0.0f, 0, -1);
                net.denseStep (interleaved, otherSkip.data(), 0, otherOut.data());
            }
        ASSERT_EQ (n, frames);
    }
}

TEST_P (NetworkSteps, EmbeddingBlendClampsMix)
{
    LIRAVA_SKIP_UNLESS_RUNNABLE (GetParam());
    ForcedTier tier (GetParam());

    NetworkSpec spec;
    spec.embeddingWidth = 3;
    spec.embeddingCount = 2;
    spec.dilations = { 1 };
    const auto section = networkSection (spec);
    Tvk::Arena arena (8 << 20);
    Tvk::Network net;
    Tvk::Network::load (net, section, arena, false);

    // Same input through fresh states: only the embedding differs.
    const std::vector<float> frame { 0.5f, -0.25f, 0.125f };
    // Returns the skip row, which is enough to see the embedding's effect without evaluating a
    // head. A mix of 0 takes vector a alone and 1 takes b alone.
    const auto first = [&] (float mix, int a, int b) {
        Tvk::NetworkState state;
        net.createState (state, arena);
        std::vector<float> skip (static_cast<std::size_t> (net.skipWidth));
        net.convStep (state, frame.data(), nullptr, skip.data(), mix, a, b);
        return skip;
    };
    // -3 is held to 0 here, and 9 is held to 1 in the next check, so each result equals a single
    // vector's.
    EXPECT_EQ (first (-3.0f, 0, 1), first (0.0f, 0, -1));
    EXPECT_EQ (first (9.0f, 0, 1), first (0.0f, 1, -1));
    EXPECT_EQ (first (0.7f, 1, -1), first (0.0f, 1, -1)); // mix ignored without a second vector
    // Without this check, the equalities above would also hold for a network that ignored its
    // embedding.
    EXPECT_NE (first (0.5f, 0, 1), first (0.0f, 0, -1));
}

// Batches of frames give every frame the bits one step at a time gives it, for every
// kind of network, batch capacities below and above the dilations, calls that end
// inside a batch, and a stream that goes on frame by frame after the batches.
TEST_P (NetworkSteps, BatchedStepsMatchFrameByFrame)
{
    LIRAVA_SKIP_UNLESS_RUNNABLE (GetParam());
    ForcedTier tier (GetParam());

    auto all = cases();
    NetworkSpec longReach; // dilations past every capacity below: taps read rows from earlier batches
    longReach.mode = "centred";
    longReach.inputTaps = 5;
    longReach.kernelSize = 3;
    // With kernel size 3, the layer of dilation 33 spans 2 x 33 = 66 frames, more than the largest
    // capacity of 64, so its outermost taps cannot lie in the same batch.
    longReach.dilations = { 1, 16, 33 };
    longReach.conditioningWidth = 3;
    longReach.channels = 40;
    longReach.fill = Fill::random;
    all.push_back ({ "CentredLongReach", longReach, false });

    struct Run
    {
        int capacity;
        std::vector<int> calls; // frames per convSteps call; the rest go one step at a time
    };
    // A call may exceed the capacity: 9 frames at capacity 4 need three batches, the last holding
    // 1. Each list stays below 240 frames, for example 3 + 9 + 1 + 40 = 53, which leaves 187 for
    // the single steps at the end.
    const Run runs[] = { { 1, { 50 } }, { 4, { 3, 9, 1, 40 } }, { 7, { 70 } }, { 48, { 5, 120 } }, { 64, { 200 } } };
    const int frames = 240;

    for (const auto& c : all)
        for (const auto& run : runs)
        {
            SCOPED_TRACE (testing::Message() << c.name << ", capacity " << run.capacity);
            const auto section = networkSection (c.spec);
            Tvk::Arena arena (32 << 20);
            Tvk::Network net;
            Tvk::Network::load (net, section, arena, c.clip);

            const auto x = randomFrames (net.inputWidth, frames, 21);
            // At least one column is drawn, so condRows has a row for each frame even without
            // conditioning; the calls below then pass nullptr instead.
            const auto conditions = randomFrames (std::max (net.conditioningWidth, 1), frames, 22);
            std::vector<std::vector<float>> frameRows, condRows;
            for (int n = 0; n < frames; ++n)
            {
                frameRows.push_back (asFloats (x[static_cast<std::size_t> (n)]));
                condRows.push_back (asFloats (conditions[static_cast<std::size_t> (n)]));
            }
            const bool blend = net.embeddingCount > 1;
            const float mix = 0.3f;
            const int embeddingB = blend ? 1 : -1;
            std::int32_t outputs = 0;
            for (int g = 0; g < net.groupCount; ++g)
                outputs += net.headWidths[g];
            const auto skipSize = static_cast<std::size_t> (net.skipWidth);

            // Frame by frame: the skip row and every head's outputs of each frame.
            Tvk::NetworkState single;
            net.createState (single, arena);
            std::vector<std::vector<float>> skipWant, headWant;
            for (int n = 0; n < frames; ++n)
            {
                std::vector<float> skip (skipSize), out (static_cast<std::size_t> (outputs), -7.0f);
                net.convStep (single, frameRows[static_cast<std::size_t> (n)].data(),
                              net.conditioningWidth > 0 ? condRows[static_cast<std::size_t> (n)].data() : nullptr,
                              skip.data(), mix, 0, embeddingB);
                for (int g = 0; g < net.groupCount; ++g)
                    net.denseStep (single, skip.data(), g, out.data());
                skipWant.push_back (skip);
                headWant.push_back (out);
            }

            Tvk::NetworkState state;
            net.createState (state, arena);
            Tvk::NetworkBatch batch;
            net.createBatch (batch, run.capacity);
            // Every row gets its full size here, because the calls below receive raw pointers into
            // the rows and write through them.
            std::vector<std::vector<float>> skipGot (static_cast<std::size_t> (frames), std::vector<float> (skipSize)),
                headGot (static_cast<std::size_t> (frames), std::vector<float> (static_cast<std::size_t> (outputs), -7.0f));
            int n = 0;
            for (const int call : run.calls)
            {
                // One pointer per frame, so the rows need not be adjacent in memory. skipIn names
                // the same rows as skipOut, which lets the heads read what convSteps has just
                // written.
                std::vector<const float*> in, cond, skipIn;
                std::vector<float*> skipOut, headOut;
                for (int k = 0; k < call; ++k, ++n)
                {
                    const auto at = static_cast<std::size_t> (n);
                    in.push_back (frameRows[at].data());
                    cond.push_back (condRows[at].data());
                    skipOut.push_back (skipGot[at].data());
                    skipIn.push_back (skipGot[at].data());
                    headOut.push_back (headGot[at].data());
                }
                // All frames of the call are convolved before any head runs, while the single-step
                // run alternates the two. The results must not depend on that order.
                net.convSteps (state, batch, in.data(), net.conditioningWidth > 0 ? cond.data() : nullptr, skipOut.data(),
                               call, mix, 0, embeddingB);
                for (int g = 0; g < net.groupCount; ++g)
                    net.denseSteps (state, batch, skipIn.data(), g, headOut.data(), call);
            }
            // Continues with the same state, so a batch that left it wrong shows here: after the
            // call of 200, frames 200 to 239 are single steps.
            for (; n < frames; ++n)
            {
                const auto at = static_cast<std::size_t> (n);
                net.convStep (state, frameRows[at].data(), net.conditioningWidth > 0 ? condRows[at].data() : nullptr,
                              skipGot[at].data(), mix, 0, embeddingB);
                for (int g = 0; g < net.groupCount; ++g)
                    net.denseStep (state, skipGot[at].data(), g, headGot[at].data());
            }

            // Checked only once the stream is complete, which also catches a later call that
            // overwrites an earlier frame's row.
            for (int f = 0; f < frames; ++f)
            {
                const auto at = static_cast<std::size_t> (f);
                ASSERT_EQ (0, std::memcmp (skipGot[at].data(), skipWant[at].data(), skipSize * sizeof (float))) << "skip row of frame " << f;
                ASSERT_EQ (0, std::memcmp (headGot[at].data(), headWant[at].data(), headWant[at].size() * sizeof (float)))
                    << "head outputs of frame " << f;
            }
        }
}

// Settling a stream on one frame leaves the state that stepping it that many times leaves:
// every later output is the same bit for bit, from a fresh state or one that has run, with
// exactly the warm-up, more, and fewer steps (which step instead).
TEST_P (NetworkSteps, SettleMatchesRepeatedSteps)
{
    LIRAVA_SKIP_UNLESS_RUNNABLE (GetParam());
    ForcedTier tier (GetParam());

    auto all = cases();
    NetworkSpec longReach;
    longReach.mode = "centred";
    longReach.inputTaps = 5;
    longReach.dilations = { 1, 16, 33 };
    longReach.conditioningWidth = 3;
    longReach.embeddingWidth = 2;
    longReach.embeddingCount = 2;
    longReach.channels = 40;
    longReach.fill = Fill::random;
    all.push_back ({ "CentredLongReachBlended", longReach, false });

    for (const auto& c : all)
    {
        const auto section = networkSection (c.spec);
        Tvk::Arena arena (32 << 20);
        Tvk::Network net;
        Tvk::Network::load (net, section, arena, c.clip);
        const std::int64_t warmUp = net.remainingSpans[0];
        // The frames compared after the hold outlast the warm-up by 12, so the held rows are
        // followed until they are out of the network's reach.
        const int after = static_cast<int> (warmUp) + 12;

        // The highest index read is 23 + 1 + after - 1 = after + 23, which fits in 40 + after
        // frames.
        const auto x = randomFrames (net.inputWidth, 40 + after, 31);
        const auto conditions = randomFrames (std::max (net.conditioningWidth, 1), 40 + after, 32);
        std::vector<std::vector<float>> frameRows, condRows;
        for (std::size_t n = 0; n < x.size(); ++n)
        {
            frameRows.push_back (asFloats (x[n]));
            condRows.push_back (asFloats (conditions[n]));
        }
        const auto condAt = [&] (std::size_t n) { return net.conditioningWidth > 0 ? condRows[n].data() : nullptr; };
        const int embeddingB = net.embeddingCount > 1 ? 1 : -1;
        std::int32_t outputs = 0;
        for (int g = 0; g < net.groupCount; ++g)
            outputs += net.headWidths[g];

        // Frames 0..ran go in first, frame `ran` is held for `steps`, then the frames after it, one by one.
        const auto outputsAfter = [&] (int ran, std::int64_t steps, bool settle) {
            // Two values of ran, six of steps and two ways of holding make 24 states per network,
            // all created with the same arena.
            Tvk::NetworkState state;
            net.createState (state, arena);
            std::vector<float> skip (static_cast<std::size_t> (net.skipWidth)), out (static_cast<std::size_t> (outputs));
            for (int n = 0; n < ran; ++n)
                net.convStep (state, frameRows[static_cast<std::size_t> (n)].data(), condAt (static_cast<std::size_t> (n)),
                              skip.data(), 0.4f, 0, embeddingB);
            const auto held = static_cast<std::size_t> (ran);
            // settle is given no skip buffer, while the stepping branch overwrites skip. Neither
            // matters to the result, which collects only the frames after the hold.
            if (settle)
                net.settle (state, frameRows[held].data(), condAt (held), steps, 0.4f, 0, embeddingB);
            else
                for (std::int64_t n = 0; n < steps; ++n)
                    net.convStep (state, frameRows[held].data(), condAt (held), skip.data(), 0.4f, 0, embeddingB);
            std::vector<float> all;
            for (int n = 0; n < after; ++n)
            {
                const auto at = held + 1 + static_cast<std::size_t> (n);
                net.convStep (state, frameRows[at].data(), condAt (at), skip.data(), 0.4f, 0, embeddingB);
                for (int g = 0; g < net.groupCount; ++g)
                    net.denseStep (state, skip.data(), g, out.data());
                all.insert (all.end(), skip.begin(), skip.end());
                all.insert (all.end(), out.begin(), out.end());
            }
            return all;
        };

        // The braced list of step counts needs a single type, hence the explicit 64-bit 0, which
        // means no hold at all. If the warm-up were 1, warmUp - 2 would be -1: the stepping loop
        // would run zero times, and settle would have to leave the state alone too.
        for (const int ran : { 0, 23 })
            for (const auto steps : { warmUp, warmUp + 5, warmUp - 1, warmUp - 2, warmUp / 2, std::int64_t { 0 } })
            {
                SCOPED_TRACE (testing::Message() << c.name << ", " << ran << " frames first, " << steps << " steps held");
                const auto want = outputsAfter (ran, steps, false);
                const auto got = outputsAfter (ran, steps, true);
                ASSERT_EQ (want.size(), got.size());
                ASSERT_EQ (0, std::memcmp (want.data(), got.data(), want.size() * sizeof (float)));
            }
    }
}

// Each test runs once per listed tier, and the number reaches it through GetParam.
INSTANTIATE_TEST_SUITE_P (AllTiers, NetworkSteps, testing::Values (0, 1, 3), KernelTest::tierName);
} // namespace
