// The resynthesis engine's spectral front end: its latency against the delay
// measured in the output, the excitation rings, the features it reports per
// frame, the feedback of its own output's band levels, where its analysis
// stack comes from and what it refuses (its singing is checked with the
// engine's own tests).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "core/render/FrameSynthesizer.h"
#include "core/render/ResynthesisEngine.h"
#include "core/render/ResynthesisFeatures.h"
#include "lirava_core.h"
#include "tests/core/AllocationCounter.h"
#include "tests/core/ResynthesisFixtures.h"
#include "tools/modelwriter/ModelFileWriter.h"
#include "tools/modelwriter/TimbreModelWriter.h"

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = 32000.0;
using namespace RenderFixtures;
using namespace ResynthesisFixtures;

ResynthesisPtr makeEngine (const Tvk::TimbreModel& model)
{
    const auto p = params (nullptr);
    return ResynthesisPtr (Func_b3549a42 (const_cast<Tvk::TimbreModel*> (&model), &p));
}

const Tvk::ResynthesisEngine& inner (const ResynthesisPtr& e)
{
    return *reinterpret_cast<const Tvk::ResynthesisEngine*> (e.get());
}

float tone (double hz, std::int64_t n, double amplitude = 0.5)
{
    return static_cast<float> (amplitude * std::sin (2.0 * kPi * hz * static_cast<double> (n) / kRate));
}

/** Runs blocks of input(n) through the block step; returns main + second per output sample. */
std::vector<float> runBlocks (TvkResynthesisEngine* engine, int blocks, const std::function<float (std::int64_t)>& input,
                              std::vector<TvkResynthesisOutput>* reports = nullptr)
{
    std::vector<float> out;
    auto c = controlRecord();
    TvkResynthesisOutput o {};
    for (int block = 0; block < blocks; ++block)
    {
        for (int i = 0; i < 160; ++i)
            c.input[i] = input (static_cast<std::int64_t> (block) * 160 + i);
        EXPECT_EQ (Func_e8258087 (engine, &c, &o), 0);
        for (int i = 0; i < 160; ++i)
        {
            EXPECT_TRUE (std::isfinite (o.main[i]) && std::isfinite (o.second[i])) << block << " " << i;
            out.push_back (o.main[i] + o.second[i]);
        }
        if (reports != nullptr)
            reports->push_back (o);
    }
    return out;
}
} // namespace

TEST (ResynthesisSpectral, LatencyIsTheSlowerInputPathPlusTheFrameNetworksLookAheadAndOneHop)
{
    struct Case { const char* name; KindZeroShape shape; };
    KindZeroShape centred;
    centred.mode = "centred";
    KindZeroShape twoConfigs;
    twoConfigs.secondConfigBands = 40;
    const Case cases[] = { { "causal frame network", {} }, { "centred frame network", centred }, { "two configurations", twoConfigs } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto model = spectralResynthesisModel (c.shape);
        auto engine = makeEngine (*model);
        ASSERT_NE (engine, nullptr);
        const auto& e = inner (engine);
        ASSERT_NE (e.synthesizer(), nullptr);

        // Analysis: half the 1024-point window plus one stacked frame; f0: the tracker and the look-back,
        // which covers half the longest synthesis window and half the 512-point sub-frame.
        const std::int32_t longestWindow = c.shape.secondConfigBands > 0 ? 1024 : 512;
        EXPECT_EQ (e.lookBack(), std::max (256, longestWindow / 2));
        const std::int32_t tracker = e.pitch().trackerDelay();
        const std::int32_t slower = std::max (512 + 160, tracker + e.lookBack());
        const std::int32_t la = Tvk::networkLookAhead (model->secondStageNetwork);
        if (c.shape.mode == "centred")
            EXPECT_GT (la, 0);
        EXPECT_EQ (e.pitch().renderDelay(), slower);
        EXPECT_EQ (Func_87a2cfb3 (engine.get()), slower + 160 * la + 160);
        EXPECT_EQ (Func_67a90e12 (engine.get()), Func_87a2cfb3 (engine.get()) + 160);
        // The report waits for the look-ahead and the hop a frame is played over.
        EXPECT_EQ (e.synthesisDelayFrames(), la + 1);
    }
}

