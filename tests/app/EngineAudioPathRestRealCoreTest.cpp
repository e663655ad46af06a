// A voice of each rendering-engine kind on the real core through the engine's audio path: where
// nothing sounds over the frames ahead (the transport stopped, a rest between notes, past the part's
// end) the supplier skips the core's calls. A path that skips and one that runs every call must give
// the same bits over notes, rests, stops and restarts, at several rates and block sizes, and the skip
// must be taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/ModelDataLoader.h"
#include "engine/PreCompute.h"
#include "engine/SynthRTEngine.h"
#include "plugin/VoicebankLoadingClientImpl.h"
#include "tests/app/KindVoicebank.h"
#include "tests/app/EngineTestSupport.h"
#include "tests/app/VoiceBankTestSupport.h"
#include "tools/testsupport/RealtimeGuard.h"
#include "tools/testsupport/ScriptedFrontend.h"
#include "tools/voicebankwriter/DemoVoiceBank.h"
#include "tools/voicebankwriter/VdefWriter.h"

namespace
{
namespace RestOnTheRealCore
{
using namespace LiravaTest;
using Zel::VoiceBank::Writer::DemoVoiceBank;

std::uint32_t bitsOf (float x)
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof (b));
    return b;
}

TvkNote sungNote (double begin, double end, float cents, std::vector<const char*> phonemes)
{
    auto note = makeNote (begin, end, cents);
    note.phonemeCount = 0;
    for (const auto* p : phonemes)
        std::strncpy (note.phonemes[note.phonemeCount++], p, 8);
    return note;
}

/** A kind's voicebank scanned once, its part pre-computed once; each path loads models of its own,
    since the core's engine and generator carry their state from frame to frame. */
struct DemoVoice
{
    explicit DemoVoice (int engineType) : kind (engineType)
    {
        KindVoicebank::write (kind, folders.voicebanks);
        service.getClients().add (&client);
        service.getProcessor().setProgressWindowShown (false);
        EXPECT_TRUE (scanAndWait (service, client));
        service.selectSingerStyle (KindVoicebank::guid (kind), KindVoicebank::styleGuid (kind));
        const auto loads = client.loads();
        EXPECT_FALSE (loads.empty());
        if (! loads.empty())
            selection = Zel::lrva::SynthRTEngineRequestSink::toEngineSelection (
                Zel::lrva::VoicebankLoadingClientImpl::makeSelection (loads.back()));

        // A rest, two notes, a long rest, a note and a closing rest; the writer's voices know "k" and "a" only.
        const bool demo = kind == 0;
        const std::vector<TvkNote> notes { makeNote (0.0, 0.5, 0.0f, true),
                                           sungNote (0.5, 1.0, -900.0f, demo ? std::vector<const char*> { "d", "ow" } : std::vector<const char*> { "k", "a" }),
                                           sungNote (1.0, 1.5, -700.0f, demo ? std::vector<const char*> { "r", "ey" } : std::vector<const char*> { "a" }),
                                           makeNote (1.5, 2.6, 0.0f, true),
                                           sungNote (2.6, 3.1, -400.0f, demo ? std::vector<const char*> { "l", "aa" } : std::vector<const char*> { "k", "a" }),
                                           makeNote (3.1, 3.6, 0.0f, true) };
        const auto model = load();
        EXPECT_NE (model, nullptr);
        if (model == nullptr)
            return;
        pre = std::make_shared<Zel::SynthRT::Resource::PreComputeData>();
        EXPECT_EQ (Zel::SynthRT::Resource::buildPreComputeData (pre, *model, hostSequence (notes)), juce::String());
    }

    ~DemoVoice() { service.getClients().removeAllInstancesOf (&client); }

    std::shared_ptr<Zel::SynthRT::Resource::ModelData> load() const
    {
        return std::shared_ptr<Zel::SynthRT::Resource::ModelData> (Zel::SynthRT::Resource::loadModelData (selection));
    }

