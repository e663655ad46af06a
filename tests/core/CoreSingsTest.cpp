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
#include "tests/core/SungRenderSupport.h"
#include "tests/core/TimbreTestSupport.h"
#include "tests/core/TimingTestSupport.h"
#include "tools/modelwriter/PitchModelWriter.h"
#include "tools/modelwriter/TimbreModelWriter.h"
#include "tools/modelwriter/TimingModelWriter.h"

namespace
{
namespace W = Tvk::Writer;

using SungRender::sampleRate;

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

using SungRender::Rendered;

/** Notes to samples, every stage through its exported functions. */
Rendered sing (const std::vector<TimingTest::NoteSpec>& notes, double seconds)
{
    const TimingTest::Model timing (W::fixedOutputTimingModel ({}));
    EXPECT_NE (timing.get(), nullptr);
    const auto noteRecords = TimingTest::makeNotes (notes);
    bool timed = false;
    auto segments = timing.segments (TimingTest::sequenceOf (noteRecords, 0, false), &timed);
    EXPECT_TRUE (timed);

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
        return {};
    // The spectral synthesizer needs no vocoder.
    SungRender::Options options;
    options.countSilentSeconds = true;
    return SungRender::render (timbre.get(), segments, pitchFrames, generator.get(), seconds, options);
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