TEST (ResynthesisSpectral, APitchOnsetIsHeardAndReportedOneLatencyLater)
{
    // Silence holds the initial 220 Hz; the input then sings 330 Hz. The output switches over one
    // latency (plus the block the control record waits) after the onset, a little later by the
    // few samples the tracker takes to call the tone voiced, never a frame later.
    const auto model = spectralResynthesisModel();
    for (const std::int64_t onset : { 16000, 16053, 16111, 16170, 16333 })
    {
        SCOPED_TRACE (onset);
        auto engine = makeEngine (*model);
        ASSERT_NE (engine, nullptr);
        const std::int64_t latency = Func_87a2cfb3 (engine.get());
        std::vector<TvkResynthesisOutput> reports;
        const auto out = runBlocks (engine.get(), 200, [&] (std::int64_t n) { return n < onset ? 0.0f : tone (330.0, n); }, &reports);

        std::int64_t heard = -1;
        for (std::size_t s = 8000; s + 320 < out.size() && heard < 0; s += 16)
            if (FrameSynthTest::magnitudeAt (out, s, s + 320, 330.0) > FrameSynthTest::magnitudeAt (out, s, s + 320, 220.0))
                heard = static_cast<std::int64_t> (s) + 160 - 160; // the window's centre, less the block delay
        ASSERT_GT (heard, 0);
        EXPECT_GE (heard - onset, latency - 80);
        EXPECT_LT (heard - onset, latency + 160);

        // The report of a call describes its first output sample: it turns voiced within a block of the audio.
        std::int64_t reported = -1;
        for (std::size_t b = 20; b < reports.size() && reported < 0; ++b)
            if (reports[b].voiced == 1.0f)
                reported = static_cast<std::int64_t> (b) * 160 - 160;
        ASSERT_GT (reported, 0);
        EXPECT_LE (std::abs (reported - heard), 160);
    }
}

TEST (ResynthesisSpectral, ExcitationRowsRunAheadOfTheRenderPositionAtTheRenderPitch)
{
    // An absolute pitch: every render value is 440 Hz shifted, from the first sample on.
    const auto model = spectralResynthesisModel();
    const auto p = params (nullptr);
    auto engine = Tvk::ResynthesisEngine::create (*model, p);
    Tvk::ResynthesisSampleControls c;
    c.followInputPitch = false;
    c.pitchCents = 100.0f;
    const double f = std::exp2 (100.0f / 1200.0f) * 440.0f; // as the engine computes it, in float
    const int count = 5000;
    for (int n = 0; n < count; ++n)
        engine->processSample (c, 0.0f, nullptr, nullptr, nullptr, nullptr);

    const auto& s = *engine->synthesizer();
    const auto ahead = static_cast<std::uint32_t> (engine->lookBack() - engine->pitch().renderDelay());
    EXPECT_EQ (s.harmonicRing().writeCount, ahead + static_cast<std::uint32_t> (count));
    // The partials run at a half and a third of the render pitch.
    const auto& partials = s.partialRing();
    ASSERT_EQ (partials.first, 2);
    ASSERT_EQ (partials.last, 3);
    for (int d = 2; d <= 3; ++d)
    {
        const double cycles = count * f / d / kRate;
        EXPECT_NEAR (partials.phases[static_cast<std::size_t> (d - 2)], cycles - std::floor (cycles), 1e-6) << d;
        // The last row holds the cosine of the phase before the last step.
        const double before = (count - 1) * f / d / kRate;
        const std::uint32_t row = (ahead + static_cast<std::uint32_t> (count - 1)) & static_cast<std::uint32_t> (partials.mask);
        EXPECT_NEAR (partials.rows[row * static_cast<std::uint32_t> (partials.stride) + static_cast<std::uint32_t> (d - 2)],
                     std::cos (2.0 * kPi * (before - std::floor (before))), 1e-4)
            << d;
    }
}

