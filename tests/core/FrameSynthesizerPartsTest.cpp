#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "core/nn/ModelArena.h"
#include "core/render/Dft.h"
#include "core/render/FrameSynthesizer.h"
#include "core/render/FrequencyScale.h"
#include "tests/core/FrameSynthesizerTestSupport.h"

namespace
{
using namespace FrameSynthTest;
using Tvk::Writer::Fill;
namespace Scale = Tvk::FrequencyScale;
} // namespace

// ---- band layouts, windows and the filterbank -----------------------------------

TEST (FrameSynthesizerParts, BandEdgesSpanTheConfiguredRangeOnEveryScale)
{
    for (const std::int32_t scale : { Tvk::MelConfig::kScaleSlaney, Tvk::MelConfig::kScaleHtk, Tvk::MelConfig::kScaleWarped })
    {
        SCOPED_TRACE (scale);
        auto config = analysisConfig();
        config.scaleKind = scale;
        config.warpAlpha = 0.4f;
        Tvk::BandLayout layout;
        Tvk::FrameSynthesizer::layoutBands (layout, config);
        ASSERT_EQ (layout.edges.size(), 82u);
        EXPECT_NEAR (layout.edges.front(), 50.0f, 0.05f);
        EXPECT_NEAR (layout.edges.back(), 15000.0f, 1.0f);
        EXPECT_TRUE (std::is_sorted (layout.edges.begin(), layout.edges.end()));
        // Equal steps on the scale.
        const float step = Scale::toScale (layout.edges[1], scale, 0.4f, sampleRate)
                           - Scale::toScale (layout.edges[0], scale, 0.4f, sampleRate);
        const float last = Scale::toScale (layout.edges[81], scale, 0.4f, sampleRate)
                           - Scale::toScale (layout.edges[80], scale, 0.4f, sampleRate);
        EXPECT_NEAR (last, step, 1e-3f * std::abs (step) + 1e-4f);
    }
}

TEST (FrameSynthesizerParts, SlaneyScaleIsLinearBelowOneKilohertz)
{
    EXPECT_NEAR (Scale::toScale (1000.0f, 0, 0.0f, sampleRate), 15.000001f, 1e-5f);
    EXPECT_NEAR (Scale::fromScale (15.000001f, 0, 0.0f, sampleRate), 1000.0f, 1e-2f);
    EXPECT_NEAR (Scale::toScale (500.0f, 0, 0.0f, sampleRate), 0.5f * Scale::toScale (1000.0f, 0, 0.0f, sampleRate), 1e-4f);
    EXPECT_NEAR (Scale::fromScale (Scale::toScale (7000.0f, 0, 0.0f, sampleRate), 0, 0.0f, sampleRate), 7000.0f, 0.05f);
    // The warped axis runs from 0 at 0 Hz to 1 at half the sample rate, and back.
    EXPECT_NEAR (Scale::toScale (0.0f, 2, 0.5f, sampleRate), 0.0f, 1e-6f);
    EXPECT_NEAR (Scale::toScale (16000.0f, 2, 0.5f, sampleRate), 1.0f, 1e-5f);
    EXPECT_NEAR (Scale::fromScale (Scale::toScale (3000.0f, 2, 0.5f, sampleRate), 2, 0.5f, sampleRate), 3000.0f, 0.5f);
}

TEST (FrameSynthesizerParts, AnalysisWindowsSumToTwoAndSitCentred)
{
    for (std::int32_t kind = 0; kind <= 18; ++kind)
    {
        SCOPED_TRACE (kind);
        const auto w = Tvk::FrameSynthesizer::analysisWindow (kind, 1000, 1024);
        ASSERT_EQ (w.size(), 1024u);
        EXPECT_NEAR (std::accumulate (w.begin(), w.end(), 0.0), 2.0, 1e-5);
        EXPECT_TRUE (std::all_of (w.begin(), w.begin() + 12, [] (float v) { return v == 0.0f; }));
        EXPECT_TRUE (std::all_of (w.end() - 12, w.end(), [] (float v) { return v == 0.0f; }));
        // Symmetric about its centre (period W: w[j] = w[W - j]).
        for (std::int32_t j = 1; j < 500; j += 37)
            EXPECT_NEAR (w[static_cast<std::size_t> (12 + j)], w[static_cast<std::size_t> (12 + 1000 - j)], 1e-6f);
    }
    const auto flat = Tvk::FrameSynthesizer::analysisWindow (0, 512, 512);
    EXPECT_TRUE (std::all_of (flat.begin(), flat.end(), [] (float v) { return std::abs (v - 2.0f / 512.0f) < 1e-9f; }));
    const auto hann = Tvk::FrameSynthesizer::analysisWindow (1, 512, 512);
    EXPECT_EQ (hann[0], 0.0f);
    EXPECT_NEAR (hann[256], 2.0f / 256.0f, 1e-7f) << "peak of a Hann window summing to 2";
}

