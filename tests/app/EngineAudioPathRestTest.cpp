// A block with nothing sung and every stage at rest skips the resampler's filters, the effect chain and
// the mix: the same runs of blocks through a path with the shortcut and one without must give the same
// bits, and the shortcut must actually be taken.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/SynthRTEngine.h"
#include "tools/testsupport/RealtimeGuard.h"
#include "tools/testsupport/ScriptedFrontend.h"
#include "tools/testsupport/SingingResource.h"

namespace
{
using Parameter = Zel::EngineAudioPath::Parameter;

std::uint32_t bitsOf (float x)
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof (b));
    return b;
}

/** One engine on the singing scripted core with a part of frames; the core sings a sine whose
    amplitude the run sets (0: the core renders exact zeros, nothing is sung). */
struct Path
{
    Path (double rate, int maximumBlock, bool shortcut)
    {
        {
            const std::lock_guard<std::recursive_timed_mutex> guard (engine.getLock());
            engine.prepareAudio (rate, maximumBlock);
        }
        engine.audioPath.setSilenceShortcut (shortcut);
        EXPECT_TRUE (engine.getHandOver().offerResource (LiravaTest::makeSingingPart (core, 40000, [] (int) { return 0.0f; })));
        core.script.amplitude = 0.0f;
    }

    void block (float* a, float* b, int n)
    {
        engine.adoptNewRenderResource();
        engine.audioPath.selectSingerStyle();
        engine.audioPath.processBlock (a, b, n);
        if (engine.isPlaying)
            engine.positionSeconds += (double) n / engine.hostSampleRate;
    }

    LiravaTest::SingingCore core;
    LiravaTest::ScriptedFrontend frontend;
    Zel::SynthRTEngine engine { frontend, core };
};

/** What a run sets at the start of each block, from the time of that block. */
struct Settings
{
    float amplitude = 0.0f;
    bool playing = false;
    float presence = 10.0f, outGain = 0.0f, keepVoicing = 1.0f;
};

using Script = std::function<Settings (double seconds)>;

/** The blocks that took the shortcut, by start time. */
struct RunResult
{
    std::vector<double> restTimes;
    std::uint64_t blocksAtRestWithout = 0;

    int restsIn (double from, double to) const
    {
        return (int) std::count_if (restTimes.begin(), restTimes.end(), [&] (double t) { return t >= from && t < to; });
    }
};

using BlockSizes = std::function<int (std::uint64_t block)>;

/** Runs script through both paths, failing on the first sample whose bits differ. */
RunResult runBoth (double rate, const BlockSizes& blockSize, double seconds, const Script& script, const std::string& what)
{
    Path with (rate, 512, true), without (rate, 512, false);
    std::vector<float> a (512), b (512), c (512), d (512);
    RunResult r;
    double t = 0.0;
    for (std::uint64_t k = 0; t < seconds; ++k)
    {
        const int n = blockSize (k);
        const auto s = script (t);
        for (auto* p : { &with, &without })
        {
            p->core.script.amplitude = s.amplitude;
            if (s.playing && ! p->engine.isPlaying)
                p->engine.positionSeconds = 1.0;
            p->engine.isPlaying = s.playing;
            p->frontend.set (Parameter::presence, s.presence);
            p->frontend.set (Parameter::outGain, s.outGain);
            p->frontend.set (Parameter::keepVoicing, s.keepVoicing);
        }
        const auto before = with.engine.audioPath.getBlocksAtRest();
        const auto counts = LiravaTest::countRealtimeViolations ([&] { with.block (a.data(), b.data(), n); });
        if (! counts.isClean())
        {
            ADD_FAILURE() << what << ": " << counts;
            break;
        }
        without.block (c.data(), d.data(), n);
        if (with.engine.audioPath.getBlocksAtRest() > before)
            r.restTimes.push_back (t);

        for (int i = 0; i < n; ++i)
            if (bitsOf (a[(size_t) i]) != bitsOf (c[(size_t) i]) || bitsOf (b[(size_t) i]) != bitsOf (d[(size_t) i]))
            {
                ADD_FAILURE() << what << ": sample " << i << " of block " << k << " at " << t << " s is "
                              << a[(size_t) i] << " with the shortcut, " << c[(size_t) i] << " without";
                return r;
            }
        t += (double) n / rate;
    }
    r.blocksAtRestWithout = without.engine.audioPath.getBlocksAtRest();
    return r;
}

