// The resynthesis engine's vocoder path (type 1) through the C entry points:
// finite and repeatable output, the settings that reach the vocoder, the
// latency against its parts and against the delay measured in the output,
// the report lined up with that audio, and no allocation while it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/nn/vocoder/VocoderHandle.h"
#include "core/nn/vocoder/VocoderModel.h"
#include "core/render/ResynthesisEngine.h"
#include "core/render/ResynthesisFeatures.h"
#include "core/render/RenderEngineSupport.h"
#include "lirava_core.h"
#include "tests/core/AllocationCounter.h"
#include "tests/core/ResynthesisFixtures.h"

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 32000.0;
using namespace RenderFixtures;
using namespace ResynthesisFixtures;

float tone (double hz, std::int64_t n, double amplitude = 0.5)
{
    return static_cast<float> (amplitude * std::sin (2.0 * kPi * hz * static_cast<double> (n) / kRate));
}

struct Shape
{
    const char* name;
    KindOneShape driver;
    AnalysisShape analysis;
};

std::vector<Shape> shapes()
{
    KindOneShape causal;
    causal.firstStageMode = "causal";
    causal.stepDivision = 1;
    KindOneShape cepstral;
    cepstral.envelopeKind = 1;
    AnalysisShape lookingAhead;
    lookingAhead.mode = "centred";
    lookingAhead.kernel = 3;
    lookingAhead.dilations = { 1, 2 }; // three frames of look-ahead
    return {
        { "centred first stage, log-spectral envelope, four-frame chunks", {}, {} },
        { "causal first stage, one-frame chunks", causal, {} },
        { "cepstral envelope", cepstral, {} },
        { "analysis network looking ahead", {}, lookingAhead },
    };
}

/** Blocks of input(n) through the block step with control; main per output sample, and each call's report. */
std::vector<float> runBlocks (TvkResynthesisEngine* engine, int blocks, const std::function<float (std::int64_t)>& input,
                              TvkResynthesisControl control = controlRecord(),
                              std::vector<TvkResynthesisOutput>* reports = nullptr)
{
    std::vector<float> out;
    TvkResynthesisOutput o {};
    for (int block = 0; block < blocks; ++block)
    {
        for (int i = 0; i < 160; ++i)
            control.input[i] = input (static_cast<std::int64_t> (block) * 160 + i);
        EXPECT_EQ (Func_e8258087 (engine, &control, &o), 0);
        for (int i = 0; i < 160; ++i)
        {
            EXPECT_TRUE (std::isfinite (o.main[i])) << block << " " << i;
            EXPECT_EQ (o.second[i], 0.0f) << block << " " << i; // the vocoder path has no second plane
            out.push_back (o.main[i]);
        }
        if (reports != nullptr)
            reports->push_back (o);
    }
    return out;
}

/** A vocoder that reads the whole conditioning frame (the aperiodicity that air raises too), quiet enough
    never to trip its overload guard. */
VocoderPtr wideVocoder()
{
    auto spec = Tvk::Writer::smallVocoderSpec();
    spec.conditioningChannels = 17;
    spec.outputGain = 0.05f;
    const auto bytes = Tvk::Writer::modelFile (Tvk::Writer::vocoderModel (spec), Tvk::Writer::ContainerKind::plain, 1u);
    return VocoderPtr (Func_0ecc5890 (bytes.data(), static_cast<std::int32_t> (bytes.size())));
}

ResynthesisPtr makeEngine (const Tvk::TimbreModel& model, const Tvk_VocoderHandle* vocoder)
{
    const auto p = params (vocoder);
    return ResynthesisPtr (Func_b3549a42 (const_cast<Tvk::TimbreModel*> (&model), &p));
}

float onsetAt (std::int64_t n, std::int64_t onset)
{
    return n < onset ? 0.0f : tone (330.0, n);
}
} // namespace

TEST (ResynthesisVocoder, OutputIsFiniteAndRepeatsExactlyForTheSameInput)
{
    const auto vocoder = makeVocoder();
    for (const auto& shape : shapes())
    {
        SCOPED_TRACE (shape.name);
        const auto model = resynthesisModel (shape.analysis, shape.driver);
        const auto a = makeEngine (*model, vocoder.get());
        const auto b = makeEngine (*model, vocoder.get());
        ASSERT_NE (a, nullptr);
        ASSERT_NE (b, nullptr);
        auto control = controlRecord();
        control.formant = 0.1f;
        control.air = 0.3f;
        const auto input = [] (std::int64_t n) { return onsetAt (n, 8000); };
        const auto first = runBlocks (a.get(), 150, input, control);
        const auto second = runBlocks (b.get(), 150, input, control);
        ASSERT_EQ (first.size(), second.size());
        for (std::size_t i = 0; i < first.size(); ++i)
            ASSERT_EQ (first[i], second[i]) << i;
        EXPECT_GT (FrameSynthTest::rms (first, 12000, first.size()), 1e-5);
    }
}

