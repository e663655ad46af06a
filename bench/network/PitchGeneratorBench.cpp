// Per-frame cost of the real-time pitch generator step (one call per 5 ms on
// the audio thread): the rule-based sum with its vibrato, and the network
// decoder with blend, shaping and smoothing over a seeded random model.
#include <benchmark/benchmark.h>

#include <vector>

#include "lirava_core.h"
#include "tools/modelwriter/ModelFileWriter.h"
#include "tools/modelwriter/PitchModelWriter.h"

namespace
{
using namespace Tvk::Writer;

void runSteps (benchmark::State& state, const picojson::value& root)
{
    const auto bytes = modelFile (root, ContainerKind::plain, 1);
    auto* model = Func_5fd62874 (bytes.data(), static_cast<std::int32_t> (bytes.size()));
    TvkPitchModelInfo info {};
    if (model == nullptr || Func_95d13855 (model, &info) != 0)
    {
        state.SkipWithError ("pitch model did not load");
        return;
    }
    std::vector<float> frame (static_cast<std::size_t> (info.dim), 0.0f);
    TvkPitchFrameInput in { frame.data(), 0.0f, 0.0f, 0, 0.0f };
    auto* generator = Func_236a1ecf (model, &in);
    if (generator == nullptr)
    {
        state.SkipWithError ("pitch generator was refused");
        Func_68617beb (model);
        return;
    }
    // A nucleus group in progress, so the network path shapes every frame.
    frame[0] = 200.0f;
    if (info.isHeuristic == 0)
    {
        frame[10] = 1.0f;
        frame[12] = 1.0e6f;
    }
    else
    {
        frame[3] = 40.0f;
        frame[4] = 5.5f;
    }
    in.noiseAmount = 0.3f;
    TvkPitchFrameOutput out {};
    for (auto _ : state)
    {
        if (info.isHeuristic == 0)
            frame[11] += 0.005f;
        Func_2db29822 (generator, &in, &out);
        benchmark::DoNotOptimize (out);
    }
    Func_95031259 (generator);
    Func_68617beb (model);
}

void BM_PitchStepRuleBased (benchmark::State& state)
{
    runSteps (state, heuristicPitchModel ({ HeuristicSingerSpec {} }));
}

void BM_PitchStepNetwork (benchmark::State& state)
{
    auto spec = consistentPitchNetworks (Fill::random, 5, static_cast<std::int32_t> (state.range (0)));
    spec.streaming.channels = static_cast<std::int32_t> (state.range (1));
    spec.streaming.skipWidth = spec.streaming.denseWidth = static_cast<std::int32_t> (state.range (1));
    spec.streaming.dilations = { 1, 2, 4, 8 };
    fitPitchNetworks (spec);
    runSteps (state, networkPitchModel (spec));
}
} // namespace

BENCHMARK (BM_PitchStepRuleBased);
BENCHMARK (BM_PitchStepNetwork)->ArgNames ({ "features", "channels" })->Args ({ 3, 16 })->Args ({ 16, 64 });
