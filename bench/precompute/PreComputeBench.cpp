// Pre-computation time on the pool thread for a three-minute part: the whole
// part from nothing, and one note's pitch edited in its middle (the widened
// stretch only), through the real core with model files of realistic size:
// timing and pitch alone, and with the timbre model's acoustic frames.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/precompute/PreComputeModels.h"
#include "engine/BackgroundRelease.h"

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
    // helper:1 with a second thread for the pitch model's tasks; helper:2 as the build job runs it, with
    // a third for the timbre frames and the copy of the published frames beside the pitch frames (on
    // one core, neither).
    HelperThread helper, beside;
    const auto helpers = state.range (1);
    for (auto _ : state)
    {
        if (helpers < 2)
        {
            // A private copy of the published data, then the stretch.
            data = std::make_shared<PreComputeData> (*published);
            buildPreComputeData (data, models.data, sequence, {}, helpers == 1 ? &helper : nullptr);
        }
        else
        {
            // The build job's data dies on the message thread once the audio thread has let go of it,
            // not on the pool thread: the previous copy is let go of on the release thread.
            BackgroundRelease::drop (std::move (data));
            data = std::make_shared<PreComputeData> (copyWithoutFrames (*published));
            buildPreComputeData (data, models.data, sequence, {}, helpersForThisMachine (helper, beside), published.get());
        }
        benchmark::DoNotOptimize (data->pitchFrames.data());
    }
    BackgroundRelease::waitUntilIdle();
    state.counters["sliceNotes"] = (double) findChangedNoteRange (edited, notes).notes.size();
    // Six digits of a hash of the edited frames' bits: a faster build must give the same frames.
    if (data != nullptr)
        state.counters["frameBits"] = (double) (frameBitsHash (*data) % 1000000u);
}
} // namespace

BENCHMARK (BM_PreComputeWholePart)->ArgName ("timbre")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_PreComputeOneNoteEdit)
    ->ArgNames ({ "timbre", "helper" })
    ->ArgsProduct ({ { 0, 1 }, { 0, 1, 2 } })
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime();

