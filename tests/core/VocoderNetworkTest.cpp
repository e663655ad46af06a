// The vocoder's network against a naive double-precision reference, streaming
// in blocks of every size, on every tier this processor runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/nn/kernels/KernelTable.h"
#include "core/nn/vocoder/VocoderGenerator.h"
#include "core/nn/vocoder/VocoderModel.h"
#include "tests/core/VocoderReference.h"
#include "tools/modelwriter/ModelFileWriter.h"
#include "tools/modelwriter/VocoderWriter.h"

namespace
{
using namespace Tvk::Writer;

// Releases the model through Model::destroy, as memory from the loader must not go to delete.
struct ModelDeleter
{
    void operator() (NVGen::Model* m) const { NVGen::Model::destroy (m); }
};
using ModelPtr = std::unique_ptr<NVGen::Model, ModelDeleter>;

ModelPtr load (const VocoderSpec& spec, ContainerKind kind = ContainerKind::plain)
{
    const auto bytes = modelFile (vocoderModel (spec), kind, 77u);
    return ModelPtr (NVGen::Model::loadFromMemory (bytes.data(), static_cast<std::int32_t> (bytes.size())));
}

// Forces one kernel tier for a scope. The choice is global to KernelTable, so the destructor must
// undo it with -1, also when a failed ASSERT leaves the function early. Two guards must not
// overlap, as the inner one would end the outer one's choice.
struct TierGuard
{
    explicit TierGuard (int tier) { ok = Tvk::KernelTable::forceTier (tier); }
    ~TierGuard() { Tvk::KernelTable::forceTier (-1); }
    bool ok = false;
};

// Finds the tiers by trying to force each one and then returns to the normal choice. It must not
// run while a TierGuard is active, because its reset would cancel that guard.
std::vector<int> runnableTiers()
{
    std::vector<int> tiers;
    for (int t : { 0, 1, 3 })
        if (Tvk::KernelTable::forceTier (t))
            tiers.push_back (t);
    Tvk::KernelTable::forceTier (-1);
    return tiers;
}

// Repeatable pseudo-random values in [-scale, scale). The seed is mixed by a wrapping
// multiplication first, so that small seeds such as 3 and 4 start far apart.
std::vector<float> values (std::size_t count, std::uint32_t seed, float scale)
{
    std::vector<float> v (count);
    std::uint32_t s = seed * 2654435761u + 12345u;
    for (auto& x : v)
    {
        s = s * 1664525u + 1013904223u;
        x = scale * (static_cast<float> (static_cast<std::int32_t> (s >> 8) - (1 << 23)) / static_cast<float> (1 << 23));
    }
    return v;
}

/** A context of the network alone, in its own arena. */
struct Stream
{
    // Declared before the context, so it is built first and destroyed last: the rings set up for
    // the context are allocated with this arena.
    NVGen::Arena arena { NVGen::Generator::networkArenaBytes };
    NVGen::Context context;
    const NVGen::Model& model;

    // Keeps a reference, so the model must outlive the stream. No noise, pitch, conditioning delay
    // or high-pass takes part here; the network gets its inputs directly.
    explicit Stream (const NVGen::Model& m) : model (m) { NVGen::Generator::allocateRings (m, context, 16, arena); }

