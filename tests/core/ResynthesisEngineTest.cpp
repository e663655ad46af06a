// The resynthesis engine through its C entry points and its class: pitch
// report and latency, the one-block delay, the pitch ramp, the batch step and
// what create refuses.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "core/render/ResynthesisEngine.h"
#include "lirava_core.h"
#include "tests/core/AllocationCounter.h"
#include "tests/core/RenderEngineFixtures.h"
#include "tests/core/ResynthesisFixtures.h"
#include "tools/modelwriter/ResynthesisModelWriter.h"

namespace
{
constexpr double kPi = 3.14159265358979323846;
using namespace RenderFixtures;
using namespace ResynthesisFixtures;

/** Fills a block's input from signal(sample index). */
void fill (TvkResynthesisControl& c, std::int64_t first, const std::function<double (std::int64_t)>& signal)
{
    // Only input is written, so a test's pitch and voicing settings in the same record survive a
    // refill. The signal is asked for absolute sample indices, which keeps a tone's phase
    // continuous from block to block: block 2 starts at index 320.
    for (int i = 0; i < 160; ++i)
        c.input[i] = static_cast<float> (signal (first + i));
}

double sine (double hz, std::int64_t i)
{
    return 0.5 * std::sin (2.0 * kPi * hz * static_cast<double> (i) / 32000.0);
}

// Members are destroyed in reverse order, so the engine goes first, while the vocoder and model it
// was created from still exist; keep it declared last. Moving a Rig leaves the three heap objects
// where they are, so the raw pointers passed to create stay valid.
struct Rig
{
    std::unique_ptr<Tvk::TimbreModel> model;
    VocoderPtr vocoder;
    ResynthesisPtr engine;
};

Rig makeRig (const AnalysisShape& s = {})
{
    Rig r;
    r.model = resynthesisModel (s);
    r.vocoder = makeVocoder();
    const auto p = params (r.vocoder.get());
    r.engine.reset (Func_b3549a42 (r.model.get(), &p));
    return r;
}
} // namespace

TEST (ResynthesisEngine, ReportsTheTrackedPitchLinedUpWithTheOutput)
{
    auto rig = makeRig();
    ASSERT_NE (rig.engine, nullptr);
    const auto latency = Func_87a2cfb3 (rig.engine.get());
    ASSERT_GT (latency, 0);

    auto c = controlRecord();
    TvkResynthesisOutput out {};
    const double expectedCents = 1200.0 * std::log2 (200.0 / 440.0);
    int voicedBlocks = 0;
    for (int block = 0; block < 200; ++block)
    {
        fill (c, block * 160, [] (std::int64_t i) { return sine (200.0, i); });
        ASSERT_EQ (Func_e8258087 (rig.engine.get(), &c, &out), 0);
        for (int i = 0; i < 160; ++i)
            ASSERT_TRUE (std::isfinite (out.main[i]) && std::isfinite (out.second[i])) << block << " " << i;
        // The report describes the input that went in latency samples (plus the block delay) ago.
        const std::int64_t heard = static_cast<std::int64_t> (block) * 160 - latency - 160;
        // With heard negative, no sample of the filled input can have reached the output yet. On
        // the cents scale 220 Hz is 1200 * log2 (220 / 440) = -1200, and -40000 is the value that
        // stands for unvoiced.
        if (heard < 0)
        {
            // Before anything measured reaches the output, the report holds the initial records (220 Hz) or unvoiced.
            EXPECT_TRUE ((out.voiced == 1.0f && out.pitchCents == -1200.0f) || (out.voiced == 0.0f && out.pitchCents == -40000.0f))
                << block << ": " << out.pitchCents;
        }
        // The extra 3200 samples, 20 blocks or 0.1 s, leave the tracker room to settle on the tone
        // before the report is held to it.
        if (heard > 3200)
        {
            ASSERT_EQ (out.voiced, 1.0f) << block;
            // 1 Hz at 200 Hz is 8.6 cents.
            ASSERT_NEAR (out.pitchCents, expectedCents, 8.6) << block;
            ++voicedBlocks;
        }
        EXPECT_GE (out.level, -1.0f);
        EXPECT_LE (out.level, 1.0f);
    }
    // Guards against the checks above being skipped: with a latency of 12480 samples, block 99
    // would give heard = 15840 - 12480 - 160 = 3200, which is not above the limit, and only 100
    // blocks would count.
    EXPECT_GT (voicedBlocks, 100);
}