TEST (ResynthesisSpectral, EachFrameReportsItsAnalysedAndSynthesizedBands)
{
    const auto model = spectralResynthesisModel();
    const auto p = params (nullptr);
    auto engine = Tvk::ResynthesisEngine::create (*model, p);
    const auto bands = static_cast<std::size_t> (model->analysisMel.bandCount);
    const float unset = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> analysed (bands, unset), synthesized (bands, unset);
    Tvk::ResynthesisSampleControls c;
    std::vector<float> quiet, loud;
    for (int n = 0; n < 32000; ++n)
    {
        std::fill (analysed.begin(), analysed.end(), unset);
        std::fill (synthesized.begin(), synthesized.end(), unset);
        bool frame = false;
        // Silence first, then a tone.
        const float x = n < 16000 ? 0.0f : tone (300.0, n, 0.3);
        engine->processSample (c, x, nullptr, nullptr, nullptr, &frame, analysed.data(), synthesized.data());
        ASSERT_EQ (frame, n % 160 == 0) << n;
        if (! frame)
        {
            ASSERT_TRUE (std::isnan (analysed[0]) && std::isnan (synthesized[0])) << n;
            continue;
        }
        const auto& levels = engine->synthesizer()->levelFrame();
        for (std::size_t k = 0; k < bands; ++k)
        {
            ASSERT_TRUE (std::isfinite (analysed[k])) << n << " " << k;
            ASSERT_EQ (synthesized[k], levels[k]) << n << " " << k;
        }
        if (n == 15840)
            quiet = analysed;
        if (n == 31840)
            loud = analysed;
    }
    ASSERT_EQ (quiet.size(), bands);
    ASSERT_EQ (loud.size(), bands);
    double rise = 0.0;
    for (std::size_t k = 0; k < bands; ++k)
    {
        EXPECT_NEAR (quiet[k], -140.0f, 0.01f) << k; // silence reads the floor
        rise = std::max (rise, static_cast<double> (loud[k] - quiet[k]));
    }
    EXPECT_GT (rise, 60.0);
    // The synthesized levels of a sung frame are above the floor somewhere.
    const auto& levels = engine->synthesizer()->levelFrame();
    EXPECT_GT (*std::max_element (levels.begin(), levels.begin() + static_cast<std::ptrdiff_t> (bands)), -125.0f);

    // The vocoder path reports neither.
    auto vocoderModel = resynthesisModel();
    auto vocoder = makeVocoder();
    auto onVocoder = Tvk::ResynthesisEngine::create (*vocoderModel, params (vocoder.get()));
    EXPECT_EQ (onVocoder->synthesizer(), nullptr);
    std::fill (analysed.begin(), analysed.end(), unset);
    bool frame = false;
    onVocoder->processSample (c, 0.1f, nullptr, nullptr, nullptr, &frame, analysed.data(), synthesized.data());
    EXPECT_TRUE (frame);
    EXPECT_TRUE (std::isnan (analysed[0]));
}

