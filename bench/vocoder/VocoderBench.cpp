// Real-time factor of the production-size vocoder: one 5 ms frame per call, and
// blocks of 16 frames, per tier, on one pinned core; FLOP/s against the core's
// measured FMA peak; on tier 0 also the residual units' convolutions alone. Not a
// test: run by hand (see bench/README.md).
// Arguments: [frames per repetition (2000)] [only this tier]
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/nn/kernels/KernelTable.h"
#include "core/nn/vocoder/VocoderGenerator.h"
#include "core/nn/vocoder/VocoderModel.h"
#include "tools/modelwriter/ModelFileWriter.h"
#include "tools/modelwriter/VocoderWriter.h"

double measureFmaPeakFlopsPerSecond (double seconds);

namespace
{
/** Multiply-adds of one 160-sample frame through every layer. */
double macsPerFrame (const NVGen::Model& m)
{
    double macs = 0.0;
    // Each output value sums inChannels times kernelSize products. 160 output frames from 16 to 16
    // channels with a kernel of 3 cost 160 * 16 * 16 * 3 = 122,880.
    auto conv = [&] (const NVGen::ConvLayer& l, double outFrames) {
        macs += outFrames * l.outChannels * l.inChannels * l.kernelSize;
    };
    // Steps per 5 ms frame after each upsampling stage, as a running product: factors 5, 4, 4, 2
    // give 5, 20, 80, 160.
    double rate[4];
    double r = 1;
    for (int s = 0; s < 4; ++s)
        rate[s] = (r *= m.upsampleFactors[static_cast<std::size_t> (s)]);
    conv (m.conditioningConv, 1);
    conv (m.inputConv, 160);
    // The strided layers go down from the sample rate, so they use the stage rates in reverse: 80,
    // 20 and 5 outputs per frame with the factors above. Charging by output frames already
    // accounts for the stride.
    conv (m.stridedLayers[0], rate[2]);
    conv (m.stridedLayers[1], rate[1]);
    conv (m.stridedLayers[2], rate[0]);
    for (int s = 0; s < 4; ++s)
    {
        const auto& up = m.upsampleLayers[s];
        // Upsampling is charged by input frames, which is the rate of the stage before, or 1 for
        // the first.
        const double inFrames = s == 0 ? 1 : rate[s - 1];
        // The integer division rounds the kernel down to a whole multiple of the stride: a kernel
        // of 11 with a stride of 4 counts as 8.
        macs += inFrames * up.outChannels * up.inChannels * (up.kernelSize / up.stride * up.stride);
        for (const auto& unit : m.residualUnits[s])
        {
            conv (unit.firstConv, rate[s]);
            if (unit.hasSecond)
                conv (unit.secondConv, rate[s]);
        }
    }
    macs += 160.0 * 16 * m.kernelSize;
    return macs;
}

// Both are per frame and not per call, so calls of 1 and of 16 frames compare directly.
struct Timing
{
    double bestSeconds, medianSeconds;
};

/** Seconds per frame for calls of n frames: best and median of repetitions. */
Timing timeCalls (NVGen::Generator& g, int n, int framesPerRepetition, int repetitions)
{
    // Room for 16 frames of 20 conditioning values and 160 samples, so n must not exceed 16.
    std::vector<float> f0 (16), conditioning (16 * 20), out (16 * 160);
    for (int i = 0; i < 16; ++i)
        f0[static_cast<std::size_t> (i)] = 140.0f + 5.0f * static_cast<float> (i);
    // Runs through -0.8 to 0.8 in steps of 0.1. The remainder is cast to int before the
    // subtraction, since an unsigned one would wrap below 8.
    for (std::size_t i = 0; i < conditioning.size(); ++i)
        conditioning[i] = 0.1f * static_cast<float> (static_cast<int> (i % 17) - 8);
    NVGen::FrameBlock in { n, f0.data(), conditioning.data() };

    std::vector<double> perFrame;
    for (int rep = 0; rep < repetitions; ++rep)
    {
        // 2000 frames make 125 calls of 16. Fewer frames than n still make one call.
        const int calls = std::max (1, framesPerRepetition / n);
        const auto start = std::chrono::steady_clock::now();
        for (int c = 0; c < calls; ++c)
        {
            NVGen::SampleBlock samples { 160 * n, out.data() };
            NVGen::Generator::synthesize (g, in, samples);
        }
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        // Divides by the frames really run, as the division above may have dropped some: 2010
        // frames at 16 a call run only 2000.
        perFrame.push_back (seconds / (static_cast<double> (calls) * n));
    }
    // With seven repetitions the median is the fourth fastest. At least one repetition is
    // required, because front() needs an element.
    std::sort (perFrame.begin(), perFrame.end());
    return { perFrame.front(), perFrame[perFrame.size() / 2] };
}
/** The residual units' convolutions alone, as one frame runs them (n frames a call), through
    rings of their own: what the layers' kernel gives without the rest of the frame. */
void timeResidualUnits (const NVGen::Model& m, int n, double peak)
{
    NVGen::Arena arena { 2 * NVGen::Generator::networkArenaBytes };
    NVGen::Context ctx;
    // Rings for up to 16 frames a call, the largest n main passes.
    NVGen::Generator::allocateRings (m, ctx, 16, arena);
    double flops = 0.0;
    std::int32_t rate[4];
    std::int32_t r = 1;
    for (int s = 0; s < 4; ++s)
        rate[s] = (r *= m.upsampleFactors[static_cast<std::size_t> (s)]);
    // Runs the units as a chain: the first of a stage reads the stage's output, the next ones read
    // the output of the unit before. Nothing upstream refreshes the stage outputs here, so the
    // time is that of the convolutions and not of a meaningful signal.
    auto step = [&] (bool count) {
        for (int s = 0; s < 4; ++s)
            for (int j = 0; j < 3; ++j)
            {
                const auto& unit = m.residualUnits[s][j];
                // The stage's rate times the call size: with factors 5 4 4 2 and n = 16, 80 steps
                // in the first stage and 2560 in the last.
                const std::int32_t frames = rate[s] * n;
                auto& in = j == 0 ? ctx.stageOutputs[s] : ctx.unitOutputs[s][j - 1];
                NVGen::StepExtras first;
                first.inputLeaked = true; // as with the leaked copies: no gather
                NVGen::StepExtras last;
                last.residual = &in;
                if (unit.hasSecond)
                {
                    NVGen::ConvLayer::process (unit.firstConv, ctx.firstCursors[s][j], ctx.gatherScratch, ctx.outputScratch,
                                               in, ctx.unitIntermediate[s][j], frames, first);
                    NVGen::ConvLayer::process (unit.secondConv, ctx.secondCursors[s][j], ctx.gatherScratch,
                                               ctx.outputScratch, ctx.unitIntermediate[s][j], ctx.unitOutputs[s][j], frames, last);
                }
                if (count)
                    flops += 2.0 * frames * unit.channels * unit.channels
                             * (unit.firstConv.kernelSize + (unit.hasSecond ? unit.secondConv.kernelSize : 0));
            }
    };
    // The operations are counted in one untimed pass, which also touches the rings and weights
    // before the clock starts. The count is for n frames, so the figures below divide it by n.
    step (true);
    // Both choices come to 2000 frames per repetition.
    const int calls = n == 1 ? 2000 : 125;
    double best = 1e9;
    for (int rep = 0; rep < 7; ++rep)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int c = 0; c < calls; ++c)
            step (false);
        best = std::min (best, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count() / (calls * n));
    }
    // Operations per frame over seconds per frame: 10 MFLOP in 100 us would be 100 GFLOP/s.
    std::printf ("residual units alone, %d frame%s a call: %.1f us per frame, %.1f GFLOP/s", n, n == 1 ? "" : "s",
                 best * 1e6, flops / n / best * 1e-9);
    if (peak > 0.0)
        std::printf (", %.0f %% of peak", 100.0 * flops / n / best / peak);
    std::printf ("\n");
}
} // namespace