TEST (ResynthesisEngine, LatencyIsTheSlowerInputPathPlusTheRenderer)
{
    auto rig = makeRig();
    ASSERT_NE (rig.engine, nullptr);
    // The C handle is treated as the class object's own address under another type, so the cast
    // reaches the class's accessors. The other tests that look inside the engine through its
    // handle depend on the same identity.
    const auto* engine = reinterpret_cast<const Tvk::ResynthesisEngine*> (rig.engine.get());
    // Causal analysis network (look-ahead 0): the tracker's trellis is 4 hops deep.
    EXPECT_EQ (engine->trackerDepth(), 4);
    EXPECT_EQ (engine->stackFrames(), 2);

    // The renderer alone, made from the same model and vocoder.
    std::vector<float> frame (19, 0.0f);
    TvkRenderFrameInput warmUp {};
    warmUp.frame = frame.data();
    warmUp.blendSinger = -1;
    const Tvk_VocoderHandle* slot = rig.vocoder.get();
    EnginePtr renderer (Func_6b47c126 (rig.model.get(), const_cast<Tvk_VocoderHandle* const*> (&slot), &warmUp));
    ASSERT_NE (renderer, nullptr);
    const std::int32_t rendered = Func_a5e8ddbb (renderer.get());

    // Analysis: one stacked frame back plus half the window (672); f0: tracker 1428 + one hop of look-back.
    const std::int32_t slower = std::max (160 + 512, 1428 + 160);
    const std::int32_t expected = slower + rendered + 160;
    EXPECT_NEAR (Func_87a2cfb3 (rig.engine.get()), expected, 1);
    // The second query is one block longer because the block step renders the previous call's
    // input, a delay the first query leaves out. The settling counts in the later tests use the
    // longer figure.
    EXPECT_EQ (Func_67a90e12 (rig.engine.get()), Func_87a2cfb3 (rig.engine.get()) + 160);
    EXPECT_EQ (Func_87a2cfb3 (nullptr), -1);
    EXPECT_EQ (Func_67a90e12 (nullptr), -1);
}

TEST (ResynthesisEngine, DeepAnalysisLookAheadDeepensTheTrellis)
{
    AnalysisShape s;
    s.mode = "centred";
    s.kernel = 3;
    // With kernel 3 each centred layer looks ahead by its dilation, so 1 + 2 + 4 + 8 = 15 frames;
    // the single input tap adds none. The expected trellis of 30 hops is twice that, against 4 for
    // the causal network.
    s.dilations = { 1, 2, 4, 8 }; // look-ahead 15 frames
    auto rig = makeRig (s);
    ASSERT_NE (rig.engine, nullptr);
    EXPECT_EQ (reinterpret_cast<const Tvk::ResynthesisEngine*> (rig.engine.get())->trackerDepth(), 30);
}