TEST (FrameSynthesizerParts, FilterbankOfSilenceGivesTheFloorAndOfAToneItsBand)
{
    for (const bool power : { false, true })
    {
        SCOPED_TRACE (power);
        auto config = analysisConfig (512, 40);
        config.isPower = power;
        config.minLevelDb = -120.0f;
        Tvk::BandLayout layout;
        const float floor = Tvk::FrameSynthesizer::layoutBands (layout, config);
        EXPECT_FLOAT_EQ (floor, power ? 1e-12f : 1e-6f);

        std::vector<float> spectrum (257, 0.0f), levels (40, 0.0f);
        Tvk::FrameSynthesizer::filterbankToDb (layout, spectrum.data(), levels.data(), true);
        for (float l : levels)
            ASSERT_NEAR (l, -120.0f, 1e-3f);

        // One bin at a band's peak edge lands in that band and its neighbours only.
        const std::size_t band = 20;
        const auto bin = static_cast<std::size_t> (std::lround (layout.edges[band + 1] * 512.0f / sampleRate));
        spectrum[bin] = 1.0f;
        Tvk::FrameSynthesizer::filterbankToDb (layout, spectrum.data(), levels.data(), true);
        EXPECT_GT (levels[band], -60.0f);
        for (std::size_t b = 0; b < 40; ++b)
            if (b + 1 < band || b > band + 1)
                EXPECT_NEAR (levels[b], -120.0f, 1e-3f) << b;

        // Without the added floor the floor is a lower bound only.
        std::fill (spectrum.begin(), spectrum.end(), 0.0f);
        Tvk::FrameSynthesizer::filterbankToDb (layout, spectrum.data(), levels.data(), false);
        EXPECT_NEAR (levels[0], -120.0f, 1e-3f);
    }
}

TEST (FrameSynthesizerParts, MinimumPhaseOfAFlatSpectrumIsZeroAndOfASlopeIsNot)
{
    Tvk::Dft dft;
    dft.setup (512, 512);
    std::vector<float> flat (257, -30.0f), phase (257, 1.0f);
    Tvk::FrameSynthesizer::inverseHalfSpectrum (dft, flat.data(), phase.data());
    for (float p : phase)
        ASSERT_NEAR (p, 0.0f, 1e-5f);

    // A one-pole low-pass |H|^2 = 1 / (1 + a^2 - 2 a cos w) has phase -atan(a sin w / (1 - a cos w)).
    const double a = 0.5;
    std::vector<float> lowPass (257);
    for (std::size_t i = 0; i < 257; ++i)
    {
        const double w = M_PI * static_cast<double> (i) / 256.0;
        lowPass[i] = static_cast<float> (-10.0 * std::log10 (1.0 + a * a - 2.0 * a * std::cos (w)));
    }
    Tvk::FrameSynthesizer::inverseHalfSpectrum (dft, lowPass.data(), phase.data());
    for (std::size_t i = 0; i < 257; i += 16)
    {
        const double w = M_PI * static_cast<double> (i) / 256.0;
        EXPECT_NEAR (phase[i], -std::atan (a * std::sin (w) / (1.0 - a * std::cos (w))), 2e-3) << i;
    }
}

TEST (FrameSynthesizerParts, RingsArePowersOfTwoAndTheHarmonicRowsFollowThePhase)
{
    Tvk::Arena arena (1 << 20);
    Tvk::HarmonicRing ring;
    Tvk::HarmonicRing::init (ring, 200, 300, arena, sampleRate);
    EXPECT_EQ (ring.rowCount, 512);
    EXPECT_EQ (ring.mask, 511);
    EXPECT_EQ (ring.rowLength, 192) << "at most 24 groups of 8 harmonics";
    EXPECT_EQ (ring.stride, 192);

    // 1000 Hz: 16000 / 1000 / 8 + 1 = 3 groups, 24 harmonics; the rest of the row is zero.
    for (int n = 0; n < 10; ++n)
        ring.push (1000.0f);
    const float* row = ring.row (9);
    const double cycles = 9.0 * 1000.0 / sampleRate;
    for (int k = 1; k <= 24; ++k)
        EXPECT_NEAR (row[k - 1], std::cos (2.0 * M_PI * k * cycles), 2e-3) << k;
    EXPECT_TRUE (std::all_of (row + 24, row + ring.stride, [] (float v) { return v == 0.0f; }));
    EXPECT_NEAR (ring.rowPhase[9], 2.0 * M_PI * cycles, 1e-5);

    Tvk::PartialRing partials;
    Tvk::PartialRing::init (partials, 2, 3, 300, arena, sampleRate);
    EXPECT_EQ (partials.rowCount, 512);
    EXPECT_EQ (partials.rowLength, 2);
    EXPECT_EQ (partials.stride, 8);
    Tvk::OverlapBuffer overlap;
    Tvk::OverlapBuffer::init (overlap, 2, 320);
    EXPECT_EQ (overlap.data.size(), 640u);
    EXPECT_EQ (overlap.blocks.size(), 2u);
}

