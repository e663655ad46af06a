// The audio block's usage-counting step: one countSoundingBlock per host block, with the voicing
// table holding 1, 8 or all 128 (voice, style) keys, for a block under the same key as the block
// before (the usual case) and for blocks that alternate between two keys, the one sought entered
// first or last. Voices are voicebank guids. Not a test.
#include <benchmark/benchmark.h>

#include "settings/analytics/AnalyticsEventContext.h"

namespace
{
using Zel::lrva::Analytics::AnalyticsEventContext;
using Zel::lrva::Analytics::VoicingTimeTable;

struct Table
{
    explicit Table (int keys)
    {
        for (int i = 0; i < keys; ++i)
            voices.add (juce::Uuid().toDashedString());
        for (const auto& voice : voices)
            context.voicingTimeMs.add (voice, 2, 0);
    }

    AnalyticsEventContext context;
    juce::StringArray voices;
};

void sameKeyAsTheBlockBefore (benchmark::State& state)
{
    Table table ((int) state.range (0));
    const auto& voice = table.voices[table.voices.size() - 1];
    for (auto _ : state)
        table.context.countSoundingBlock (voice, 2, 512, 48000.0);
    benchmark::DoNotOptimize (table.context.synthTimeMs.load());
}

void alternatingKeys (benchmark::State& state)
{
    Table table ((int) state.range (0));
    const auto& first = table.voices[0];
    const auto& last = table.voices[table.voices.size() - 1];
    bool odd = false;
    for (auto _ : state)
    {
        table.context.countSoundingBlock (odd ? first : last, 2, 512, 48000.0);
        odd = ! odd;
    }
    benchmark::DoNotOptimize (table.context.synthTimeMs.load());
}
} // namespace

BENCHMARK (sameKeyAsTheBlockBefore)->Arg (1)->Arg (8)->Arg (VoicingTimeTable::capacity);
BENCHMARK (alternatingKeys)->Arg (2)->Arg (8)->Arg (VoicingTimeTable::capacity);
BENCHMARK_MAIN();