TEST (ResynthesisEngine, SilenceIsUnvoicedAndRendersAtTheInitialPitch)
{
    auto rig = makeRig();
    ASSERT_NE (rig.engine, nullptr);
    auto c = controlRecord();
    TvkResynthesisOutput out {};
    // The division rounds the delay down to whole blocks, so the added two cover the remainder and
    // leave one spare block.
    const int settled = Func_67a90e12 (rig.engine.get()) / 160 + 2; // the initial records have left the report
    for (int block = 0; block < 80; ++block)
    {
        ASSERT_EQ (Func_e8258087 (rig.engine.get(), &c, &out), 0);
        if (block < settled)
            continue;
        EXPECT_EQ (out.voiced, 0.0f) << block;
        EXPECT_EQ (out.pitchCents, -40000.0f) << block;
    }
    const auto* engine = reinterpret_cast<const Tvk::ResynthesisEngine*> (rig.engine.get());
    // Being unvoiced changes the report, not the pitch used for rendering: the record still
    // carries a usable 220 Hz, read here at sample 12800, where the 80 blocks end.
    EXPECT_FLOAT_EQ (engine->pitch().frameRecord (80 * 160).render, 220.0f);
}

TEST (ResynthesisEngine, EachCallRendersThePreviousCallsInput)
{
    // Two engines given different first blocks render the same first output: the initial silent block.
    auto a = makeRig();
    auto b = makeRig();
    ASSERT_NE (a.engine, nullptr);
    ASSERT_NE (b.engine, nullptr);
    auto ca = controlRecord();
    auto cb = controlRecord();
    // Only b gets a tone, so if a call rendered its own input the outputs would differ. Equality
    // can be exact, as both engines run the same arithmetic on the same initial block.
    fill (cb, 0, [] (std::int64_t i) { return sine (300.0, i); });
    TvkResynthesisOutput oa {}, ob {};
    ASSERT_EQ (Func_e8258087 (a.engine.get(), &ca, &oa), 0);
    ASSERT_EQ (Func_e8258087 (b.engine.get(), &cb, &ob), 0);
    for (int i = 0; i < 160; ++i)
        ASSERT_EQ (oa.main[i], ob.main[i]) << i;
    const auto* engine = reinterpret_cast<const Tvk::ResynthesisEngine*> (b.engine.get());
    // The tone is now stored for the next call. At index 10 the sine is about 0.28, not zero, so a
    // cleared record could not pass.
    EXPECT_EQ (engine->previousControl().input[10], cb.input[10]);
}

