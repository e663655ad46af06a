// From notes to samples through the C interface only: the timing model times
// the notes, the pitch model and its generator give the sung pitch frame by
// frame, the timbre model predicts the acoustic frames and the rendering
// engine turns them into audio. The held note must sound at its pitch and the
// rests must be silent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <memory>
#include <vector>

#include "lirava_core.h"
#include "tests/core/PitchTestSupport.h"
#include "tests/core/TimbreTestSupport.h"
#include "tests/core/TimingTestSupport.h"
#include "tools/modelwriter/PitchModelWriter.h"
#include "tools/modelwriter/TimbreModelWriter.h"
#include "tools/modelwriter/TimingModelWriter.h"

namespace
{
namespace W = Tvk::Writer;

constexpr double sampleRate = 32000.0;
constexpr int hop = 160;

struct EngineDeleter
{
    void operator() (TvkRenderEngine* e) const { Func_0425ac3f (e); }
};

/** The fundamental of a periodic stretch: the autocorrelation's first strong peak, refined by a fine DFT search. */
double fundamental (const std::vector<float>& x)
{
    const auto n = static_cast<int> (x.size());
    const int shortest = 20, longest = 640; // 1600 Hz down to 50 Hz
    std::vector<double> r (static_cast<std::size_t> (longest + 1), 0.0);
    for (int lag = 0; lag <= longest; ++lag)
        for (int i = 0; i + lag < n; ++i)
            r[static_cast<std::size_t> (lag)] += static_cast<double> (x[static_cast<std::size_t> (i)]) * x[static_cast<std::size_t> (i + lag)];
    double best = 0.0;
    for (int lag = shortest; lag <= longest; ++lag)
        best = std::max (best, r[static_cast<std::size_t> (lag)]);
    int period = shortest;
    for (int lag = shortest; lag < longest; ++lag)
        if (r[static_cast<std::size_t> (lag)] >= 0.9 * best && r[static_cast<std::size_t> (lag)] >= r[static_cast<std::size_t> (lag + 1)]
            && r[static_cast<std::size_t> (lag)] >= r[static_cast<std::size_t> (lag - 1)])
        {
            period = lag;
            break;
        }

    // Hann-windowed, then the magnitude of one DFT term at a time, in two passes of finer steps.
    std::vector<double> windowed (static_cast<std::size_t> (n));
    for (int i = 0; i < n; ++i)
        windowed[static_cast<std::size_t> (i)] = (0.5 - 0.5 * std::cos (2.0 * M_PI * i / (n - 1))) * x[static_cast<std::size_t> (i)];
    const auto magnitude = [&] (double f) {
        const std::complex<double> turn = std::polar (1.0, -2.0 * M_PI * f / sampleRate);
        std::complex<double> phasor = 1.0, sum = 0.0;
        for (const double v : windowed)
        {
            sum += v * phasor;
            phasor *= turn;
        }
        return std::abs (sum);
    };
    double bestFrequency = sampleRate / period;
    for (const auto& [span, step] : { std::pair { 0.05, 0.25 }, std::pair { 0.0, 0.005 } })
    {
        const double centre = bestFrequency;
        const double from = span > 0.0 ? centre * (1.0 - span) : centre - 0.5, to = span > 0.0 ? centre * (1.0 + span) : centre + 0.5;
        double bestMagnitude = -1.0;
        for (double f = from; f <= to; f += step)
            if (const double m = magnitude (f); m > bestMagnitude)
            {
                bestMagnitude = m;
                bestFrequency = f;
            }
    }
    return bestFrequency;
}

/**
    A spectral-synthesizer timbre model that sings plainly: the harmonic bank
    on, and a frame network of zero weights, so the envelope is flat and every
    harmonic of the sung pitch sounds. The sequence network is seeded random.
*/
W::TimbreModelSpec plainSingerModel()
{
    auto spec = W::consistentTimbreModel (0, W::Fill::random, 4);
    spec.featureCount = 4;
    W::fitSequenceWidths (spec);
    spec.config.kind = "band_split";
    spec.config.pitchRangeLow = -4800.0;
    spec.config.pitchRangeHigh = 3600.0;
    spec.config.optional["synth_kind_width"] = picojson::value (200.0);
    spec.synthParameters["warp_skip"] = picojson::value (1.0); // no noise stage
    spec.rangeWidths = { 80 };
    spec.withFirstStage = false;
    W::NetworkSpec frameNetwork;
    frameNetwork.inputGroupWidths = { 80 };       // the band energies fed back
    frameNetwork.inputTaps = 2;
    frameNetwork.conditioningWidth = 4 + 3;       // the features, the pitch and the controls
    frameNetwork.channels = 8;
    frameNetwork.dilations = { 1, 2 };
    frameNetwork.skipWidth = 8;
    frameNetwork.denseWidth = 8;
    frameNetwork.denseLayerCount = 1;
    frameNetwork.headWidths = { 40 + 20 + 8 };   // envelope, aperiodicity, shape values
    frameNetwork.outputActivation = "tanh";
    frameNetwork.fill = W::Fill::zero;
    spec.secondStage = frameNetwork;
    return spec;
}

struct Rendered
{
    std::vector<float> samples;
    std::int32_t latency = 0;
};

/** Notes to samples, every stage through its exported functions. */
Rendered sing (const std::vector<TimingTest::NoteSpec>& notes, double seconds)
{
    Rendered result;
    const TimingTest::Model timing (W::fixedOutputTimingModel ({}));
    EXPECT_NE (timing.get(), nullptr);
    const auto noteRecords = TimingTest::makeNotes (notes);
    bool timed = false;
    auto segments = timing.segments (TimingTest::sequenceOf (noteRecords, 0, false), &timed);
    EXPECT_TRUE (timed);
    TvkSegmentSequence sequence { segments.data(), static_cast<std::int32_t> (segments.size()) };

    // A rule-based singer without vibrato holds each note's pitch once its transition is over.
    W::HeuristicSingerSpec singer;
    singer.longShape = { 5.0, 0.0, 0.2, 0.1, 0.05 };
    singer.shortEndShape = { 5.0, 0.0, 0.2, 0.1, 0.05 };
    singer.shortShape = { 5.0, 0.0, 0.2, 0.1, 0.05 };
    const auto pitchModel = PitchTest::load (W::heuristicPitchModel ({ singer }));
    EXPECT_NE (pitchModel, nullptr);
    const auto pitchFrames = PitchTest::predict (pitchModel.get(), segments);
    EXPECT_EQ (pitchFrames.result, 0);
    const auto generator = PitchTest::generator (pitchModel.get());
    EXPECT_NE (generator, nullptr);

    const auto timbre = TimbreTest::load (plainSingerModel());
    EXPECT_NE (timbre, nullptr);
    if (timbre == nullptr || generator == nullptr || ! timed)
        return result;
    const auto info = TimbreTest::info (timbre.get());
    const auto frameCount = Func_b2d96da8 (timbre.get(), &sequence);
    std::vector<float> acoustic (static_cast<std::size_t> (frameCount) * static_cast<std::size_t> (info.dim), 0.0f);
    TvkFrameMatrix matrix { acoustic.data(), frameCount, info.dim };
    EXPECT_EQ (Func_133d38ab (timbre.get(), &sequence, &matrix), 0);
    EXPECT_EQ (matrix.frames, frameCount);
    EXPECT_EQ (pitchFrames.frames, frameCount);

    // The spectral synthesizer needs no vocoder. Frames past the stretch are silence, as the engine's caller passes them.
    std::vector<float> silence (static_cast<std::size_t> (info.dim), 0.0f);
    silence[5] = 1000000.0f;
    TvkRenderFrameInput in {};
    in.frame = frameCount > 0 ? acoustic.data() : silence.data();
    in.blendSinger = -1;
    std::unique_ptr<TvkRenderEngine, EngineDeleter> engine (Func_6b47c126 (timbre.get(), nullptr, &in));
    EXPECT_NE (engine, nullptr);
    if (engine == nullptr)
        return result;
    result.latency = Func_a5e8ddbb (engine.get());

    const auto total = static_cast<std::int32_t> (std::ceil (seconds * sampleRate / hop));
    float out[512];
    for (std::int32_t f = 0; f < total; ++f)
    {
        const float* frame = silence.data();
        float pitch = 0.0f;
        if (f < frameCount)
        {
            frame = acoustic.data() + static_cast<std::size_t> (f) * static_cast<std::size_t> (info.dim);
            pitch = PitchTest::step (generator.get(), pitchFrames.frame (f)).pitchCents;
        }
        else
            silence[6] = static_cast<float> (f - frameCount) * 0.005f;
        in.frame = frame;
        in.pitchCents = std::min (4800.0f, std::max (-5400.0f, pitch));
        EXPECT_EQ (Func_92864e29 (engine.get(), &in, out), 0) << "frame " << f;
        for (int i = 0; i < hop; ++i)
            result.samples.push_back (out[i] + out[256 + i]);
    }
    return result;
}

TEST (CoreSings, HeldNotesSoundAtTheirPitchAndRestsAreSilent)
{
    using TimingTest::rest;
    using TimingTest::sung;
    // Two held notes, 293.66 Hz and 493.88 Hz, between rests.
    const std::vector<TimingTest::NoteSpec> notes { rest (0.0, 0.6), sung (0.6, 1.6, -700.0f, { "a" }),
                                                    sung (1.6, 2.6, 200.0f, { "a" }), rest (2.6, 3.2) };
    const auto r = sing (notes, 3.2);
    ASSERT_FALSE (r.samples.empty());
    for (const float s : r.samples)
        ASSERT_TRUE (std::isfinite (s));

    // The steady part of each note (after its transition), where the output lags the input by the latency.
    struct Held { double from, to; float cents; };
    for (const Held h : { Held { 1.05, 1.5, -700.0f }, Held { 2.05, 2.5, 200.0f } })
    {
        SCOPED_TRACE (h.cents);
        const auto at = [&] (double t) { return static_cast<std::ptrdiff_t> (t * sampleRate) + r.latency; };
        const std::vector<float> held (r.samples.begin() + at (h.from), r.samples.begin() + at (h.to));
        double energy = 0.0;
        for (const float s : held)
            energy += static_cast<double> (s) * s;
        ASSERT_GT (energy / static_cast<double> (held.size()), 1e-8) << "the held note is silent";
        EXPECT_NEAR (fundamental (held), 440.0 * std::pow (2.0, h.cents / 1200.0), 1.0);
    }

    // Inside each rest, away from its edges, the engine mutes what it renders.
    for (const auto& [from, to] : { std::pair { 0.15, 0.45 }, std::pair { 2.75, 3.05 } })
        for (auto i = static_cast<std::size_t> (from * sampleRate); i < static_cast<std::size_t> (to * sampleRate); ++i)
            ASSERT_EQ (r.samples[i], 0.0f) << "sample " << i;
}
} // namespace
