// Pre-computation time on the pool thread for a three-minute part: the whole
// part from nothing, and one note's pitch edited in its middle (the widened
// stretch only), through the real core with model files of realistic size:
// timing and pitch alone, and with the timbre model's acoustic frames.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/precompute/PreComputeModels.h"

namespace
{
using namespace PreComputeBench;

void BM_PreComputeWholePart (benchmark::State& state)
{
    Models models (state.range (0) != 0);
    if (const auto* problem = models.missing())
    {
        state.SkipWithError (problem);
        return;
    }
    const auto sequence = hostSequence (threeMinutePart());
    for (auto _ : state)
    {
        auto data = std::make_shared<PreComputeData>();
        buildPreComputeData (data, models.data, sequence);
        benchmark::DoNotOptimize (data->pitchFrames.data());
    }
    state.counters["frames"] = (double) (sequence.notes.back().endTime * 200.0);
}

std::uint64_t frameBitsHash (const PreComputeData& data)
{
    std::uint64_t h = 1469598103934665603ull;
    for (const auto* frames : { &data.pitchFrames, &data.timbreFrames })
        for (const float v : *frames)
        {
            std::uint32_t bits = 0;
            std::memcpy (&bits, &v, sizeof bits);
            h = (h ^ bits) * 1099511628211ull;
        }
    return h;
}

void BM_PreComputeOneNoteEdit (benchmark::State& state)
{
    Models models (state.range (0) != 0);
    if (const auto* problem = models.missing())
    {
        state.SkipWithError (problem);
        return;
    }
    const auto notes = threeMinutePart();
    auto published = std::make_shared<PreComputeData>();
    buildPreComputeData (published, models.data, hostSequence (notes));

    auto edited = notes;
    edited[edited.size() / 2 + (edited[edited.size() / 2].isRest != 0 ? 1 : 0)].pitch += 150.0f;
    const auto sequence = hostSequence (edited);
    std::shared_ptr<PreComputeData> data;
    // helper:1 as the build job runs it, with its second thread.
    HelperThread helper;
    auto* const helping = state.range (1) != 0 ? &helper : nullptr;
    for (auto _ : state)
    {
        // As the build job does: a private copy of the published data, then the stretch.
        data = std::make_shared<PreComputeData> (*published);
        buildPreComputeData (data, models.data, sequence, {}, helping);
        benchmark::DoNotOptimize (data->pitchFrames.data());
    }
    state.counters["sliceNotes"] = (double) findChangedNoteRange (edited, notes).notes.size();
    // Six digits of a hash of the edited frames' bits: a faster build must give the same frames.
    if (data != nullptr)
        state.counters["frameBits"] = (double) (frameBitsHash (*data) % 1000000u);
}
} // namespace

BENCHMARK (BM_PreComputeWholePart)->ArgName ("timbre")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_PreComputeOneNoteEdit)
    ->ArgNames ({ "timbre", "helper" })
    ->ArgsProduct ({ { 0, 1 }, { 0, 1 } })
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();

