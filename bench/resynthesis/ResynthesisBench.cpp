// Cost of the resynthesis engine's block step (Func_e8258087, 160 samples) for
// the vocoder and the spectral kinds, and of the f0 tracker alone, as a share
// of the 5 ms block on one core. Not a test: run by hand (see bench/README.md).
// Arguments: [blocks per repetition (400)] [repetitions (7)]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "core/render/F0Tracker.h"
#include "tests/core/ResynthesisFixtures.h"

namespace
{
using namespace ResynthesisFixtures;

/** Best and median seconds per call of step over repetitions (the first one warms caches). */
void report (const char* name, int calls, int repetitions, const std::function<void (int)>& step)
{
    std::vector<double> perCall;
    for (int r = 0; r < repetitions + 1; ++r)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int t = 0; t < calls; ++t)
            step (t);
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        if (r > 0)
            perCall.push_back (seconds / calls);
    }
    std::sort (perCall.begin(), perCall.end());
    const double best = perCall.front(), median = perCall[perCall.size() / 2];
    std::printf ("| %s | %.3f / %.3f ms | %.1f %% / %.1f %% |\n", name, best * 1e3, median * 1e3, best / 0.005 * 100.0,
                 median / 0.005 * 100.0);
}

void engine (const char* name, const Tvk::TimbreModel& model, Tvk_VocoderHandle* vocoder, int blocks, int repetitions)
{
    const auto p = params (vocoder);
    ResynthesisPtr e (Func_b3549a42 (&model, &p));
    if (e == nullptr)
    {
        std::printf ("%s: the engine could not be created\n", name);
        return;
    }
    auto control = controlRecord();
    TvkResynthesisOutput out {};
    report (name, blocks, repetitions, [&] (int t) {
        for (int i = 0; i < 160; ++i)
            control.input[i] = static_cast<float> (0.5 * std::sin (2.0 * 3.14159265358979323846 * 180.0 * (t * 160 + i) / 32000.0));
        Func_e8258087 (e.get(), &control, &out);
    });
}
} // namespace

int main (int argc, char** argv)
{
    const int blocks = argc > 1 ? std::max (1, std::atoi (argv[1])) : 400;
    const int repetitions = argc > 2 ? std::max (1, std::atoi (argv[2])) : 7;
    std::printf ("| block of 160 samples | best / median | share of 5 ms |\n|---|---|---|\n");

    Tvk::F0TrackerParams tp {};
    Tvk::F0Tracker::defaultParams (tp, 32000.0);
    tp.shortDcWindow = 1;
    tp.narrowBands = 1;
    auto* tracker = Tvk::F0Tracker::create (tp);
    double f0 = 0.0;
    report ("f0 tracker alone", blocks, repetitions, [&] (int t) {
        for (int i = 0; i < 160; ++i)
            tracker->process (static_cast<std::int32_t> (16000.0 * std::sin (0.035 * (t * 160 + i))), &f0);
    });
    Tvk::F0Tracker::destroy (tracker);

    auto vocoder = makeVocoder();
    engine ("vocoder kind (small fixture)", *resynthesisModel(), vocoder.get(), blocks, repetitions);
    engine ("spectral kind (small fixture)", *spectralResynthesisModel(), nullptr, blocks, repetitions);
    return 0;
}
