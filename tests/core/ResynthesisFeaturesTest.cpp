// The resynthesis engine's analysis network: shape checks, band-by-band
// normalisation of the stacked frames, the look-ahead and pre-roll counts.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "core/nn/ModelArena.h"
#include "core/render/ResynthesisFeatures.h"
#include "tests/core/AllocationCounter.h"
#include "tools/modelwriter/NetworkWriter.h"

namespace
{
namespace W = Tvk::Writer;

// arena is declared before network, so it is destroyed after the network that was loaded through
// it. Swapping the two would reverse that.
struct Loaded
{
    Tvk::Arena arena { 1 << 22 };
    Tvk::Network network;
};

std::unique_ptr<Loaded> loadNetwork (const W::NetworkSpec& spec)
{
    auto l = std::make_unique<Loaded>();
    Tvk::Network::load (l->network, W::networkSection (spec), l->arena, false);
    return l;
}

W::NetworkSpec analysisSpec (std::int32_t bands, std::int32_t frames)
{
    W::NetworkSpec s;
    // One flat input of bands * frames values, which the band and frame counts given to prepare
    // have to match; 3 bands by 2 frames makes 6.
    s.inputGroupWidths = { bands * frames };
    s.inputTaps = 1;
    s.kernelSize = 2;
    s.dilations = { 1, 2, 4 };
    s.headWidths = { 5 };
    return s;
}

Tvk::MelConfig analysisOf (std::int32_t bands)
{
    auto c = Tvk::MelConfig::defaults();
    c.bandCount = bands;
    return c;
}
} // namespace

TEST (FeatureNetwork, NormalisesEachBandOfEachStackedFrame)
{
    const std::int32_t bands = 3, frames = 2;
    auto net = loadNetwork (analysisSpec (bands, frames));
    Tvk::Arena arena (1 << 20);
    Tvk::FeatureNetwork f;
    // Each value maps to 2 * (v - low) / (high - low) - 1 with its own band's bounds: band 1 spans
    // 0 to 10, so 2.5 becomes -0.5. Band 2 has low = high = 5, where that formula would divide by
    // zero, and reads 0 instead.
    f.prepare (net->network, analysisOf (bands), { -100.0f, 0.0f, 5.0f }, { 0.0f, 10.0f, 5.0f }, frames, arena);
    EXPECT_EQ (f.outputWidth(), 5);

    // Rows oldest first, one value per band.
    const float features[] = { -100.0f, 10.0f, 7.0f, /* next frame */ -50.0f, 2.5f, 1.0f };
    std::vector<float> out (5, 99.0f);
    f.step (features, out.data());
    // The layout changes as well: features are grouped by frame, the network input by band, oldest
    // frame first. So features[3], band 0 of the second frame, lands in input()[1].
    const float expected[] = {
        -1.0f, 0.0f,  // band 0: at the lower bound, then half way
        1.0f, -0.5f,  // band 1
        0.0f, 0.0f,   // band 2: coinciding bounds read as the midpoint
    };
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ (f.input()[i], expected[i]) << i;
    for (float v : out)
        EXPECT_TRUE (std::isfinite (v) && v != 99.0f);
}

TEST (FeatureNetwork, RefusesShapesThatDoNotFit)
{
    auto net = loadNetwork (analysisSpec (4, 2));
    auto conditioned = analysisSpec (4, 2);
    conditioned.conditioningWidth = 3;
    auto withConditioning = loadNetwork (conditioned);
    struct Case { const char* name; const Tvk::Network* network; std::int32_t bands, frames; std::size_t bounds; };
    // Both networks take 8 stacked inputs, which 4 * 1, 8 * 2 and 8 * 0 all miss. The bounds and
    // conditioning entries do multiply to 8, so there it is the 3 bounds or the extra conditioning
    // input that has to be refused.
    const Case cases[] = {
        { "fewer stacked frames", &net->network, 4, 1, 4 },
        { "more bands", &net->network, 8, 2, 8 },
        { "bounds short of the bands", &net->network, 4, 2, 3 },
        { "no frames", &net->network, 8, 0, 8 },
        { "conditioning input", &withConditioning->network, 4, 2, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Tvk::Arena arena (1 << 20);
        Tvk::FeatureNetwork f;
        const std::vector<float> bounds (c.bounds, 1.0f);
        EXPECT_THROW (f.prepare (*c.network, analysisOf (c.bands), bounds, std::vector<float> (c.bounds, 2.0f), c.frames, arena),
                      std::invalid_argument);
    }
}

TEST (FeatureNetwork, StepAllocatesNothing)
{
    auto net = loadNetwork (analysisSpec (4, 2));
    Tvk::Arena arena (1 << 20);
    Tvk::FeatureNetwork f;
    f.prepare (net->network, analysisOf (4), std::vector<float> (4, -1.0f), std::vector<float> (4, 1.0f), 2, arena);
    std::vector<float> features (8, 0.25f), out (5);
    // Counting begins after prepare and the vectors, so only step is held to zero allocations.
    AllocationCounter::Scope scope;
    for (int i = 0; i < 100; ++i)
        f.step (features.data(), out.data());
    EXPECT_EQ (scope.allocations(), 0);
}

TEST (FeatureNetwork, LookAheadAndPreRollOfNetworks)
{
    struct Case { const char* mode; std::int32_t taps, kernel; std::vector<std::int32_t> dilations; std::int32_t preRoll; bool centred; };
    // The count is taps + (kernel - 1) * sum of dilations + number of dilations: 1 + 1 * 7 + 3 and
    // 3 + 2 * 3 + 2, both 11. The centred mode changes the look-ahead but not this count.
    const Case cases[] = {
        { "causal", 1, 2, { 1, 2, 4 }, 1 + 7 + 3, false },
        { "causal", 3, 3, { 1, 2 }, 3 + 6 + 2, false },
        { "centred", 3, 3, { 1, 2 }, 3 + 6 + 2, true },
    };
    for (const auto& c : cases)
    {
        auto spec = analysisSpec (2, 1);
        spec.mode = c.mode;
        spec.inputTaps = c.taps;
        spec.kernelSize = c.kernel;
        spec.dilations = c.dilations;
        auto net = loadNetwork (spec);
        EXPECT_EQ (Tvk::networkPreRollSteps (net->network), c.preRoll) << c.mode;
        if (c.centred)
            EXPECT_GT (Tvk::networkLookAhead (net->network), 0);
        else
            EXPECT_EQ (Tvk::networkLookAhead (net->network), 0);
    }
}