TEST (ResynthesisSpectral, FurtherConfigurationsAreFedTheBandLevelsOfTheOutput)
{
    KindZeroShape shape;
    shape.secondConfigBands = 40;
    const auto model = spectralResynthesisModel (shape);
    const auto p = params (nullptr);
    auto engine = Tvk::ResynthesisEngine::create (*model, p);
    const auto& synth = *engine->synthesizer();
    Tvk::ResynthesisSampleControls c;
    std::vector<float> out;
    const int frames = 120;
    // Through the hop the last frame (at sample n) wrote, which is played from n on.
    for (int n = 0; n < (frames + 1) * 160; ++n)
        out.push_back (engine->processSample (c, tone (250.0, n), nullptr, nullptr, nullptr, nullptr));

    // That frame analysed the 1024 output samples centred four hops before the hop it wrote
    // (ring positions n - 160 .. n - 1), each played one hop after its ring position.
    const std::int64_t n = static_cast<std::int64_t> (frames) * 160;
    const std::int64_t first = n - 4 * 160 - 512 + 160;
    ASSERT_LE (first + 1024, static_cast<std::int64_t> (out.size()));
    std::vector<double> x (1024);
    double windowSum = 0.0;
    for (int i = 0; i < 1024; ++i)
        windowSum += 0.5 - 0.5 * std::cos (2.0 * kPi * i / 1024.0);
    for (int i = 0; i < 1024; ++i)
        x[static_cast<std::size_t> (i)] = out[static_cast<std::size_t> (first + i)] * (0.5 - 0.5 * std::cos (2.0 * kPi * i / 1024.0)) / (0.5 * windowSum);
    std::vector<float> magnitudes (513);
    for (int k = 0; k <= 512; ++k)
    {
        double re = 0.0, im = 0.0;
        for (int i = 0; i < 1024; ++i)
        {
            const double angle = 2.0 * kPi * static_cast<double> ((k * i) % 1024) / 1024.0;
            re += x[static_cast<std::size_t> (i)] * std::cos (angle);
            im -= x[static_cast<std::size_t> (i)] * std::sin (angle);
        }
        magnitudes[static_cast<std::size_t> (k)] = static_cast<float> (std::sqrt (re * re + im * im));
    }
    Tvk::BandLayout layout;
    Tvk::FrameSynthesizer::layoutBands (layout, model->synthesisMels[1]);
    std::vector<float> expected (40);
    Tvk::FrameSynthesizer::filterbankToDb (layout, magnitudes.data(), expected.data(), true);

    const auto& feedback = synth.feedbackLevels();
    ASSERT_EQ (feedback.size(), 120u);

    double loudest = -1000.0;
    for (int k = 0; k < 40; ++k)
    {
        // Single-precision transform against the double reference: close, if looser far below full scale.
        const float want = expected[static_cast<std::size_t> (k)];
        EXPECT_NEAR (feedback[static_cast<std::size_t> (80 + k)], want, want > -120.0f ? 0.05 : 0.5) << k;
        loudest = std::max (loudest, static_cast<double> (expected[static_cast<std::size_t> (k)]));
    }
    EXPECT_GT (loudest, -125.0); // well above the -140 dB floor: the output is there to be measured
    // The first configuration's part is the synthesizer's own level frame.
    for (int k = 0; k < 80; ++k)
        EXPECT_EQ (feedback[static_cast<std::size_t> (k)], synth.levelFrame()[static_cast<std::size_t> (k)]) << k;
}

TEST (ResynthesisSpectral, BlockStepAllocatesNothingOnEveryNonVocoderSetUp)
{
    KindZeroShape centred;
    centred.mode = "centred";
    KindZeroShape twoConfigs;
    twoConfigs.secondConfigBands = 40;
    struct Case { const char* name; std::int32_t type; KindZeroShape shape; };
    const Case cases[] = { { "centred frame network", 0, centred }, { "output fed back", 0, twoConfigs }, { "type 2", 2, {} } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto model = spectralResynthesisModel (c.shape);
        model->engineType = c.type;
        auto engine = makeEngine (*model);
        ASSERT_NE (engine, nullptr);
        auto control = controlRecord();
        TvkResynthesisOutput out {};
        for (int i = 0; i < 160; ++i)
            control.input[i] = tone (150.0, i);
        AllocationCounter::Scope scope;
        for (int block = 0; block < 40; ++block)
            ASSERT_EQ (Func_e8258087 (engine.get(), &control, &out), 0);
        EXPECT_EQ (scope.allocations(), 0);
        EXPECT_EQ (scope.frees(), 0);
    }
}