/** A run of blocks, and the spans in which the stages must have come to rest. */
struct Run
{
    const char* name;
    double seconds;
    Script script;
    std::vector<std::pair<double, double>> restWithin;
};

Settings silence() { return {}; }
Settings note (float amplitude, bool playing) { Settings s; s.amplitude = amplitude; s.playing = playing; return s; }

const std::vector<Run>& runs()
{
    static const std::vector<Run> table {
        { "silence from the start", 1.2, [] (double) { return silence(); }, { { 0.9, 1.2 } } },
        { "silence, the transport starts, then a note", 1.3,
          [] (double t) { return t < 1.0 ? silence() : note (t < 1.02 ? 0.0f : 0.002f, true); }, { { 0.9, 1.0 } } },
        { "a note, its tail ringing out to rest, more silence, another note", 1.5,
          [] (double t) { return note (t < 0.2 || (t >= 1.2 && t < 1.4) ? 0.002f : 0.0f, true); }, { { 0.3, 1.2 } } },
        { "presence, gain and KeepVoicing changed in silence, then a note", 2.6,
          [] (double t) {
              auto s = t >= 2.4 ? note (0.002f, false) : silence();
              if (t >= 1.0)
              {
                  s.presence = 80.0f;
                  s.outGain = t < 1.3 ? -12.0f : 6.0f;
                  s.keepVoicing = 0.0f;
              }
              return s;
          },
          { { 0.9, 1.0 }, { 2.2, 2.4 } } },
    };
    return table;
}
} // namespace

TEST (EngineAudioPathRest, TheShortcutGivesTheFullPathsBitsAndIsTakenAtRest)
{
    struct Sizes { const char* name; BlockSizes size; };
    const Sizes sizes[] = {
        { "1", [] (std::uint64_t) { return 1; } },
        { "31", [] (std::uint64_t) { return 31; } },
        { "512", [] (std::uint64_t) { return 512; } },
        { "varying", [] (std::uint64_t k) { return (int) ((k * 7919u + 13u) % 512u) + 1; } },
    };
    for (const double rate : { 32000.0, 44100.0, 48000.0, 96000.0 })
        for (const auto& size : sizes)
            for (const auto& run : runs())
            {
                const auto what = std::string (run.name) + ", " + std::to_string ((int) rate) + " Hz, blocks of " + size.name;
                const auto r = runBoth (rate, size.size, run.seconds, run.script, what);
                for (const auto& [from, to] : run.restWithin)
                    EXPECT_GT (r.restsIn (from, to), 0) << what << ": no block at rest between " << from << " and " << to << " s";
                EXPECT_EQ (r.blocksAtRestWithout, 0u) << what;
            }
}

TEST (EngineAudioPathRest, ALoudNotesTailComesToRestAndTheNextNoteIsTheSame)
{
    // The compressors' gain reduction falls for some 15 s before it stops changing (it ends where the
    // next step would be below the smallest normal float); the note after that must match too.
    const Script script = [] (double t) { return note (t < 0.3 || t >= 18.0 ? 0.5f : 0.0f, true); };
    const auto r = runBoth (48000.0, [] (std::uint64_t k) { return (int) ((k * 7919u + 13u) % 512u) + 1; }, 18.3, script,
                            "a loud note");
    EXPECT_GT (r.restsIn (17.0, 18.0), 0);
    EXPECT_EQ (r.restsIn (0.3, 1.0), 0) << "the gain reduction still falls";
}