// ---- one sub-frame from a chosen parameter slice --------------------------------

namespace
{
/** A slice of network outputs: envelope values, aperiodicity values, then the eight shapes. */
std::vector<float> flatSlice (float envelope, float aperiodicity)
{
    std::vector<float> s (sliceWidth, 0.0f);
    std::fill (s.begin(), s.begin() + envelopeBins, envelope);
    std::fill (s.begin() + envelopeBins, s.begin() + envelopeBins + aperiodicityBins, aperiodicity);
    return s;
}

struct SubFrame
{
    Rig rig;
    std::vector<float> harmonic, noise, levels;
    float level = 0.0f;

    /** The envelope range defaults to the stored -1 / -1 (read as 0 Hz and fs / 2). */
    explicit SubFrame (bool noiseStage = false, float lowHz = -1.0f, float highHz = -1.0f)
    {
        if (noiseStage)
            rig.settings.params.warpSkip = -1;
        rig.settings.params.lowFrequency = lowHz;
        rig.settings.params.highFrequency = highHz;
        rig.configure();
        for (int n = 0; n < 1024; ++n)
            rig.ring.push (440.0f);
        harmonic.assign (512, 0.0f);
        noise.assign (512, 0.0f);
        levels.assign (80, 0.0f);
    }

    void run (const std::vector<float>& slice, float pitch = 0.0f, float formant = 0.0f)
    {
        rig.synth.synthesizeSubFrame (slice.data(), 200, 700, levels.data(), pitch, 1.0f, 1.0f, formant, 5e-5f,
                                      rig.ring, harmonic.data(), noise.data(), &level);
    }

    const Tvk::SpectralVoice& voice() const { return rig.synth.spectralVoice(); }
};

/** Network output v for an envelope level in dB (linear encoding: (v + 1) 70 - 140). */
float envelopeValue (float db) { return (db + 140.0f) / 70.0f - 1.0f; }
} // namespace

TEST (FrameSynthesizerParts, HarmonicCountFollowsTheSampleRateAndK)
{
    SubFrame f;
    f.run (flatSlice (envelopeValue (-60.0f), 0.0f));
    // 440 Hz at 32 kHz: harmonics 1 .. 36 lie below 16 kHz; the 37th would not.
    const auto& a = f.voice().amplitudes;
    EXPECT_NEAR (a[0], 1e-3f, 1e-5f);
    EXPECT_NEAR (a[35], 1e-3f, 1e-5f);
    EXPECT_EQ (a[36], 0.0f);
    // The harmonic level measure of a steady sum of harmonics is its RMS.
    EXPECT_NEAR (f.level, 1e-3f * std::sqrt (36.0f / 2.0f), 2e-4f);
}

TEST (FrameSynthesizerParts, LevelLimiterSilencesOrLowersLoudSubFrames)
{
    // 36 harmonics of amplitude A: mean power 18 A^2.
    auto levelFor = [] (float meanPowerDb) {
        const float amplitude = std::sqrt (std::pow (10.0f, meanPowerDb / 10.0f) / 18.0f);
        SubFrame f;
        f.run (flatSlice (envelopeValue (20.0f * std::log10 (amplitude)), 0.0f));
        double sum = 0.0;
        for (float h : f.voice().harmonicSignal)
            sum += static_cast<double> (h) * h;
        return 10.0 * std::log10 (sum / 512.0 + 1e-30);
    };
    EXPECT_LT (levelFor (-5.0f), -200.0) << "above -6.02 dB: silence";
    EXPECT_NEAR (levelFor (-9.0f), -9.0 - 0.0375 * 3.04 * 20.0, 0.3) << "between -12.04 and -6.02 dB: lowered";
    EXPECT_NEAR (levelFor (-20.0f), -20.0, 0.3) << "below -12.04 dB: untouched";
}