TEST (ResynthesisSpectral, CreateRefusesAFrontEndItCannotRunWithoutLeaking)
{
    struct Case { const char* name; std::function<void (Tvk::TimbreModel&)> change; };
    const Case cases[] = {
        { "no synthesis configurations", [] (Tvk::TimbreModel& m) { m.synthesisMels.clear(); } },
        { "type 2 as loaded: no frame network", [] (Tvk::TimbreModel& m) { m.engineType = 2; m.secondStageNetwork = Tvk::Network {}; } },
        { "synthesis hop off the analysis hop", [] (Tvk::TimbreModel& m) { m.synthesisMels[0].hop = 80; } },
        { "frame shorter than its trailing outputs", [] (Tvk::TimbreModel& m) { m.config.trailingOutputs = 1000; } },
        { "history frames negative", [] (Tvk::TimbreModel& m) { m.config.spareIntA = -1; } },
        { "stack not what the analysis network takes", [] (Tvk::TimbreModel& m) { m.config.spareIntB = 1; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto model = spectralResynthesisModel();
        c.change (*model);
        const auto p = params (nullptr);
        AllocationCounter::Scope scope;
        EXPECT_EQ (Func_b3549a42 (model.get(), &p), nullptr);
        EXPECT_EQ (scope.allocations(), scope.frees());
    }
}

TEST (ResynthesisSpectral, AnalysisStackAndHistoryComeFromTheTimbreModelFile)
{
    // A kind-0 file that the spectral engine renders, with an analysis side that
    // maps stacked frames to one acoustic frame; files written before these members load with
    // a stack of one frame and no further history.
    struct Case { const char* name; std::optional<std::int32_t> stack, history; std::int32_t B, A; };
    const Case cases[] = {
        { "members absent", std::nullopt, std::nullopt, 1, 0 },
        { "three stacked, two more kept", 3, 2, 3, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto spec = kindZeroFileSpec();
        spec.analysisStackFrames = c.stack;
        spec.analysisHistoryFrames = c.history;
        spec.analysisNetwork.inputGroupWidths = { spec.analysisBands * c.B };
        spec.analysisNetwork.headWidths = { spec.featureCount };
        const auto bytes = Tvk::Writer::modelFile (Tvk::Writer::timbreModel (spec), Tvk::Writer::ContainerKind::plain, 5u);
        std::unique_ptr<TvkTimbreModel, void (*) (TvkTimbreModel*)> model (
            Func_47a12a73 (bytes.data(), static_cast<std::int32_t> (bytes.size())), Func_2c6cd280);
        ASSERT_NE (model, nullptr);

        const auto p = params (nullptr);
        ResynthesisPtr engine (Func_b3549a42 (model.get(), &p));
        ASSERT_NE (engine, nullptr);
        const auto& e = inner (engine);
        EXPECT_EQ (e.stackFrames(), c.B);
        EXPECT_EQ (e.historyFrames(), c.A);
        // The history and the stack push the analysed frame further back.
        const auto& m = *reinterpret_cast<const Tvk::TimbreModel*> (model.get());
        const std::int32_t lead = m.analysisMel.windowLength / 2 + (c.A + c.B - 1) * m.analysisMel.hop;
        const std::int32_t pitchPath = e.pitch().trackerDelay() + e.lookBack();
        EXPECT_EQ (e.inputDelay(), std::max (0, pitchPath - lead));
        EXPECT_EQ (e.pitch().renderDelay(), std::max (lead, pitchPath));
        const auto out = runBlocks (engine.get(), 40, [] (std::int64_t n) { return tone (220.0, n); });
        EXPECT_GT (FrameSynthTest::rms (out, 20 * 160, out.size()), 0.0);

        // A stack the analysis network does not take is refused.
        auto& config = const_cast<Tvk::TimbreModel&> (m).config;
        config.spareIntB = c.B + 1;
        EXPECT_EQ (Func_b3549a42 (model.get(), &p), nullptr);
    }
}