TEST (ResynthesisEngine, PitchRampsWithinABlockAndFollowsTheSetting)
{
    struct Case { const char* name; bool follow; float from, to; std::function<double (int)> expected; };
    // At sample 80 the first case expects 220 * 2^0.5 = 311.1 Hz. The second has equal ends, so
    // its ramp is flat at 440 * 2^(7/12) = 659.3 Hz, and the 220 Hz held by silence must not show.
    const Case cases[] = {
        // Silence holds 220 Hz; the shift ramps from 0 to 1200 cents over the block.
        { "following, ramped", true, 0.0f, 1200.0f, [] (int i) { return 220.0 * std::exp2 (i / 160.0); } },
        { "absolute about A4", false, 700.0f, 700.0f, [] (int) { return 440.0 * std::exp2 (700.0 / 1200.0); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto rig = makeRig();
        ASSERT_NE (rig.engine, nullptr);
        auto first = controlRecord();
        first.followInputPitch = c.follow ? 1 : 0;
        first.pitchCents = c.from;
        auto second = first;
        second.pitchCents = c.to;
        TvkResynthesisOutput out {};
        ASSERT_EQ (Func_e8258087 (rig.engine.get(), &first, &out), 0); // takes the first record's settings
        ASSERT_EQ (Func_e8258087 (rig.engine.get(), &second, &out), 0); // ramps from it to the second's pitch
        const auto& pitch = reinterpret_cast<const Tvk::ResynthesisEngine*> (rig.engine.get())->pitch();
        for (int i = 0; i < 160; ++i)
        {
            const std::uint32_t n = 160 + static_cast<std::uint32_t> (i);
            // The index goes from the output sample back by the render delay and forward by the
            // look-back to reach the matching pitch record. The arithmetic is unsigned, so a delay
            // greater than n wraps modulo 2^32 instead of going negative.
            const auto& record = pitch.at (n - static_cast<std::uint32_t> (pitch.renderDelay()) + static_cast<std::uint32_t> (pitch.lookBack()));
            ASSERT_NEAR (record.render, c.expected (i), c.expected (i) * 1e-4) << i;
        }
    }
}

TEST (ResynthesisEngine, BatchRendersStraightThrough)
{
    auto rig = makeRig();
    ASSERT_NE (rig.engine, nullptr);
    // 1000 samples is six blocks of 160 plus 40, so the batch call has to cope with a length that
    // is no multiple of the block. The 7.0 prefill tells written output from untouched output.
    std::vector<float> input (1000), cents (1000, 0.0f), main (1000, 7.0f), second (1000, 7.0f);
    for (int i = 0; i < 1000; ++i)
        input[static_cast<std::size_t> (i)] = static_cast<float> (sine (200.0, i));
    TvkResynthesisBatch batch {};
    batch.input = input.data();
    batch.pitchCents = cents.data();
    batch.blendSinger = -1;
    batch.followInputPitch = 1;
    batch.voicingMode = -1;
    batch.inputGain = 1.0f;
    batch.pitchFloorCents = -4800.0f;
    batch.pitchCeilingCents = 3600.0f;
    TvkResynthesisBatchOutput out { main.data(), second.data() };

    batch.count = 0;
    EXPECT_EQ (Func_bb2a2a42 (rig.engine.get(), &batch, &out), 0);
    EXPECT_EQ (main[0], 7.0f);

    batch.count = 1000;
    ASSERT_EQ (Func_bb2a2a42 (rig.engine.get(), &batch, &out), 0);
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE (std::isfinite (main[static_cast<std::size_t> (i)]) && second[static_cast<std::size_t> (i)] == 0.0f) << i;
    // The block step's record is left as it was.
    const auto* engine = reinterpret_cast<const Tvk::ResynthesisEngine*> (rig.engine.get());
    EXPECT_EQ (engine->previousControl().inputGain, 1.0f);
    EXPECT_EQ (engine->previousControl().blendSinger, -1);
    EXPECT_EQ (Func_bb2a2a42 (rig.engine.get(), nullptr, &out), -1);
}

TEST (ResynthesisEngine, BlockStepAllocatesNothing)
{
    auto vocoder = makeVocoder();
    struct Case { const char* name; std::unique_ptr<Tvk::TimbreModel> model; const Tvk_VocoderHandle* vocoder; };
    Case cases[] = { { "vocoder kind", resynthesisModel(), vocoder.get() }, { "spectral kind", spectralResynthesisModel(), nullptr } };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto p = params (c.vocoder);
        ResynthesisPtr engine (Func_b3549a42 (c.model.get(), &p));
        ASSERT_NE (engine, nullptr);
        auto control = controlRecord();
        TvkResynthesisOutput out {};
        // The tone is written before counting starts, so neither building the std::function nor
        // creating the engine is charged to the block step. The same block is then replayed 40
        // times.
        fill (control, 0, [] (std::int64_t i) { return sine (150.0, i); });
        AllocationCounter::Scope scope;
        for (int block = 0; block < 40; ++block)
            ASSERT_EQ (Func_e8258087 (engine.get(), &control, &out), 0);
        EXPECT_EQ (scope.allocations(), 0);
        EXPECT_EQ (scope.frees(), 0);
    }
}

TEST (ResynthesisEngine, CreateRefusesWhatItCannotRunWithoutLeaking)
{
    auto vocoder = makeVocoder();
    struct Case
    {
        const char* name;
        std::function<void (Tvk::TimbreModel&)> change;
        bool withVocoder = true;
    };
    // Each entry alters a fresh model. The 320 hop and 44000 Hz entries change analysisMel and
    // config together, so the two still agree and the value itself is what gets refused. 17 bands
    // cannot divide the network's 40 inputs (2 * 17 = 34 leaves 6 over), where the fixture's 20
    // bands fit twice.
    const Case cases[] = {
        { "hop above 256", [] (Tvk::TimbreModel& m) { m.analysisMel.hop = 320; m.config.hopSize = 320; } },
        { "no hop", [] (Tvk::TimbreModel& m) { m.analysisMel.hop = 0; } },
        { "rate without a tracker row", [] (Tvk::TimbreModel& m) { m.analysisMel.sampleRate = 44000.0f; m.config.sampleRate = 44000.0f; } },
        { "fractional rate", [] (Tvk::TimbreModel& m) { m.analysisMel.sampleRate = 32000.5f; } },
        { "analysis grid off the frame grid", [] (Tvk::TimbreModel& m) { m.config.hopSize = 80; } },
        { "decoder kind without synthesis configurations", [] (Tvk::TimbreModel& m) { m.engineType = 2; } },
        { "vocoder kind without a vocoder", [] (Tvk::TimbreModel&) {}, false },
        { "analysis bands not dividing the network input", [] (Tvk::TimbreModel& m) { m.analysisMel.bandCount = 17; } },
        { "bounds short of the bands", [] (Tvk::TimbreModel& m) { m.analysisVectorFirst.resize (5); } },
        { "network output not a frame", [] (Tvk::TimbreModel& m) { setFeatureCount (m, 11); } },
        { "analysis transform not a power of two", [] (Tvk::TimbreModel& m) { m.analysisMel.fftSize = 1000; m.analysisMel.windowLength = 1000; } },
        { "broken renderer", [] (Tvk::TimbreModel& m) { m.hasFirstStageNetwork = 0; } },
        { "delays beyond the pitch history", [] (Tvk::TimbreModel& m) {
              Tvk::Writer::NetworkSpec net; // centred, look-ahead 1 + 32 + 64 + 128 frames of 160 samples
              net.mode = "centred";
              // 40 inputs (20 bands times 2 frames) and 12 outputs match the fixture's network, so
              // the shape still fits and the delay is what stands out: 225 frames of look-ahead
              // times 160 is 36000 samples, over one second.
              net.inputGroupWidths = { 40 };
              net.inputTaps = 3;
              net.kernelSize = 3;
              net.dilations = { 32, 64, 128 };
              net.headWidths = { 12 };
              Tvk::Network::load (m.analysisNetwork, Tvk::Writer::networkSection (net), m.arena, false);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto model = resynthesisModel();
        c.change (*model);
        const auto p = params (c.withVocoder ? vocoder.get() : nullptr);
        // Counting starts after the model, its change and the parameters are built, so the balance
        // covers create alone: whatever it allocated before refusing must be freed again.
        AllocationCounter::Scope scope;
        EXPECT_EQ (Func_b3549a42 (model.get(), &p), nullptr);
        EXPECT_EQ (scope.allocations(), scope.frees());
    }

    // Tracker ranges it cannot use are refused like the rest.
    auto model = resynthesisModel();
    auto p = params (vocoder.get());
    p.f0Min = 0.0f;
    EXPECT_EQ (Func_b3549a42 (model.get(), &p), nullptr);
    EXPECT_EQ (Func_b3549a42 (nullptr, &p), nullptr);
    EXPECT_EQ (Func_b3549a42 (model.get(), nullptr), nullptr);
    // unique_ptr does not call its deleter for null, so this direct call is what exercises
    // destroying a null handle.
    Func_dfd72123 (nullptr);
}

TEST (ResynthesisEngine, EveryTableRateWithAFittingGridIsAccepted)
{
    // The vocoder path renders 160-sample frames, so other rates keep that hop.
    for (const float rate : { 16000.0f, 48000.0f, 44100.0f })
    {
        SCOPED_TRACE (rate);
        AnalysisShape s;
        // The hop stays 160 while the rate changes, so a frame lasts 10 ms at 16 kHz but 3.3 ms at
        // 48 kHz. At 16 kHz the fixture's 8000 Hz upper mel limit is exactly half the rate.
        s.rate = rate;
        auto rig = makeRig (s);
        ASSERT_NE (rig.engine, nullptr);
        auto c = controlRecord();
        TvkResynthesisOutput out {};
        EXPECT_EQ (Func_e8258087 (rig.engine.get(), &c, &out), 0);
    }
}

TEST (ResynthesisEngine, ToneOnsetReachesTheReportOneLatencyLater)
{
    auto rig = makeRig();
    ASSERT_NE (rig.engine, nullptr);
    // Sample 16000 is the start of block 100, and 200 Hz has completed 100 whole cycles there, so
    // the tone begins at a zero crossing without a step.
    const std::int64_t onset = 16000;
    const std::int64_t latency = Func_67a90e12 (rig.engine.get());
    auto c = controlRecord();
    TvkResynthesisOutput out {};
    std::int64_t firstVoiced = -1;
    for (int block = 0; block < 400 && firstVoiced < 0; ++block)
    {
        fill (c, block * 160, [&] (std::int64_t i) { return i < onset ? 0.0 : sine (200.0, i); });
        ASSERT_EQ (Func_e8258087 (rig.engine.get(), &c, &out), 0);
        // The first blocks are ignored because the initial records can report voiced at 220 Hz,
        // and accepting one would give a false onset. Setting firstVoiced also ends the loop
        // through its condition.
        if (block * 160 > latency + 320 && out.voiced == 1.0f)
            firstVoiced = static_cast<std::int64_t> (block) * 160;
    }
    // Within a block, plus the few hops the tracker's path takes to leave the unvoiced state.
    ASSERT_GT (firstVoiced, 0);
    // firstVoiced is the start of a block, so the result moves in steps of 160 samples. The window
    // lets the report come up to one block early and two blocks late.
    EXPECT_GE (firstVoiced - onset, latency - 160);
    EXPECT_LE (firstVoiced - onset, latency + 320);
}

namespace
{
struct F0ModelDeleter
{
    void operator() (TvkResynthesisModel* m) const noexcept { Func_a1214ffe (m); }
};
using F0ModelPtr = std::unique_ptr<TvkResynthesisModel, F0ModelDeleter>;

/** An f0 model whose zero weights always estimate the middle of its range (-600 cents) with voicing 0.5. */
F0ModelPtr middleF0Model (float rate = 32000.0f)
{
    auto spec = Tvk::Writer::smallF0ModelSpec (Tvk::Writer::Fill::zero);
    spec.analyses[0].sampleRate = rate;
    const auto file = Tvk::Writer::modelFile (Tvk::Writer::f0Model (spec), Tvk::Writer::ContainerKind::plain, 0);
    return F0ModelPtr (Func_4e22ccf5 (file.data(), static_cast<std::int32_t> (file.size())));
}
} // namespace

TEST (ResynthesisEngine, NeuralF0ModelVoicingModes)
{
    auto f0 = middleF0Model();
    ASSERT_NE (f0, nullptr);
    struct Case { const char* name; std::int32_t mode; float threshold; bool voiced; };
    // The model always scores 0.5, so thresholds 0.4 and 0.6 fall on either side of it. The forced
    // modes are paired with thresholds that would decide the other way (0.9 and 0.1), which shows
    // that the mode overrides the score.
    const Case cases[] = {
        { "always voiced", 1, 0.9f, true },
        { "never voiced", 0, 0.1f, false },
        { "automatic, score above the threshold", -1, 0.4f, true },
        { "automatic, score below the threshold", -1, 0.6f, false },
        { "any other mode is automatic", 5, 0.6f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto model = resynthesisModel();
        auto vocoder = makeVocoder();
        auto p = params (vocoder.get());
        p.f0Model = f0.get();
        ResynthesisPtr engine (Func_b3549a42 (model.get(), &p));
        ASSERT_NE (engine, nullptr);
        auto control = controlRecord();
        control.voicingMode = c.mode;
        control.voicingThreshold = c.threshold;
        TvkResynthesisOutput out {};
        ASSERT_EQ (Func_e8258087 (engine.get(), &control, &out), 0); // the record's settings apply from the next call
        const int settled = Func_67a90e12 (engine.get()) / 160 + 3;
        for (int block = 0; block < settled + 5; ++block)
        {
            // The input is 250 Hz, about -979 cents, yet the expected report is -600: the pitch
            // must come from the model and not from tracking the input.
            fill (control, block * 160, [] (std::int64_t i) { return sine (250.0, i); });
            ASSERT_EQ (Func_e8258087 (engine.get(), &control, &out), 0);
            if (block < settled)
                continue;
            EXPECT_EQ (out.voiced, c.voiced ? 1.0f : 0.0f) << block;
            if (c.voiced)
                EXPECT_NEAR (out.pitchCents, -600.0f, 0.5f) << block;
            else
                EXPECT_EQ (out.pitchCents, -40000.0f) << block;
        }
    }
}

TEST (ResynthesisEngine, NeuralF0EstimatesOncePerHopFromItsWindow)
{
    auto f0 = middleF0Model();
    ASSERT_NE (f0, nullptr);
    Tvk::Arena arena (1 << 20);
    Tvk::PitchNetwork net;
    net.prepare (*f0, 32000.0f, arena);
    EXPECT_EQ (net.hop(), 160);
    EXPECT_EQ (net.latency(), 512); // half the 1024-point window; a causal network adds nothing
    Tvk::PitchNetwork::Estimate e;
    for (int i = 0; i < 1000; ++i)
    {
        const bool fresh = net.push (static_cast<float> (sine (300.0, i)), e);
        // The first push already yields an estimate, then one follows every 160 samples: 0, 160
        // and so on to 960, seven in all.
        ASSERT_EQ (fresh, i % 160 == 0) << i;
    }
    EXPECT_NEAR (e.f0Hz, 440.0 * std::exp2 (-0.5), 0.01);
    EXPECT_FLOAT_EQ (e.voicing, 0.5f);
    for (float v : net.input())
        EXPECT_TRUE (std::isfinite (v));

    // An f0 model analysing at another rate cannot serve a 32 kHz engine.
    auto other = middleF0Model (16000.0f);
    ASSERT_NE (other, nullptr);
    auto model = resynthesisModel();
    auto vocoder = makeVocoder();
    auto p = params (vocoder.get());
    p.f0Model = other.get();
    EXPECT_EQ (Func_b3549a42 (model.get(), &p), nullptr);
}


TEST (ResynthesisEngine, SpectralPathSingsAtTheTargetPitch)
{
    // Every engine type but the vocoder's sings through the spectral front end.
    struct Case { const char* name; bool follow; float cents; double expected; std::int32_t type = 0; std::int32_t fedBackBands = 0; };
    // Expected values are output frequencies: 200 Hz raised by 700 cents is 299.7 Hz, lowered by
    // 300 cents 168.2 Hz. Without following, -1200 cents counts from 440 Hz and the 200 Hz input
    // has no say.
    const Case cases[] = {
        { "the input's pitch", true, 0.0f, 200.0 },
        { "a fifth above the input", true, 700.0f, 200.0 * std::exp2 (700.0 / 1200.0) },
        { "absolute, an octave below A4", false, -1200.0f, 220.0 },
        { "type 2, a minor third down", true, -300.0f, 200.0 * std::exp2 (-300.0 / 1200.0), 2 },
        { "a second configuration fed back from the output", true, 0.0f, 200.0, 0, 40 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        KindZeroShape shape;
        shape.secondConfigBands = c.fedBackBands;
        const auto model = spectralResynthesisModel (shape);
        model->engineType = c.type;
        const auto p = params (nullptr);
        ResynthesisPtr engine (Func_b3549a42 (model.get(), &p));
        ASSERT_NE (engine, nullptr);
        auto control = controlRecord();
        control.followInputPitch = c.follow ? 1 : 0;
        control.pitchCents = c.cents;
        std::vector<float> out;
        TvkResynthesisOutput o {};
        for (int block = 0; block < 200; ++block)
        {
            fill (control, block * 160, [] (std::int64_t i) { return sine (200.0, i); });
            ASSERT_EQ (Func_e8258087 (engine.get(), &control, &o), 0);
            for (int i = 0; i < 160; ++i)
            {
                ASSERT_TRUE (std::isfinite (o.main[i]) && std::isfinite (o.second[i])) << block;
                // Pitch and level are judged on the sum of both outputs, so the test does not
                // depend on how the sound is split between them.
                out.push_back (o.main[i] + o.second[i]);
            }
        }
        // Well after the latency: the last 1.5 s.
        EXPECT_NEAR (FrameSynthTest::fundamental (out, 8000, out.size()), c.expected, 1.0);
        EXPECT_GT (FrameSynthTest::rms (out, 8000, out.size()), 1e-4);
    }
}

TEST (ResynthesisEngine, NonFiniteAndOverloudInputKeepsTheOutputFinite)
{
    struct Case { const char* name; float value; };
    const Case cases[] = {
        { "NaN", std::nanf ("") },
        { "infinity", std::numeric_limits<float>::infinity() },
        { "far beyond full scale", 1.0e6f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto rig = makeRig();
        ASSERT_NE (rig.engine, nullptr);
        auto control = controlRecord();
        TvkResynthesisOutput out {};
        for (int block = 0; block < 60; ++block)
        {
            // 160 is not a multiple of 3, so the bad samples land on different positions in
            // successive blocks, with ordinary sine samples between them. Running on for 60 blocks
            // gives a bad value held in internal state time to surface in the output.
            fill (control, block * 160, [&] (std::int64_t i) { return i % 3 == 0 ? static_cast<double> (c.value) : sine (200.0, i); });
            ASSERT_EQ (Func_e8258087 (rig.engine.get(), &control, &out), 0);
            for (int i = 0; i < 160; ++i)
                ASSERT_TRUE (std::isfinite (out.main[i]) && std::isfinite (out.second[i])) << block << " " << i;
            ASSERT_TRUE (std::isfinite (out.pitchCents));
            ASSERT_TRUE (std::isfinite (out.level));
        }
    }
}

TEST (ResynthesisEngine, MeasuredLevelIsReportedAndCanBeAddedToTheControl)
{
    for (const bool add : { false, true })
    {
        SCOPED_TRACE (add);
        auto model = resynthesisModel();
        auto vocoder = makeVocoder();
        const auto p = params (vocoder.get());
        auto engine = Tvk::ResynthesisEngine::create (*model, p);
        Tvk::ResynthesisSampleControls c;
        c.control = 0.25f;
        c.addLevelToControl = add;
        Tvk::ResynthesisFrameInfo info;
        for (int i = 0; i < 32000; ++i)
        {
            // A 1 kHz tone at 0.1 reads 10 log10(0.01 / 2) dB: 0.033 on the level scale.
            const float x = static_cast<float> (0.1 * std::sin (2.0 * kPi * 1000.0 * i / 32000.0));
            engine->processSample (c, x, nullptr, nullptr, &info, nullptr);
        }
        EXPECT_NEAR (info.level, 0.0333f, 0.01f);
        // The sum is compared with the level actually reported, so it can be held to 1e-6 although
        // the level itself is only checked to 0.01. With the nominal level, control is 0.25 +
        // 0.033 = 0.283.
        EXPECT_NEAR (info.control, add ? 0.25f + info.level : 0.25f, 1e-6f);
    }
}