    std::shared_ptr<Zel::SynthRT::RenderResource> resource() const
    {
        auto r = std::make_shared<Zel::SynthRT::RenderResource>();
        r->isPlaceholder = false;
        r->modelData = load();
        r->preComputeData = pre;
        return r;
    }

    int kind = 0;
    ScopedAppFolders folders;
    RecordingClient client;
    LoadingService service { Zel::VoiceBank::Writer::VdefWriter (DemoVoiceBank::keyPair()).readerKeys() };
    Zel::SynthRT::VoicebankSelection selection;
    std::shared_ptr<Zel::SynthRT::Resource::PreComputeData> pre;
};

/** The voice of a kind, made once while it is asked for; one at a time, since each sets the app's folders. */
const DemoVoice& voiceOfKind (int kind)
{
    static std::unique_ptr<DemoVoice> voice;
    if (voice == nullptr || voice->kind != kind)
    {
        voice.reset();
        voice = std::make_unique<DemoVoice> (kind);
    }
    return *voice;
}

constexpr int engineKinds[] = { 0, 1, 2 };

struct Path
{
    Path (const DemoVoice& voice, double rate, bool shortcut)
    {
        {
            const std::lock_guard<std::recursive_timed_mutex> guard (engine.getLock());
            engine.prepareAudio (rate, 512);
        }
        engine.audioPath.setSilenceShortcut (shortcut);
        const auto r = voice.resource();
        EXPECT_NE (r->modelData, nullptr);
        EXPECT_TRUE (engine.getHandOver().offerResource (r));
    }

    void block (float* a, float* b, int n)
    {
        engine.adoptNewRenderResource();
        engine.audioPath.selectSingerStyle();
        engine.audioPath.processBlock (a, b, n);
        if (engine.isPlaying)
            engine.positionSeconds += (double) n / engine.hostSampleRate;
    }

    ScriptedFrontend frontend;
    Zel::SynthRTEngine engine { frontend, Zel::SynthRT::Resource::getSynthesisCore() };
};

/** The transport at a block's start time: playing or not, and where a start plays from. */
struct Transport
{
    bool playing = false;
    double playFrom = 0.0;
};
using Script = std::function<Transport (double seconds)>;
using BlockSizes = std::function<int (std::uint64_t block)>;

struct Span
{
    double from, to;
};

struct Run
{
    const char* name;
    double seconds;
    Script script;
    std::vector<Span> skipWithin; ///< spans of run time in which frames must be skipped
    std::vector<Span> sungWithin; ///< spans in which the voice must be heard
    bool keepVoicing = false;     ///< a stopped voice goes on sounding
    std::vector<Span> runWithin {}; ///< spans in which no frame may be skipped
};

Transport playing (double from) { return { true, from }; }
Transport stopped() { return {}; }

const std::vector<Run>& runs()
{
    static const std::vector<Run> table {
        { "the whole part from the start", 3.9, [] (double) { return playing (0.0); },
          { { 1.8, 2.3 }, { 3.4, 3.9 } }, { { 0.6, 1.4 }, { 2.7, 3.0 } } },
        { "stopped, started before a note, stopped mid-note, started again from a rest", 3.6,
          [] (double t) {
              if (t < 0.6)
                  return stopped();
              if (t < 1.5)
                  return playing (0.2); // to 1.1 s of the part: inside the second note
              if (t < 2.4)
                  return stopped();
              return playing (1.9); // the long rest, then the last note
          },
          { { 0.3, 0.6 }, { 1.9, 2.4 }, { 2.45, 2.8 } }, { { 1.0, 1.5 }, { 3.0, 3.3 } } },
        // KeepVoicing: the stopped voice is heard at the Output gain, so it never rests while stopped.
        { "KeepVoicing on: stopped, a note, stopped again", 2.6,
          [] (double t) { return t < 0.5 || t >= 1.3 ? stopped() : playing (0.45); },
          {}, { { 0.3, 0.5 }, { 0.6, 1.3 }, { 1.6, 2.6 } }, true, { { 0.0, 0.5 }, { 1.3, 2.6 } } },
        { "a relocation from a note into a rest and back", 2.4,
          [] (double t) { return playing (t < 0.8 ? 0.45 : (t < 1.5 ? 1.7 : 2.5)); },
          { { 0.9, 1.5 } }, { { 0.3, 0.8 }, { 1.7, 2.3 } } },
    };
    return table;
}