    /** Runs the blocks in order; returns every sample. */
    std::vector<float> run (const std::vector<float>& excitation, const std::vector<float>& conditioning,
                            const std::vector<int>& blocks)
    {
        // The context keeps its history between blocks and also between calls, so a comparison
        // from the first sample needs a new Stream.
        std::vector<float> out;
        int frame = 0;
        for (const int n : blocks)
        {
            std::vector<float> samples (static_cast<std::size_t> (160 * n));
            // Both inputs start at the current frame: at frame 3 of a 4-channel model that is
            // excitation + 480 and conditioning + 12.
            NVGen::Generator::runNetwork (model, context, n, excitation.data() + 160 * frame,
                                          conditioning.data() + static_cast<std::ptrdiff_t> (frame) * model.conditioningChannels,
                                          samples.data());
            out.insert (out.end(), samples.begin(), samples.end());
            frame += n;
        }
        return out;
    }
};

struct ReferenceCase
{
    const char* name;
    VocoderSpec spec;
    std::vector<int> blocks;
};

// Changes a copy of the spec. The second kernel size is written out because the loader would
// otherwise fall back to the first kernel's size.
VocoderSpec withSecond (VocoderSpec s, int k2, Encoding e)
{
    s.withSecondConv = true;
    s.writeSecondKernelSize = true;
    s.secondKernelSize = k2;
    s.encoding = e;
    return s;
}

VocoderSpec encoded (VocoderSpec s, Encoding e)
{
    s.encoding = e;
    return s;
}

// Computes the reference once, then runs the network on each tier with the same inputs and blocks.
// The weights come from the same spec that load writes to the file, so both sides must see the
// same values, also after rounding to a 16-bit encoding.
void compareWithReference (const ReferenceCase& c)
{
    VocoderWeights w;
    vocoderModel (c.spec, &w);
    int frames = 0;
    for (const int n : c.blocks)
        frames += n;
    const auto excitation = values (static_cast<std::size_t> (160 * frames), 3, 0.5f);
    const auto conditioning = values (static_cast<std::size_t> (frames * c.spec.conditioningChannels), 4, 1.0f);
    int latency = 0;
    const auto expected = VocoderReference::run (c.spec, w, excitation, conditioning, frames, latency);

    double level = 0.0;
    for (const double v : expected)
        level += v * v;
    // A nearly silent reference would let a network that outputs nothing pass the absolute
    // tolerance below.
    ASSERT_GT (level / static_cast<double> (expected.size()), 1e-4) << "fixture too quiet to show faults";

    for (const int tier : runnableTiers())
    {
        // Set before loading, so that the model is loaded and run under the same tier.
        TierGuard guard (tier);
        auto model = load (c.spec);
        // The reference output is compared at the same index with no further shift, which is right
        // only if both sides have the same latency.
        ASSERT_EQ (model->latency, latency) << c.name;
        Stream stream (*model);
        const auto got = stream.run (excitation, conditioning, c.blocks);
        ASSERT_EQ (got.size(), expected.size());
        double worst = 0.0;
        std::size_t at = 0;
        for (std::size_t p = 0; p < got.size(); ++p)
        {
            const double e = std::abs (got[p] - expected[p]);
            if (e > worst)
                worst = e, at = p;
        }
        std::printf ("%s tier %d: worst %.3g, mean square %.3g\n", c.name, tier, worst, level / static_cast<double> (expected.size()));
        // The time is signed because the first samples come before time 0: with a latency of 536,
        // sample 600 is time 64 and sample 500 is time -36.
        EXPECT_LT (worst, 1e-6) << c.name << " tier " << tier << " worst at sample " << at << " (time "
                                << static_cast<long> (at) - latency << ")";
    }
}
} // namespace

TEST (VocoderNetwork, MatchesReferenceShiftedByLatency)
{
    const std::vector<ReferenceCase> cases = {
        { "small, one convolution per unit, F32", smallVocoderSpec(), { 1, 2, 5, 16, 3 } },
        { "small, second convolutions of kernel 5, F16", withSecond (smallVocoderSpec(), 5, Encoding::f16), { 4, 1, 10, 1 } },
        { "small, number arrays", encoded (smallVocoderSpec(), Encoding::array), { 7, 7, 1 } },
    };
    for (const auto& c : cases)
        compareWithReference (c);
}

TEST (VocoderNetwork, RealisticMatchesReference)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "production-size fixture: too slow under the sanitizers";
#endif
    // These 24 frames give 3840 samples. The latency takes the first 2148, which leaves 1692 that
    // answer to the input from time 0 on.
    compareWithReference ({ "realistic", realisticVocoderSpec(), { 1, 16, 2, 5 } });
}

TEST (VocoderNetwork, BlockSizesGiveTheSameSamples)
{
    auto spec = withSecond (smallVocoderSpec(), 3, Encoding::f32);
    auto model = load (spec);
    const int frames = 32;
    const auto excitation = values (160 * frames, 9, 0.5f);
    const auto conditioning = values (static_cast<std::size_t> (frames * spec.conditioningChannels), 10, 1.0f);

    struct Split
    {
        std::vector<int> a, b;
    };
    // Each side adds up to 32 frames. The last split cuts at 5 against 3 and meets again at 16, so
    // history left by unequal blocks must agree there.
    const std::vector<Split> splits = {
        { { 1, 1, 30 }, { 2, 30 } },
        { { 16, 16 }, std::vector<int> (32, 1) },
        { { 5, 11, 16 }, { 3, 13, 16 } },
    };
    for (const auto& split : splits)
    {
        // New streams for each split, as history from the one before would change the first
        // samples.
        Stream x (*model), y (*model);
        const auto a = x.run (excitation, conditioning, split.a);
        const auto b = y.run (excitation, conditioning, split.b);
        // The loop below indexes both results by the size of the first, so a difference in length
        // has to stop the test.
        ASSERT_EQ (a.size(), b.size());
        float worst = 0.0f;
        for (std::size_t i = 0; i < a.size(); ++i)
            worst = std::max (worst, std::abs (a[i] - b[i]));
        EXPECT_LE (worst, 1e-6f) << split.a.size() << " blocks against " << split.b.size();
    }
}