int main (int argc, char** argv)
{
    // The thread is pinned before the peak is measured, so that the peak and the vocoder's times
    // come from the same core. If pinning fails the run goes on, and the heading says so.
    const char* coreText = std::getenv ("LIRAVA_BENCH_CORE");
    const int core = coreText != nullptr ? std::atoi (coreText) : 2;
    cpu_set_t set;
    CPU_ZERO (&set);
    CPU_SET (core, &set);
    const bool pinned = sched_setaffinity (0, sizeof set, &set) == 0;
    // At least 16, so that a repetition holds one full call of 16 frames.
    const int frames = argc > 1 ? std::max (16, std::atoi (argv[1])) : 2000;
    const int onlyTier = argc > 2 ? std::atoi (argv[2]) : -1;

    double peak = 0.0;
    // On a processor of another tier the peak stays 0, which turns the share column into "-" and
    // leaves out the peak line.
    if (Tvk::KernelTable::processorTier() == 0)
        for (int i = 0; i < 5; ++i)
            peak = std::max (peak, measureFmaPeakFlopsPerSecond (0.05));

    using namespace Tvk::Writer;
    const auto spec = realisticVocoderSpec();
    const auto bytes = modelFile (vocoderModel (spec), ContainerKind::plain, 1u);
    std::printf ("vocoder: C = %d, H = %d, K = %d, factors 5 4 4 2, %lld parameters; %s core %d; %d frames per repetition\n",
                 spec.conditioningChannels, spec.hiddenChannels, spec.kernelSize,
                 static_cast<long long> (vocoderParameterCount (spec)), pinned ? "pinned to" : "NOT pinned to", core, frames);
    if (peak > 0.0)
        std::printf ("256-bit FMA peak of one core: %.1f GFLOP/s\n", peak * 1e-9);
    std::printf ("\n| tier | call | time per frame (best / median) | real-time factor (best / median) | GFLOP/s (best) | share of peak |\n");
    std::printf ("|---|---|---|---|---|---|\n");

    for (const int tier : { 0, 1, 3 })
    {
        // Skips tiers the argument rules out and those forceTier turns down. The tier is set
        // before the model is loaded and the generator created, so both are made under the tier
        // they are timed with.
        if ((onlyTier >= 0 && tier != onlyTier) || ! Tvk::KernelTable::forceTier (tier))
            continue;
        NVGen::Model* model = NVGen::Model::loadFromMemory (bytes.data(), static_cast<std::int32_t> (bytes.size()));
        NVGen::Generator* g = NVGen::Generator::create (model);
        // A multiply-add counts as two operations, the usual measure for FLOP/s.
        const double flops = 2.0 * macsPerFrame (*model);
        timeCalls (*g, 1, 200, 1); // warm-up: caches, branch predictors, clocks
        for (const int n : { 1, 16 })
        {
            // Tier 3 gets a quarter of the frames, 500 instead of 2000, to shorten its run; the
            // results are per frame, so the rows still compare.
            const auto t = timeCalls (*g, n, tier == 3 ? frames / 4 : frames, 7);
            const double gflops = flops / t.bestSeconds * 1e-9;
            // The real-time factor is the time per frame over the frame's 5 ms: 0.5 ms gives 0.1,
            // and values below 1 are faster than real time.
            std::printf ("| %d | %d frame%s | %.3f / %.3f ms | %.3f / %.3f | %.1f | %s |\n", tier, n, n == 1 ? "" : "s",
                         t.bestSeconds * 1e3, t.medianSeconds * 1e3, t.bestSeconds / 0.005, t.medianSeconds / 0.005, gflops,
                         peak > 0.0 ? (std::to_string (static_cast<int> (100.0 * gflops * 1e9 / peak + 0.5)) + " %").c_str() : "-");
        }
        std::printf ("|   | (%.1f MFLOP per frame, latency %d samples) | | | | |\n", flops * 1e-6, model->latency);
        if (tier == 0)
        {
            std::printf ("\n");
            for (const int n : { 1, 16 })
                timeResidualUnits (*model, n, peak);
            std::printf ("\n");
        }
        // The generator goes first, as it was created from the model.
        NVGen::Generator::destroy (g);
        NVGen::Model::destroy (model);
    }
    Tvk::KernelTable::forceTier (-1);
    return 0;
}