struct RunResult
{
    std::vector<std::pair<double, std::uint64_t>> skippedAt; ///< block start time, frames it skipped
    std::vector<std::pair<double, double>> levelAt;           ///< block start time, peak of the block
    std::uint64_t skippedWithout = 0;

    std::uint64_t skippedIn (const Span& s) const
    {
        std::uint64_t n = 0;
        for (const auto& [t, k] : skippedAt)
            n += t >= s.from && t < s.to ? k : 0;
        return n;
    }
    double peakIn (const Span& s) const
    {
        double p = 0.0;
        for (const auto& [t, v] : levelAt)
            p = t >= s.from && t < s.to ? std::max (p, v) : p;
        return p;
    }
};

RunResult runBoth (const DemoVoice& voice, double rate, const BlockSizes& blockSize, const Run& run, const std::string& what)
{
    Path with (voice, rate, true), without (voice, rate, false);
    for (auto* p : { &with, &without })
        p->frontend.set (Zel::EngineAudioPath::Parameter::keepVoicing, run.keepVoicing ? 1.0f : 0.0f);
    std::vector<float> a (512), b (512), c (512), d (512);
    RunResult r;
    double t = 0.0;
    Transport last;
    for (std::uint64_t k = 0; t < run.seconds; ++k)
    {
        const int n = blockSize (k);
        const auto s = run.script (t);
        // A start, or a jump to another place: the transport plays on from there.
        const bool start = s.playing && (! last.playing || last.playFrom != s.playFrom);
        last = s;
        for (auto* p : { &with, &without })
        {
            if (start)
                p->engine.positionSeconds = s.playFrom;
            p->engine.isPlaying = s.playing;
        }
        const auto before = with.engine.frameSupplier.getFramesSkipped();
        const auto counts = countRealtimeViolations ([&] { with.block (a.data(), b.data(), n); });
        if (! counts.isClean())
        {
            ADD_FAILURE() << what << ": " << counts;
            break;
        }
        without.block (c.data(), d.data(), n);
        r.skippedAt.emplace_back (t, with.engine.frameSupplier.getFramesSkipped() - before);

        double peak = 0.0;
        for (int i = 0; i < n; ++i)
        {
            if (bitsOf (a[(size_t) i]) != bitsOf (c[(size_t) i]) || bitsOf (b[(size_t) i]) != bitsOf (d[(size_t) i]))
            {
                ADD_FAILURE() << what << ": sample " << i << " of block " << k << " at " << t << " s is " << a[(size_t) i]
                              << " with the skip, " << c[(size_t) i] << " without";
                return r;
            }
            peak = std::max (peak, (double) std::abs (a[(size_t) i]));
        }
        r.levelAt.emplace_back (t, peak);
        t += (double) n / rate;
    }
    r.skippedWithout = without.engine.frameSupplier.getFramesSkipped();
    return r;
}

