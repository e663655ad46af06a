// The engine's whole audio path per host block at 48000 Hz: frame supplier (one pitch step and one
// render call per 5 ms frame), pull resampler, voice effect chain, crossfade, output gain and gate,
// on one core. The synthesis core is the singing scripted core (a sine per frame), so the figures are
// the engine's own cost around the core, not a real voice's. Not a test.
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "engine/EngineParameterIds.h"
#include "engine/SynthRTEngine.h"
#include "tools/testsupport/ScriptedFrontend.h"
#include "tools/testsupport/SingingResource.h"

namespace
{
using Engine = Zel::SynthRTEngine;

/** A one-minute part: a scale, one note per half second. */
std::shared_ptr<const Zel::SynthRT::RenderResource> makePart (const LiravaTest::SingingCore& core)
{
    return LiravaTest::makeSingingPart (core, 12000, [] (int f) { return (float) ((f / 100) % 12 * 100 - 600); });
}

struct Figures { double microsecondsPerBlock, realTimeFactor; };

/** Best of three: seconds of work for one second of audio through step (called per block of n). */
template <typename Step>
double secondsPerSecond (int rate, int block, double seconds, Step&& step)
{
    const int blocks = (int) (seconds * rate / block);
    double best = 1e9;
    for (int r = 0; r < 3; ++r)
    {
        const auto t0 = std::chrono::steady_clock::now();
        for (int b = 0; b < blocks; ++b)
            step();
        best = std::min (best, std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count());
    }
    return best / ((double) blocks * block / rate);
}

Figures measure (Engine& engine, int rate, int block, double seconds)
{
    juce::AudioBuffer<float> buffer (2, block);
    const int blocks = (int) (seconds * rate / block);
    double best = 1e9;
    for (int r = 0; r < 3; ++r)
    {
        double position = 0.0;
        const auto t0 = std::chrono::steady_clock::now();
        for (int b = 0; b < blocks; ++b)
        {
            engine.adoptNewRenderResource();
            engine.positionSeconds = position;
            engine.isPlaying = true;
            engine.audioPath.selectSingerStyle();
            engine.audioPath.processBlock (buffer.getWritePointer (0), buffer.getWritePointer (1), block);
            position += (double) block / rate;
        }
        best = std::min (best, std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count());
    }
    const double audio = (double) blocks * block / rate;
    return { best / blocks * 1e6, audio / best };
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    LiravaTest::SingingCore core;
    core.timbreDim = 64;
    LiravaTest::ScriptedFrontend frontend;
    const int rate = 48000;

    std::printf ("## Audio path per host block at %d Hz (one core, scripted core)\n\n", rate);
    std::printf ("| block | us per block | real-time factor |\n|---|---|---|\n");
    for (const int block : { 32, 64, 128, 256, 512, 1024, 2048 })
    {
        Engine engine (frontend, core);
        {
            const std::lock_guard<std::recursive_timed_mutex> guard (engine.getLock());
            engine.prepareAudio (rate, block);
        }
        engine.getHandOver().offerResource (makePart (core));
        const auto f = measure (engine, rate, block, 20.0);
        std::printf ("| %d | %.1f | %.0f |\n", block, f.microsecondsPerBlock, f.realTimeFactor);
        std::fflush (stdout);
    }

    // Idle, at rest: a part loaded, the transport stopped and the core rendering silence, after the
    // stages have come to rest; with the shortcut and with the full path over the same zeros.
    std::printf ("\n| idle, at rest (transport stopped, nothing sung) | block | us per block | share of a core %% |\n|---|---|---|---|\n");
    for (const int block : { 128, 512 })
        for (const bool shortcut : { true, false })
        {
            LiravaTest::SingingCore quiet;
            quiet.timbreDim = 64;
            quiet.script.amplitude = 0.0f;
            Engine engine (frontend, quiet);
            {
                const std::lock_guard<std::recursive_timed_mutex> guard (engine.getLock());
                engine.prepareAudio (rate, block);
            }
            engine.audioPath.setSilenceShortcut (shortcut);
            engine.getHandOver().offerResource (makePart (quiet));
            juce::AudioBuffer<float> buffer (2, block);
            const auto step = [&] {
                engine.adoptNewRenderResource();
                engine.isPlaying = false;
                engine.audioPath.selectSingerStyle();
                engine.audioPath.processBlock (buffer.getWritePointer (0), buffer.getWritePointer (1), block);
            };
            for (int b = 0; b < rate / block * 2; ++b) // two seconds to come to rest
                step();
            const double share = secondsPerSecond (rate, block, 20.0, step);
            std::printf ("| %s | %d | %.2f | %.3f |\n", shortcut ? "shortcut" : "full path", block,
                         share * block / rate * 1e6, share * 100.0);
            std::fflush (stdout);
        }

    // Where one second of audio goes, at 512-sample blocks.
    {
        const int block = 512;
        Engine engine (frontend, core);
        {
            const std::lock_guard<std::recursive_timed_mutex> guard (engine.getLock());
            engine.prepareAudio (rate, block);
        }
        engine.getHandOver().offerResource (makePart (core));
        engine.adoptNewRenderResource();
        engine.isPlaying = true;
        std::vector<float> a ((size_t) block), b ((size_t) block);
        const double supplier = secondsPerSecond (32000, 341, 10.0, [&] { engine.frameSupplier.supply (341, a.data()); });
        const double pulled = secondsPerSecond (rate, block, 10.0, [&] { engine.resampler.pull (a.data(), block); });
        const double chain = secondsPerSecond (rate, block, 10.0, [&] { engine.voiceEffectChain->process (a.data(), b.data(), block); });
        std::printf ("\nShare of one second of audio (512-sample blocks): supplier with the scripted core %.2f ms, "
                     "resampler pull including the supplier %.2f ms, voice effect chain %.2f ms.\n",
                     supplier * 1e3, pulled * 1e3, chain * 1e3);
    }
    return 0;
}