TEST (ResynthesisVocoder, EverySettingOfTheRecordReachesTheVocoder)
{
    // Each setting changed alone changes the output once it has passed the driver's look-ahead.
    struct Case { const char* name; std::function<void (TvkResynthesisControl&)> change; };
    const Case cases[] = {
        { "pitch shift", [] (TvkResynthesisControl& c) { c.pitchCents = 500.0f; } },
        { "absolute pitch", [] (TvkResynthesisControl& c) { c.followInputPitch = 0; } },
        { "control", [] (TvkResynthesisControl& c) { c.control = 0.7f; } },
        { "level added to the control", [] (TvkResynthesisControl& c) { c.addLevelToControl = 1; } },
        { "singer", [] (TvkResynthesisControl& c) { c.singer = 1; } },
        { "blend toward a second singer", [] (TvkResynthesisControl& c) { c.blendSinger = 1; c.blend = 0.5f; } },
        { "formant", [] (TvkResynthesisControl& c) { c.formant = 0.2f; } },
        { "air", [] (TvkResynthesisControl& c) { c.air = 0.8f; } },
    };
    const auto vocoder = wideVocoder();
    const auto model = resynthesisModel();
    const auto input = [] (std::int64_t n) { return tone (200.0, n); };
    const auto reference = makeEngine (*model, vocoder.get());
    ASSERT_NE (reference, nullptr);
    const auto plain = runBlocks (reference.get(), 60, input);
    ASSERT_GT (FrameSynthTest::rms (plain, 6400, plain.size()), 1e-4);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto engine = makeEngine (*model, vocoder.get());
        ASSERT_NE (engine, nullptr);
        auto control = controlRecord();
        c.change (control);
        const auto changed = runBlocks (engine.get(), 60, input, control);
        double difference = 0.0;
        for (std::size_t i = 0; i < plain.size(); ++i)
            difference = std::max (difference, static_cast<double> (std::fabs (plain[i] - changed[i])));
        EXPECT_GT (difference, 1e-6);
    }
}

TEST (ResynthesisVocoder, LatencyIsTheSlowerInputPathPlusTheDriversLookAheadAndTheVocoder)
{
    const auto vocoder = makeVocoder();
    const auto vocoderLatency = Tvk::vocoderModel (vocoder.get())->latency;
    ASSERT_GT (vocoderLatency, 0);
    for (const auto& shape : shapes())
    {
        SCOPED_TRACE (shape.name);
        const auto model = resynthesisModel (shape.analysis, shape.driver);
        const auto engine = makeEngine (*model, vocoder.get());
        ASSERT_NE (engine, nullptr);
        const auto& e = *reinterpret_cast<const Tvk::ResynthesisEngine*> (engine.get());

        const std::int32_t hop = 160, window = 1024;
        const std::int32_t A = e.historyFrames(), B = e.stackFrames();
        const std::int32_t analysisLookAhead = Tvk::networkLookAhead (model->analysisNetwork);
        const std::int32_t driverLookAhead = Tvk::RenderSupport::lookAheadFrames (model->firstStageNetwork);
        if (shape.driver.firstStageMode == "centred")
            EXPECT_GT (driverLookAhead, 0);
        const std::int32_t analysis = hop * (A + B - 1) + window / 2 + analysisLookAhead * hop;
        const std::int32_t pitch = e.pitch().trackerDelay() + e.lookBack();
        const std::int32_t synthesis = driverLookAhead * hop + vocoderLatency;
        const std::int32_t expected = std::max (analysis, pitch) + synthesis;
        // Seconds in float, back to samples truncated: at most one sample short.
        const std::int32_t latency = Func_87a2cfb3 (engine.get());
        EXPECT_LE (latency, expected);
        EXPECT_GE (latency, expected - 1);
        EXPECT_EQ (Func_67a90e12 (engine.get()), latency + hop);
        // The report waits as many frames as the synthesis path takes.
        EXPECT_EQ (e.synthesisDelayFrames(), static_cast<std::int32_t> (std::round (static_cast<float> (synthesis) / hop)));
    }
}