TEST (EngineAudioPathRestRealCore, SkippingTheCoreAtRestGivesTheFullPathsBitsAndIsTaken)
{
    struct Sizes
    {
        const char* name;
        BlockSizes size;
    };
    const Sizes sizes[] = {
        { "64", [] (std::uint64_t) { return 64; } },
        { "512", [] (std::uint64_t) { return 512; } },
        { "varying", [] (std::uint64_t k) { return (int) ((k * 7919u + 13u) % 512u) + 1; } },
    };
    for (const int kind : engineKinds)
    {
        const auto& voice = voiceOfKind (kind);
        ASSERT_NE (voice.pre, nullptr) << "kind " << kind;
        for (const double rate : { 32000.0, 44100.0, 96000.0 })
            for (const auto& size : sizes)
                for (const auto& run : runs())
                {
                    const auto what = "kind " + std::to_string (kind) + ", " + run.name + ", " + std::to_string ((int) rate)
                                    + " Hz, blocks of " + size.name;
                    const auto r = runBoth (voice, rate, size.size, run, what);
                    for (const auto& s : run.skipWithin)
                        EXPECT_GT (r.skippedIn (s), 0u) << what << ": nothing skipped between " << s.from << " and " << s.to << " s";
                    for (const auto& s : run.sungWithin)
                        EXPECT_GT (r.peakIn (s), 0.01) << what << ": not sung between " << s.from << " and " << s.to << " s";
                    for (const auto& s : run.runWithin)
                        EXPECT_EQ (r.skippedIn (s), 0u) << what << ": skipped between " << s.from << " and " << s.to << " s";
                    EXPECT_EQ (r.skippedWithout, 0u) << what;
                }
    }
}
/** The next step of a path's pitch generator for one frame of the part: two generators in the same
    state give the same bits. It moves the generator on, so it is taken once, at the end of a run. */
std::vector<std::uint32_t> nextPitchStep (const DemoVoice& voice, Path& p)
{
    const auto& resource = p.engine.getAudioThreadResource();
    const auto* data = resource != nullptr ? resource->modelData.get() : nullptr;
    if (data == nullptr || data->core == nullptr)
        return {};
    Zel::SynthRT::Resource::Core::PitchFrameInput in {};
    in.frame = voice.pre->pitchFrames.data();
    in.vibratoDepth = 30.0f;
    Zel::SynthRT::Resource::Core::PitchFrameOutput out {};
    if (data->core->pitchGeneratorStep (data->pitchGenerator, in, out) != 0)
        return {};
    return { bitsOf (out.pitchCents), bitsOf (out.autoVibratoCents), bitsOf (out.manualVibratoCents) };
}

TEST (EngineAudioPathRestRealCore, ARuleBasedPitchGeneratorComesOutOfARestWhereAVoiceThatNeverRestsLeavesIt)
{
    // The demo's pitch model is the rule-based one.
    const auto& voice = voiceOfKind (0);
    ASSERT_NE (voice.pre, nullptr);
    for (const double rate : { 44100.0, 48000.0 })
        for (const auto& run : runs())
        {
            const auto what = std::string (run.name) + ", " + std::to_string ((int) rate) + " Hz";
            Path resting (voice, rate, true), never (voice, rate, true);
            never.engine.frameSupplier.setRests (false);
            for (auto* p : { &resting, &never })
                p->frontend.set (Zel::EngineAudioPath::Parameter::keepVoicing, run.keepVoicing ? 1.0f : 0.0f);

            std::vector<float> a (512), b (512);
            double t = 0.0;
            Transport last;
            while (t < run.seconds)
            {
                const auto s = run.script (t);
                const bool start = s.playing && (! last.playing || last.playFrom != s.playFrom);
                last = s;
                for (auto* p : { &resting, &never })
                {
                    if (start)
                        p->engine.positionSeconds = s.playFrom;
                    p->engine.isPlaying = s.playing;
                    p->block (a.data(), b.data(), 512);
                }
                t += 512.0 / rate;
            }
            EXPECT_EQ (never.engine.frameSupplier.getFramesSkipped(), 0u) << what;
            if (run.skipWithin.empty())
                continue;
            EXPECT_GT (resting.engine.frameSupplier.getFramesSkipped(), 0u) << what;
            const auto next = nextPitchStep (voice, never);
            ASSERT_FALSE (next.empty()) << what;
            EXPECT_EQ (nextPitchStep (voice, resting), next) << what;
        }
}
} // namespace RestOnTheRealCore
} // namespace
