// Cost of the acoustic-frame prediction (Func_133d38ab) per engine kind, as
// milliseconds per second of sung part: the pool thread pays it for every
// pre-computed stretch. Sequence and outer networks of production-like size.
// Not a test: run by hand (see bench/README.md).
// Arguments: [seconds of part (10)] [repetitions (7)]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lirava_core.h"
#include "tools/modelwriter/ModelFileWriter.h"
#include "tools/modelwriter/TimbreModelWriter.h"

namespace
{
namespace W = Tvk::Writer;

// Takes the writer's consistent spec for the kind and overrides only sizes and layout in the main
// network and the decoder's outer fields. Everything else keeps what the writer chose, so a new
// override here must still fit those values.
W::TimbreModelSpec largeModel (std::int32_t kind)
{
    auto spec = W::consistentTimbreModel (kind, W::Fill::random, 7);
    auto& main = spec.mainNetwork;
    main.mode = "centred";
    main.channels = 128;
    main.dilations = { 1, 2, 4, 8, 1, 2, 4, 8 };
    main.skipWidth = 128;
    main.denseWidth = 256;
    main.denseLayerCount = 2;
    spec.decoder.outerHidden = 128;
    spec.decoder.outerInner = 64;
    spec.decoder.outerBlocks = 8;
    return spec;
}

/** Syllables "k a" of 0.25 s over the whole part, between two rests. */
std::vector<TvkPhonemeSegment> part (double seconds)
{
    std::vector<TvkPhonemeSegment> segments;
    const auto add = [&] (const char* name, double start, double end) {
        // Zeroed first, because the copy below brings no terminator: a name shorter than the slot
        // is ended by the zeros left behind it.
        TvkPhonemeSegment s {};
        s.startSec = start;
        s.endSec = end;
        // A full slot holds no terminator.
        std::memcpy (s.phoneme, name, std::min (std::strlen (name), sizeof (s.phoneme)));
        s.value = -1;
        segments.push_back (s);
    };
    add ("pau", 0.0, 0.5);
    double t = 0.5;
    // The last syllable must end at least 0.5 s before the part does. For 10 s, t runs from 0.5 to
    // 9.25, giving 36 syllables and, with the rests, 74 segments; a remainder under 0.25 s
    // lengthens the closing rest.
    for (; t + 0.25 <= seconds - 0.5; t += 0.25)
    {
        add ("k", t, t + 0.05);
        add ("a", t + 0.05, t + 0.25);
    }
    add ("pau", t, seconds);
    return segments;
}
} // namespace

int main (int argc, char** argv)
{
    // Text that is no number reads as 0 and is raised to 2 s, which still leaves four syllables
    // between the rests.
    const double seconds = argc > 1 ? std::max (2.0, std::atof (argv[1])) : 10.0;
    const int repetitions = argc > 2 ? std::max (1, std::atoi (argv[2])) : 7;
    auto segments = part (seconds);
    // Points into segments without owning it, so segments must not grow or go away while the
    // sequence is in use.
    TvkSegmentSequence sequence { segments.data(), static_cast<std::int32_t> (segments.size()) };

    std::printf ("| kind | frames | best / median per call | per second of part |\n|---|---|---|---|\n");
    for (const std::int32_t kind : { 0, 1, 2 })
    {
        const auto file = W::modelFile (W::timbreModel (largeModel (kind)), W::ContainerKind::plain, 1u);
        TvkTimbreModel* model = Func_47a12a73 (file.data(), static_cast<std::int32_t> (file.size()));
        if (model == nullptr)
        {
            std::printf ("| %d | the model could not be loaded | | |\n", kind);
            continue;
        }
        TvkTimbreModelInfo info {};
        Func_34c88d60 (model, &info);
        const auto frames = Func_b2d96da8 (model, &sequence);
        std::vector<float> data (static_cast<std::size_t> (frames) * static_cast<std::size_t> (info.dim));
        std::vector<double> times;
        bool failed = false;
        // One pass more than asked for, as the first is not recorded. With at least one
        // repetition, times holds an entry whenever no call failed, so front() below is valid.
        for (int r = 0; r < repetitions + 1 && ! failed; ++r)
        {
            TvkFrameMatrix out { data.data(), frames, info.dim };
            const auto start = std::chrono::steady_clock::now();
            failed = Func_133d38ab (model, &sequence, &out) != 0;
            const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
            if (r > 0) // the first call warms caches
                times.push_back (elapsed);
        }
        // Destroyed before the failure check, so that both ways out of the iteration release the
        // model.
        Func_2c6cd280 (model);
        if (failed)
        {
            std::printf ("| %d | the prediction failed | | |\n", kind);
            continue;
        }
        std::sort (times.begin(), times.end());
        const double best = times.front(), median = times[times.size() / 2];
        std::printf ("| %d | %d | %.2f / %.2f ms | %.2f / %.2f ms |\n", kind, frames, best * 1e3, median * 1e3,
                     best * 1e3 / seconds, median * 1e3 / seconds);
    }
    return 0;
}