TEST (ResynthesisVocoder, APitchOnsetIsHeardOneLatencyLater)
{
    // Silence renders at the initial 220 Hz; the input then sings 330 Hz. A twin engine hears the same
    // input but sings an absolute 220 Hz throughout, so the two play the same samples until the new
    // pitch reaches the vocoder, and the difference then rises within a few dozen samples.
    const auto vocoder = makeVocoder();
    const std::int32_t hop = 160;
    for (const auto& shape : shapes())
    {
        SCOPED_TRACE (shape.name);
        const auto model = resynthesisModel (shape.analysis, shape.driver);
        const std::int32_t synthesis = Tvk::RenderSupport::lookAheadFrames (model->firstStageNetwork) * hop
                                       + Tvk::vocoderModel (vocoder.get())->latency;
        for (const std::int64_t onset : { 16000, 16053, 16170 })
        {
            SCOPED_TRACE (onset);
            const auto following = makeEngine (*model, vocoder.get());
            const auto fixed = makeEngine (*model, vocoder.get());
            ASSERT_NE (following, nullptr);
            ASSERT_NE (fixed, nullptr);
            const std::int64_t latency = Func_87a2cfb3 (following.get());
            const auto input = [&] (std::int64_t n) { return onsetAt (n, onset); };
            auto absolute = controlRecord();
            absolute.followInputPitch = 0;
            absolute.pitchCents = -1200.0f; // 220 Hz, the pitch the follower holds through the silence
            std::vector<TvkResynthesisOutput> reports;
            const auto sung = runBlocks (following.get(), 200, input, controlRecord(), &reports);
            const auto reference = runBlocks (fixed.get(), 200, input, absolute);

            const auto differenceRms = [&] (std::size_t from, std::size_t to)
            {
                double sum = 0.0;
                for (std::size_t i = from; i < to; ++i)
                    sum += (sung[i] - reference[i]) * (sung[i] - reference[i]);
                return std::sqrt (sum / static_cast<double> (to - from));
            };
            const double settled = differenceRms (sung.size() - 6400, sung.size());
            ASSERT_GT (settled, 1e-6);
            std::int64_t heard = -1;
            for (std::size_t s = 0; s + 80 < sung.size() && heard < 0; s += 8)
                if (differenceRms (s, s + 80) > 0.5 * settled)
                    heard = static_cast<std::int64_t> (s) + 40 - hop; // the window's centre, less the block delay
            ASSERT_GT (heard, 0);

            // Against the formula as a whole: one latency, later by the samples the tracker takes to call
            // the tone voiced and by up to a frame, since the pitch is taken once per frame.
            EXPECT_GE (heard - onset, latency);
            EXPECT_LT (heard - onset, latency + 2 * hop);

            // Against its synthesis part: the first frame that takes the new pitch from the pitch history
            // is heard the driver's look-ahead and the vocoder's delay later. That delay is the vocoder's
            // conditioning's; its excitation runs a frame ahead and glides to a new pitch over the frame,
            // so the new pitch is half heard about half a frame before the whole delay.
            const auto& e = *reinterpret_cast<const Tvk::ResynthesisEngine*> (following.get());
            std::int64_t switched = -1;
            for (std::int64_t i = onset - hop; i < onset + 2000 && switched < 0; ++i)
                if (std::fabs (e.pitch().at (static_cast<std::uint32_t> (i)).held - 220.0f) > 1e-3f)
                    switched = i;
            ASSERT_GE (switched, onset);
            const std::int64_t firstFrame = (switched + e.pitch().renderDelay() + hop - 1) / hop * hop;
            EXPECT_GE (heard - firstFrame, synthesis - hop);
            EXPECT_LT (heard - firstFrame, synthesis);

            // The report of a call describes its first output sample: it turns voiced within a block of the audio.
            std::int64_t reported = -1;
            for (std::size_t b = 20; b < reports.size() && reported < 0; ++b)
                if (reports[b].voiced == 1.0f)
                    reported = static_cast<std::int64_t> (b) * hop - hop;
            ASSERT_GT (reported, 0);
            EXPECT_LE (std::abs (reported - heard), hop);
        }
    }
}

TEST (ResynthesisVocoder, BlockAndBatchStepsAllocateNothing)
{
    const auto vocoder = makeVocoder();
    for (const auto& shape : shapes())
    {
        SCOPED_TRACE (shape.name);
        const auto model = resynthesisModel (shape.analysis, shape.driver);
        const auto engine = makeEngine (*model, vocoder.get());
        ASSERT_NE (engine, nullptr);
        auto control = controlRecord();
        control.formant = 0.1f;
        control.air = 0.5f;
        for (int i = 0; i < 160; ++i)
            control.input[i] = tone (150.0, i);
        TvkResynthesisOutput out {};
        std::vector<float> input (800), cents (800, 100.0f), main (800), second (800);
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] = tone (180.0, static_cast<std::int64_t> (i));
        const auto batch = batchRecord (input, cents);
        const TvkResynthesisBatchOutput planes { main.data(), second.data() };

        AllocationCounter::Scope scope;
        for (int block = 0; block < 40; ++block)
            ASSERT_EQ (Func_e8258087 (engine.get(), &control, &out), 0);
        ASSERT_EQ (Func_bb2a2a42 (engine.get(), &batch, &planes), 0);
        EXPECT_EQ (scope.allocations(), 0);
        EXPECT_EQ (scope.frees(), 0);
    }
}
