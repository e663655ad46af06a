// Per-frame cost of one streaming network step (convStep + denseStep) and of
// one GRU step, at several model sizes, beside the same shapes in Eigen and as
// plain scalar loops. Run: build/bench/network/lirava_network_bench
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/network/BaselineLayers.h"
#include "core/nn/ModelArena.h"
#include "core/nn/Network.h"
#include "core/nn/NetworkState.h"
#include "core/nn/RecurrentBlock.h"
#include "tools/modelwriter/NetworkWriter.h"

namespace
{
using namespace Tvk::Writer;

// The input rows are made before the timed loop and then walked in a ring, so making them costs no
// measured time. Row n starts at n * width; after row 63, (63 + 1) % 64 = 0 returns to the first
// row before the buffer ends.
constexpr int frameCount = 64;

// Only sizes come from the shape. The activations and the single input group and head are fixed
// here, so changing them changes the work timed, and the Eigen and scalar networks need the same
// change to stay comparable.
Tvk::Writer::NetworkSpec specFor (const Bench::NetworkShape& s)
{
    NetworkSpec spec;
    spec.inputGroupWidths = { s.inputWidth };
    spec.inputTaps = s.inputTaps;
    spec.kernelSize = s.kernelSize;
    spec.channels = s.channels;
    spec.dilations = s.dilations;
    spec.skipWidth = s.skipWidth;
    spec.denseWidth = s.denseWidth;
    spec.denseLayerCount = s.denseLayers;
    spec.headWidths = { s.output };
    spec.convActivation = "tanh";
    spec.denseActivation = "leaky_relu";
    spec.fill = Fill::random;
    return spec;
}

// Keeps a kernel tier forced for one benchmark run. forceTier is static, so its setting lies
// outside this object and would reach the next benchmark if the destructor did not call it again.
// Check accepted before timing anything.
struct ForcedTier
{
    explicit ForcedTier (int tier) { accepted = Tvk::KernelTable::forceTier (tier); }
    ~ForcedTier() { Tvk::KernelTable::forceTier (-1); }
    bool accepted = false;
};

void liravaNetwork (benchmark::State& state, Bench::NetworkShape shape, int tier)
{
    // Declared first, so loading, state creation and all steps run under the forced tier, and it
    // is destroyed after everything that used the tier.
    ForcedTier forced (tier);
    if (! forced.accepted)
    {
        // SkipWithError marks this run as failed and lets the remaining benchmarks go on; the
        // return keeps the timed loop from being entered.
        state.SkipWithError ("tier not available on this processor");
        return;
    }
    // 512 << 20 is 536870912. The network and its stream state share this arena, which is declared
    // before both and therefore outlives them.
    Tvk::Arena arena (512ll << 20);
    Tvk::Network net;
    Tvk::Network::load (net, networkSection (specFor (shape)), arena, false);
    Tvk::NetworkState stream;
    net.createState (stream, arena);

    // baselineNetwork makes the same call with the same arguments, so both sides get equal input.
    // The cast comes first so that the product is computed in size_t.
    const auto frames = Bench::randomValues (static_cast<std::size_t> (frameCount) * shape.inputWidth, 1.0f, 17);
    std::vector<float> skip (static_cast<std::size_t> (net.skipWidth)), out (static_cast<std::size_t> (shape.output));
    int n = 0;
    for (auto _ : state)
    {
        // convStep has to run first because it fills skip, which denseStep reads. The stream is
        // kept across iterations, so these are successive frames of one stream, not independent
        // runs.
        net.convStep (stream, frames.data() + static_cast<std::size_t> (n) * shape.inputWidth, nullptr, skip.data(), 0.0f, 0, -1);
        net.denseStep (stream, skip.data(), 0, out.data());
        benchmark::DoNotOptimize (out.data());
        n = (n + 1) % frameCount;
    }
}

void baselineNetwork (benchmark::State& state, Bench::NetworkShape shape, bool eigen)
{
    // Both makers are used through one step call, which covers what convStep and denseStep do
    // together above. Construction stays outside the timed loop.
    auto net = eigen ? Bench::makeEigenNetwork (shape) : Bench::makeScalarNetwork (shape);
    const auto frames = Bench::randomValues (static_cast<std::size_t> (frameCount) * shape.inputWidth, 1.0f, 17);
    std::vector<float> out (static_cast<std::size_t> (shape.output));
    int n = 0;
    for (auto _ : state)
    {
        net->step (frames.data() + static_cast<std::size_t> (n) * shape.inputWidth, out.data());
        benchmark::DoNotOptimize (out.data());
        n = (n + 1) % frameCount;
    }
}

void liravaGru (benchmark::State& state, Bench::GruShape shape, int tier)
{
    ForcedTier forced (tier);
    if (! forced.accepted)
    {
        state.SkipWithError ("tier not available on this processor");
        return;
    }
    RecurrentSpec spec { shape.inputs, shape.hidden, 8, Encoding::f32, Fill::random, 3 };
    Tvk::RecurrentBlock block (1 << 20);
    // Loading comes before gates is sized below, since cellScratch is asked of the loaded cell.
    Tvk::RecurrentBlock::load (block, recurrentHeader (spec), recurrentSection (spec));
    const auto rows = Bench::randomValues (static_cast<std::size_t> (frameCount) * shape.inputs, 1.0f, 19);
    // Aligned as the block's own run gives them.
    Tvk::AlignedFloats h (static_cast<std::size_t> (shape.hidden), 0.0f), gates (block.gru.cellScratch());
    int n = 0;
    for (auto _ : state)
    {
        // h is never reset: it starts at zero and each step continues from what the previous one
        // left. gates is scratch, allocated once so that no allocation is timed.
        block.gru.cell (rows.data() + static_cast<std::size_t> (n) * shape.inputs, h.data(), 0, 0, gates.data());
        benchmark::DoNotOptimize (h.data());
        n = (n + 1) % frameCount;
    }
}

void baselineGru (benchmark::State& state, Bench::GruShape shape, bool eigen)
{
    auto cell = eigen ? Bench::makeEigenGru (shape) : Bench::makeScalarGru (shape);
    const auto rows = Bench::randomValues (static_cast<std::size_t> (frameCount) * shape.inputs, 1.0f, 19);
    std::vector<float> h (static_cast<std::size_t> (shape.hidden), 0.0f);
    int n = 0;
    for (auto _ : state)
    {
        cell->step (rows.data() + static_cast<std::size_t> (n) * shape.inputs, h.data());
        benchmark::DoNotOptimize (h.data());
        n = (n + 1) % frameCount;
    }
}

// The initialiser runs before main, so these benchmarks are registered when BENCHMARK_MAIN looks
// for them; the bool exists only for that effect. Each shape gets five entries: three tiers, Eigen
// and scalar.
const bool registered = [] {
    for (const auto& shape : Bench::networkShapes())
    {
        const std::string base = std::string ("NetworkStep/") + shape.name + "/";
        // Tiers are registered without asking the processor; an unavailable one reports its error
        // when run. The library keeps its own copies of the name and shape, so the temporary
        // string and the loop variable may go.
        for (const int tier : { 0, 1, 3 })
            benchmark::RegisterBenchmark ((base + "lirava_tier" + std::to_string (tier)).c_str(), liravaNetwork, shape, tier);
        benchmark::RegisterBenchmark ((base + "eigen").c_str(), baselineNetwork, shape, true);
        benchmark::RegisterBenchmark ((base + "scalar").c_str(), baselineNetwork, shape, false);
    }
    for (const auto& shape : Bench::gruShapes())
    {
        const std::string base = std::string ("GruStep/") + shape.name + "/";
        for (const int tier : { 0, 1, 3 })
            benchmark::RegisterBenchmark ((base + "lirava_tier" + std::to_string (tier)).c_str(), liravaGru, shape, tier);
        benchmark::RegisterBenchmark ((base + "eigen").c_str(), baselineGru, shape, true);
        benchmark::RegisterBenchmark ((base + "scalar").c_str(), baselineGru, shape, false);
    }
    return true;
}();
} // namespace

BENCHMARK_MAIN();