TEST (FrameSynthesizerParts, NarrowHighPeaksAreFlattenedAndLowOnesKept)
{
    // Envelope bins on the HTK scale between 0 Hz and 16 kHz (flattening places the bins by the
    // stored range): find a bin above 4 kHz and one below 1.5 kHz.
    SubFrame f (false, 0.0f, 16000.0f);
    const auto& v = f.voice();
    auto binFrequency = [&] (int bin) {
        const float m = v.storedLow + static_cast<float> (bin) * (v.storedHigh - v.storedLow) / (envelopeBins - 1);
        return Scale::fromScale (m, Scale::htkMel, 0.0f, sampleRate);
    };
    int high = 1, low = 1;
    while (binFrequency (high) < 4500.0f)
        ++high;
    while (binFrequency (low + 1) < 1500.0f)
        ++low;
    ASSERT_LT (binFrequency (low), 1500.0f);

    for (const int peak : { high, low })
    {
        SCOPED_TRACE (binFrequency (peak));
        auto slice = flatSlice (envelopeValue (-40.0f), 0.0f);
        slice[static_cast<std::size_t> (peak)] = envelopeValue (-30.0f);
        f.run (slice);
        const float after = v.envelope[static_cast<std::size_t> (peak) + 1];
        if (peak == high)
            EXPECT_NEAR (after, -37.0f, 0.01f) << "lowered to the neighbours + 3 dB";
        else
            EXPECT_NEAR (after, -30.0f, 0.01f) << "below 1500 Hz nothing is flattened";
        EXPECT_EQ (v.envelope[0], v.envelope[1]) << "front guard";
        EXPECT_EQ (v.envelope[envelopeBins + 1], v.envelope[envelopeBins]) << "back guards";
        EXPECT_EQ (v.envelope[envelopeBins + 2], v.envelope[envelopeBins]);
    }
}

TEST (FrameSynthesizerParts, StrongNoiseAtTheTopOfTheBandSilencesTheNoise)
{
    // Aperiodicity 0 dB on a -30 dB envelope: Q = -30 dB above 15 kHz, louder than -32 dB,
    // so every noise bin drops to -140 dB; on a -60 dB envelope the noise passes at -60 dB.
    SubFrame loud (true), quiet (true);
    loud.run (flatSlice (envelopeValue (-30.0f), 0.0f));
    quiet.run (flatSlice (envelopeValue (-60.0f), 0.0f));
    EXPECT_EQ (loud.voice().noiseSpectrum[400], -140.0f);
    EXPECT_EQ (quiet.voice().noiseSpectrum[400], -60.0f);
    const double quietNoise = rms (quiet.noise, 0, 512);
    EXPECT_GT (quietNoise, 0.0);
    EXPECT_LT (rms (loud.noise, 0, 512), 1e-3 * quietNoise);
}

TEST (FrameSynthesizerParts, PhaseStepIsAnAllPass)
{
    // The minimum phase of the harmonic spectrum reshapes the waveform but keeps its energy.
    for (const float pitch : { 0.0f, -900.0f })
    {
        SCOPED_TRACE (pitch);
        SubFrame f (true);
        // Aperiodicity -60 dB (linear encoding (v + 1) 120 - 120), an envelope falling from -40 to -80 dB.
        auto slice = flatSlice (0.0f, -0.5f);
        for (int i = 0; i < envelopeBins; ++i)
            slice[static_cast<std::size_t> (i)] = envelopeValue (-40.0f - 40.0f * static_cast<float> (i) / (envelopeBins - 1));
        f.run (slice, pitch);
        const auto& h = f.voice().harmonicSignal;
        double before = 0.0, after = 0.0, moved = 0.0;
        for (std::size_t s = 0; s < 512; ++s)
        {
            before += static_cast<double> (h[s]) * h[s];
            after += static_cast<double> (f.harmonic[s]) * f.harmonic[s];
            moved += std::abs (f.harmonic[s] - h[s]);
        }
        ASSERT_GT (before, 0.0);
        EXPECT_NEAR (after / before, 1.0, 0.03);
        EXPECT_GT (moved, 1e-3 * std::sqrt (before)) << "a sloping spectrum has a nonzero phase";
        EXPECT_TRUE (std::any_of (f.voice().phase.begin(), f.voice().phase.end(), [] (float p) { return std::abs (p) > 1e-2f; }));
    }
}

TEST (FrameSynthesizerParts, FormantWarpMovesWhereTheEnvelopeIsRead)
{
    // A bright envelope (rising 40 dB from the first to the last bin): warping the axis
    // up reads lower envelope frequencies, so the harmonics get quieter.
    SubFrame plain, warped;
    auto slice = flatSlice (0.0f, 0.0f);
    for (int i = 0; i < envelopeBins; ++i)
        slice[static_cast<std::size_t> (i)] = envelopeValue (-80.0f + 40.0f * static_cast<float> (i) / (envelopeBins - 1));
    plain.run (slice, 0.0f, 0.0f);
    warped.run (slice, 0.0f, 0.3f);
    EXPECT_LT (warped.voice().amplitudes[20], plain.voice().amplitudes[20]);
    EXPECT_LT (warped.level, plain.level);
}
