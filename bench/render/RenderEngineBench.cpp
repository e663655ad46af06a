// Cost of one rendered frame (Func_92864e29) per engine kind, with networks of
// production-like size and the production-size vocoder, as a share of the
// 5 ms frame on one core. Not a test: run by hand (see bench/README.md).
// Arguments: [frames per repetition (400)] [repetitions (7)]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/core/RenderEngineFixtures.h"

namespace
{
using namespace RenderFixtures;

// Writes the model to memory and loads it from there, so the benchmark needs no model file. A
// failed load comes back as an empty pointer, which main checks before building the kinds.
RenderFixtures::VocoderPtr realisticVocoder()
{
    const auto spec = Tvk::Writer::realisticVocoderSpec();
    const auto bytes = Tvk::Writer::modelFile (Tvk::Writer::vocoderModel (spec), Tvk::Writer::ContainerKind::plain, 1u);
    return RenderFixtures::VocoderPtr (Func_0ecc5890 (bytes.data(), static_cast<std::int32_t> (bytes.size())));
}

// Drives one engine through all repetitions and prints one table row. The engine is freed on
// return; the model and vocoder stay the caller's and must outlive the call.
void report (const char* name, const Tvk::TimbreModel& model, Tvk_VocoderHandle* vocoder, int frames, int repetitions)
{
    const int width = frameWidth (model);
    std::vector<std::vector<float>> inputs;
    // The 64 input frames are made before the clock starts and then reused in turn. Frames 0, 16,
    // 32 and 48 get 0.0f as their last argument, the others 1.0f.
    for (int t = 0; t < 64; ++t)
        inputs.push_back (voicedFrame (width, t, t % 16 == 0 ? 0.0f : 1.0f));
    const auto warm = input (inputs[0]);
    // The engine takes the address of a handle, so a null vocoder is passed as a valid slot
    // holding null.
    Tvk_VocoderHandle* const slot = vocoder;
    EnginePtr engine (Func_6b47c126 (&model, &slot, &warm));
    if (engine == nullptr)
    {
        std::printf ("%s: the engine could not be created\n", name);
        return;
    }
    std::vector<float> out (512);
    std::vector<double> perFrame;
    // The same engine serves every repetition, while t starts again at 0: with 400 frames the
    // inputs go round six times, stop after index 15 and jump back to 0.
    for (int r = 0; r < repetitions + 1; ++r)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int t = 0; t < frames; ++t)
        {
            // Filling the record is inside the timed span, so its cost counts towards the frame.
            auto in = input (inputs[static_cast<std::size_t> (t % 64)], 300.0f);
            in.air = 0.3f;
            in.formant = 0.1f;
            Func_92864e29 (engine.get(), &in, out.data());
        }
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        if (r > 0) // the first repetition warms caches
            perFrame.push_back (seconds / frames);
    }
    std::sort (perFrame.begin(), perFrame.end());
    const double best = perFrame.front(), median = perFrame[perFrame.size() / 2];
    // The share is taken of 0.005 s: a best of 0.0015 s prints as 1.500 ms and 30.0 %.
    std::printf ("| %s | %.3f / %.3f ms | %.1f %% / %.1f %% |\n", name, best * 1e3, median * 1e3, best / 0.005 * 100.0,
                 median / 0.005 * 100.0);
}
} // namespace

int main (int argc, char** argv)
{
    // Both arguments are raised to at least 1, which keeps the division by frames and the front()
    // in report valid.
    const int frames = argc > 1 ? std::max (1, std::atoi (argv[1])) : 400;
    const int repetitions = argc > 2 ? std::max (1, std::atoi (argv[2])) : 7;
    // Loaded once and lent to the engines of kinds 1 and 2; kind 0 runs with null.
    auto vocoder = realisticVocoder();
    if (vocoder == nullptr)
    {
        std::printf ("the vocoder could not be loaded\n");
        return 1;
    }

    KindOneShape one;
    one.features = 80;
    one.envelope = 60;
    one.aperiodicity = 5;
    one.firstStageChannels = 128;
    one.firstStageOutputs = 128;
    one.firstStageDilations = { 1, 2, 4, 8 };
    one.secondStageChannels = 256;
    one.secondStageDilations = { 1, 2, 4, 8, 16 };
    one.denseWidth = 256;
    const auto kindOne = kindOneModel (one);

    KindTwoShape two;
    two.features = 64;
    two.flowWidth = 64;
    two.flowChannels = 64;
    two.stackCount = 4;
    two.blocksPerStack = 4;
    two.dilatedChannels = 128;
    two.blockChannels = 128;
    two.firstBlocks = 8;
    two.secondBlocks = 10;
    two.envelope = 32;
    two.aperiodicity = 4;
    two.weights = 5;
    const auto kindTwo = kindTwoModel (two);

    KindZeroShape zero;
    zero.random = true;
    zero.channels = 128;
    zero.dilations = { 1, 2, 4, 8 };
    zero.denseWidth = 256;
    zero.denseLayers = 2;
    const auto kindZero = kindZeroModel (zero);

    std::printf ("frames per repetition %d, repetitions %d\n\n", frames, repetitions);
    std::printf ("| kind | time per frame (best / median) | share of the 5 ms frame (best / median) |\n|---|---|---|\n");
    report ("0 (spectral synthesizer)", *kindZero, nullptr, frames, repetitions);
    report ("1 (stage networks + vocoder)", *kindOne, vocoder.get(), frames, repetitions);
    report ("2 (decoder networks + vocoder)", *kindTwo, vocoder.get(), frames, repetitions);
    return 0;
}
