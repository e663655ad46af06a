/*
 * Runs a whole FrameSynthesizer over many frames and measures the signals that come out: pitch,
 * harmonic strength, loudness, noise and band levels. A test changes the settings of its own Rig
 * first, then configures it, since configure is where settings are checked and the lengths
 * derived. After that it either renders a run of frames from a pitch function in cents, or pushes
 * frequencies in Hz into the ring itself and steps frame by frame. Band levels written by one
 * frame are the network input of the next, so the order of steps matters. The later tests cover
 * refused settings, look-ahead, several frames per network step and envelope feedback.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "core/render/FrameSynthesizer.h"
#include "tests/core/AllocationCounter.h"
#include "tests/core/FrameSynthesizerTestSupport.h"

namespace
{
using namespace FrameSynthTest;
using Tvk::Writer::Fill;

// Pitch is counted in cents from 440 Hz, 1200 to the octave: 0 gives 440 Hz, -1200 gives 220 Hz
// and 700 gives about 659 Hz.
double centsToHz (double cents) { return 440.0 * std::pow (2.0, cents / 1200.0); }

/** Network output for an envelope level in dB (linear encoding: (v + 1) 70 - 140). */
float envelopeValueForTest (float db) { return (db + 140.0f) / 70.0f - 1.0f; }
} // namespace

// ---- one held frame -------------------------------------------------------------

TEST (FrameSynthesizer, HeldPitchPutsTheFundamentalAndItsHarmonicsInPlace)
{
    // The values include one that is not a whole semitone: -2050 cents is about 134.7 Hz. At the
    // highest pitch the fifth harmonic is still only about 3.3 kHz, so each harmonic checked below
    // lies under the 16 kHz limit.
    for (const float cents : { 0.0f, -1200.0f, 700.0f, -2050.0f })
    {
        SCOPED_TRACE (cents);
        Rig rig;
        rig.configure();
        const auto out = rig.render (120, [&] (std::int32_t) { return cents; });
        // Skip the first hops, where the sub-frames fade in.
        const std::size_t begin = 20 * hop, end = 100 * hop;
        const double expected = centsToHz (cents);
        EXPECT_NEAR (fundamental (out.harmonic, begin, end), expected, 1.0);

        // A flat envelope: the first harmonics are about as strong as the fundamental,
        // and there is nothing between them.
        const double f1 = magnitudeAt (out.harmonic, begin, end, expected);
        // An absolute lower bound is needed first, because the checks below are relative to f1 and
        // would mean nothing for a silent render.
        EXPECT_GT (f1, 1e-5);
        for (int k : { 2, 3, 5 })
        {
            EXPECT_GT (magnitudeAt (out.harmonic, begin, end, k * expected), 0.3 * f1) << "harmonic " << k;
            // The probe sits halfway between two harmonics: for k = 2 at 440 Hz it measures 660
            // Hz. Energy there would point to a wrong period or to clicks where sub-frames join.
            EXPECT_LT (magnitudeAt (out.harmonic, begin, end, (k - 0.5) * expected), 0.05 * f1) << "between " << k - 1
                                                                                              << " and " << k;
        }
        // Nothing sounds above half the sample rate's last harmonic, and the noise is off.
        EXPECT_EQ (rms (out.noise, begin, end), 0.0);
    }
}

TEST (FrameSynthesizer, EnvelopeLevelSetsTheHarmonicAmplitude)
{
    // Network output v maps to (v + 1) 70 - 140 dB: 20 dB more envelope, ten times the amplitude.
    Rig quiet (Fill::zero, -0.2f);
    // Adding 20/70 to v adds 20 dB: -0.2 decodes to -84 dB and this rig to -64 dB. Summed over 36
    // harmonics, both stay far below the level where the limiter starts, which would otherwise
    // spoil the ratio.
    Rig loud (Fill::zero, 20.0f / 70.0f - 0.2f);
    quiet.configure();
    loud.configure();
    const auto a = quiet.render (60, [] (std::int32_t) { return 0.0f; });
    const auto b = loud.render (60, [] (std::int32_t) { return 0.0f; });
    // Both signals are measured over the same hops, away from the fade-in and from the end of the
    // render, so that only the envelope differs.
    const double ratio = rms (b.harmonic, 20 * hop, 50 * hop) / rms (a.harmonic, 20 * hop, 50 * hop);
    EXPECT_NEAR (20.0 * std::log10 (ratio), 20.0, 0.5);
}

TEST (FrameSynthesizer, SilentFramesAreSilent)
{
    // The lowest envelope (-140 dB) and aperiodicity, with the noise stage on.
    Rig rig (Fill::zero, -0.999999f);
    // A warpSkip of -1 turns the noise stage on. It has to be set before configure, and without it
    // the noise check below would pass trivially.
    rig.settings.params.warpSkip = -1;
    rig.configure();
    const auto out = rig.render (60, [] (std::int32_t) { return 0.0f; });
    EXPECT_LT (rms (out.harmonic, 0, out.harmonic.size()), 1e-6);
    EXPECT_LT (rms (out.noise, 0, out.noise.size()), 1e-6);

    // A frame step without synthesis reports silence in every band and writes no signal.
    std::vector<float> newLevels (static_cast<std::size_t> (rig.synth.levelCount()), 5.0f);
    // The buffers start at values that the step would not produce, 5 for levels and 3 for signal,
    // so an entry that was skipped or wrongly written can be told apart.
    std::vector<float> outputLevels (static_cast<std::size_t> (rig.synth.outputBandCount()), 5.0f);
    std::vector<float> harmonic (static_cast<std::size_t> (rig.synth.subFrameLength()), 3.0f);
    Tvk::FrameStep s;
    s.previousLevels = rig.levels.data();
    s.timbreFrame = rig.timbre.data();
    s.newLevels = newLevels.data();
    s.outputLevels = outputLevels.data();
    s.harmonicRing = &rig.ring;
    s.harmonicOut = harmonic.data();
    // Both outputs point at the same buffer, so a single check at the end catches a write through
    // either of them.
    s.noiseOut = harmonic.data();
    s.synthesize = false;
    s.withInputs = false;
    rig.synth.processFrame (s);
    // The comparison is exact: each level must be set to the -140 dB floor itself, and not merely
    // come close to it.
    EXPECT_TRUE (std::all_of (newLevels.begin(), newLevels.end(), [] (float v) { return v == -140.0f; }));
    EXPECT_TRUE (std::all_of (outputLevels.begin(), outputLevels.end(), [] (float v) { return v == -140.0f; }));
    EXPECT_TRUE (std::all_of (harmonic.begin(), harmonic.end(), [] (float v) { return v == 3.0f; }));
}

TEST (FrameSynthesizer, UnvoicedPitchLeavesOnlyTheNoise)
{
    // Amplitudes scaled by sqrt(f0 / fs): at -40000 cents (f0 ~ 4e-8 Hz) no harmonic is audible,
    // while the noise, which does not depend on f0, sounds as it does at 440 Hz.
    auto renderAt = [] (float cents) {
        Rig rig (Fill::zero, 0.0f);
        // The scale factor goes with the square root of f0, so going from 440 Hz to 4e-8 Hz leaves
        // each harmonic about 1e-5 of its amplitude. That leaves room under the 1e-3 bound even
        // when many harmonics add up in phase.
        rig.settings.params.levelFlagA = true;
        rig.settings.params.warpSkip = -1;
        rig.configure();
        return rig.render (60, [&] (std::int32_t) { return cents; });
    };
    const auto voiced = renderAt (0.0f);
    const auto unvoiced = renderAt (-40000.0f);
    const double voicedHarmonic = rms (voiced.harmonic, 20 * hop, 50 * hop);
    // The voiced render is the yardstick for the next check, so it must be clearly audible before
    // a ratio to it says anything.
    ASSERT_GT (voicedHarmonic, 1e-5);
    EXPECT_LT (rms (unvoiced.harmonic, 20 * hop, 50 * hop), 1e-3 * voicedHarmonic);
    const double noise = rms (unvoiced.noise, 20 * hop, 50 * hop);
    EXPECT_GT (noise, 0.0);
    EXPECT_NEAR (noise / rms (voiced.noise, 20 * hop, 50 * hop), 1.0, 0.2);
}

TEST (FrameSynthesizer, LoudFramesAreLimited)
{
    // A 0 dB envelope on 36 harmonics is far above -6 dB per sub-frame: the limiter silences it.
    Rig rig (Fill::zero, 0.999999f);
    // The envelope decodes to almost exactly 0 dB, so 36 harmonics of amplitude 1 have a mean
    // power of 18, or about +12.6 dB.
    rig.configure();
    const auto out = rig.render (40, [] (std::int32_t) { return 0.0f; });
    // Limiting at this level means dropping the sub-frame altogether, hence the comparison with
    // exact zero over the whole render, fade-in included.
    EXPECT_EQ (rms (out.harmonic, 0, out.harmonic.size()), 0.0);
}

// ---- across frames ----------------------------------------------------------------

TEST (FrameSynthesizer, PitchGlideIsFollowedFrameByFrame)
{
    Rig rig;
    rig.configure();
    // One octave up over 300 frames (1.5 s), then held.
    const std::int32_t glide = 300 * hop;
    // The glide runs from -600 to 600 cents, about 311 to 622 Hz, rising 4 cents per frame. The
    // min holds the top pitch once n passes the glide length.
    auto pitchAt = [&] (std::int32_t n) { return -600.0f + 1200.0f * std::min (1.0f, static_cast<float> (n) / glide); };
    const auto out = rig.render (340, pitchAt);
    // Windows of 16 frames start every 15 frames, so neighbours overlap by one. The last starts at
    // frame 305, inside the held part, so both the glide and its end are covered.
    for (std::int32_t frame = 20; frame + 16 <= 330; frame += 15)
    {
        SCOPED_TRACE (frame);
        const auto begin = static_cast<std::size_t> (frame * hop);
        const auto end = begin + 16 * hop;
        // The pitch changes by under 9 cents across one 80 ms window.
        const double expected = centsToHz (pitchAt (static_cast<std::int32_t> ((begin + end) / 2)));
        // The glide is linear in cents, so the pitch at the middle of the window stands for the
        // whole window. One percent is about 17 cents, or roughly four frames of glide, so a
        // larger lag would fail.
        EXPECT_NEAR (fundamental (out.harmonic, begin, end), expected, 0.01 * expected);
    }
}

TEST (FrameSynthesizer, RenderingIsDeterministic)
{
    // Each call builds a new Rig, so random state, ring and levels start over. Sharing one Rig
    // would carry state from the first render into the second.
    auto renderOnce = [] {
        Rig rig (Fill::random);
        rig.settings.params.warpSkip = -1;
        rig.settings.noiseThreshold = 0.6f;
        rig.configure();
        auto out = rig.render (50, [] (std::int32_t n) { return 300.0f * std::sin (n / 3000.0f); });
        // Noise and the final band levels are appended to the harmonic signal, so one comparison
        // covers all three results.
        out.harmonic.insert (out.harmonic.end(), out.noise.begin(), out.noise.end());
        out.harmonic.insert (out.harmonic.end(), rig.levels.begin(), rig.levels.end());
        return out.harmonic;
    };
    const auto a = renderOnce();
    const auto b = renderOnce();
    ASSERT_EQ (a.size(), b.size());
    EXPECT_TRUE (std::equal (a.begin(), a.end(), b.begin()));
    // Two silent renders would also be equal, so the result must contain something.
    EXPECT_GT (rms (a, 0, a.size()), 0.0);
}

TEST (FrameSynthesizer, FrameStepsAllocateNothing)
{
    Rig rig (Fill::random);
    rig.settings.params.warpSkip = -1;
    rig.settings.noiseThreshold = 0.6f;
    rig.configure();
    // Warm up once outside the counted scope (first-use effects of the runtime).
    rig.step (4096, 0.0f);
    // Counting starts here, so building the rig, configuring it and the warm-up step must all stay
    // above this line; they may allocate.
    AllocationCounter::Scope scope;
    for (std::int32_t i = 0; i < 20; ++i)
    {
        // One hop of new ring entries goes in before each step, in line with the position passed
        // to step, which also moves on by one hop.
        for (std::int32_t n = 0; n < hop; ++n)
            rig.ring.push (440.0f);
        rig.step (4096 + i * hop, 100.0f * i);
    }
    // Both counts are checked: a temporary buffer would show up in either, while releasing memory
    // obtained before the scope would show up only in the frees.
    EXPECT_EQ (scope.allocations(), 0);
    EXPECT_EQ (scope.frees(), 0);
}

TEST (FrameSynthesizer, BandLevelsOfTheOutputFeedTheNextFrame)
{
    // The bands around a 440 Hz voice at -35 dB stand well above those of a silent voice (dither only).
    auto loudestVoiceBand = [] (float output, std::vector<float>* input) {
        Rig rig (Fill::zero, output);
        rig.configure();
        rig.render (40, [] (std::int32_t) { return 0.0f; });
        EXPECT_TRUE (std::all_of (rig.levels.begin(), rig.levels.end(), [] (float v) { return std::isfinite (v); }));
        // This reference points into the local rig, so it may be used only inside the lambda.
        const auto& layout = rig.synth.spectralVoice().bandLayouts[0];
        float loudest = -1e9f;
        // Band b peaks at edges[b + 1]. The list has two more entries than there are bands, so the
        // index stays in range for the last band. Only peaks between 300 and 2000 Hz count, where
        // a 440 Hz voice has its first harmonics.
        for (std::size_t b = 0; b < rig.levels.size(); ++b)
            if (layout.edges[b + 1] > 300.0f && layout.edges[b + 1] < 2000.0f)
                loudest = std::max (loudest, rig.levels[b]);
        // The input must be copied out here, because the rig is destroyed when the lambda returns.
        if (input != nullptr)
            *input = rig.synth.networkInput();
        return loudest;
    };
    std::vector<float> voicedInput, silentInput;
    // An output of 0.5 decodes to 1.5 * 70 - 140 = -35 dB per harmonic. With 36 harmonics that is
    // about -22 dB in total, still below the limiter's range.
    const float voiced = loudestVoiceBand (0.5f, &voicedInput);
    const float silent = loudestVoiceBand (-0.999999f, &silentInput);
    EXPECT_GT (voiced - silent, 30.0f);

    // Those levels, mapped into [-1, 1] by the band ranges (-140 .. 0 dB) plus a little noise, are the next input.
    ASSERT_EQ (voicedInput.size(), 80u);
    // The mean over 80 bands is compared, not single bands, because the random part added to each
    // value largely averages out.
    const double voicedMean = std::accumulate (voicedInput.begin(), voicedInput.end(), 0.0) / 80.0;
    const double silentMean = std::accumulate (silentInput.begin(), silentInput.end(), 0.0) / 80.0;
    EXPECT_GT (voicedMean, silentMean);
}

TEST (FrameSynthesizer, ConditioningCarriesTimbrePitchAndNeighbours)
{
    Rig rig (Fill::zero, 0.0f, 512, 80, 3);
    rig.settings.controlInput = true;
    rig.settings.neighbourCount0 = 1;
    rig.settings.neighbourCount1 = 1;
    rig.settings.pitchSlot1Mode = 2;
    rig.configure();
    const float later = 300.0f, earlier = -300.0f;
    Tvk::FrameStep s;
    s.previousLevels = rig.levels.data();
    s.timbreFrame = rig.timbre.data();
    s.newLevels = rig.nextLevels.data();
    s.pitch = 5000.0f; // above the clamp at 3600
    s.control = 0.75f;
    // With one neighbour configured on each side, a pointer to a single float is enough. A larger
    // count would need an array behind the pointer.
    s.laterPitches = &later;
    s.earlierPitches = &earlier;
    s.harmonicRing = &rig.ring;
    s.harmonicOut = rig.harmonic.data();
    s.noiseOut = rig.noise.data();
    rig.synth.processFrame (s);
    const auto& c = rig.synth.conditioningInput();
    // The timbre values come first, then six more: pitch, two slots, control, the later pitch and
    // the earlier pitch.
    ASSERT_EQ (c.size(), static_cast<std::size_t> (conditioningSize + 6));
    for (std::int32_t i = 0; i < conditioningSize; ++i)
        EXPECT_EQ (c[static_cast<std::size_t> (i)], 0.25f);
    // The pitch is clamped before it is mapped to [-1, 1]: 5000 becomes 3600, and 2 * (3600 +
    // 4800) / 8400 - 1 = 1.
    EXPECT_FLOAT_EQ (c[4], 1.0f) << "3600 cents is the top of [-4800, 3600]";
    EXPECT_EQ (c[5], 1.0f);
    EXPECT_EQ (c[6], 0.0f) << "slot held at 0";
    EXPECT_EQ (c[7], 0.75f);
    // Neighbours enter as their distance from the current pitch, in units of 300 cents and
    // squashed by tanh. Here (300 - 5000) / 300 is about -15.7, where tanh has reached its lower
    // limit of -1.
    EXPECT_FLOAT_EQ (c[8], std::tanh ((later - 5000.0f) / 300.0f));
    EXPECT_FLOAT_EQ (c[9], std::tanh ((earlier - 5000.0f) / 300.0f));
}

// ---- set-up checks ----------------------------------------------------------------

TEST (FrameSynthesizer, AnalysisLongerThanTheSubFrameReadsOnlyInsideIt)
{
    // A 1024-point analysis of a 512-sample sub-frame: the samples outside count as zeros.
    Rig rig (Fill::zero, 0.0f, 1024, 80);
    rig.configure();
    ASSERT_EQ (rig.synth.subFrameLength(), 512);
    const auto& v = rig.synth.spectralVoice();
    EXPECT_EQ (v.analysisSize, 1024);
    // The sub-frame sits in the middle of the analysis: (1024 - 512) / 2 = 256 points come before
    // it, and it ends at 256 + 512 = 768.
    EXPECT_EQ (v.analysisFirst, 256);
    EXPECT_EQ (v.analysisEnd, 768);
    rig.render (30, [] (std::int32_t) { return 0.0f; });
    EXPECT_TRUE (std::all_of (rig.levels.begin(), rig.levels.end(), [] (float l) { return std::isfinite (l); }));

    // A shorter analysis reads the middle of the sub-frame only.
    Rig shorter (Fill::zero, 0.0f, 256, 80);
    shorter.configure();
    // When the analysis is the shorter one, every point of it falls on a real sample, so the range
    // is the full 0 to 256.
    EXPECT_EQ (shorter.synth.spectralVoice().analysisFirst, 0);
    EXPECT_EQ (shorter.synth.spectralVoice().analysisEnd, 256);
}

TEST (FrameSynthesizer, SettingsThatWouldOverrunABufferAreRefused)
{
    struct Case
    {
        const char* name;
        std::function<void (Rig&)> spoil;
    };
    // Each case breaks one rule and keeps the related ones intact, so the refusal has a single
    // cause. The FFT of 500 gets a window of 400 that still fits, and the 81 bands get ranges of
    // 81 entries so that only the network width is exceeded. Cases about the noise FFT switch the
    // noise stage on first.
    const Case cases[] = {
        { "no frame network", [] (Rig& r) { r.settings.network = nullptr; } },
        { "no configuration", [] (Rig& r) { r.settings.configs.clear(); } },
        { "hop 257 gives 1024-sample sub-frames", [] (Rig& r) { r.settings.configs[0].hop = 257; } },
        { "analysis FFT not a power of two", [] (Rig& r) { r.settings.configs[0].fftSize = 500; r.settings.configs[0].windowLength = 400; } },
        { "window longer than its FFT", [] (Rig& r) { r.settings.configs[0].windowLength = 600; } },
        { "unknown window kind", [] (Rig& r) { r.settings.configs[0].modeCode = 19; } },
        { "noise FFT not a power of two", [] (Rig& r) { r.settings.params.warpSkip = -1; r.settings.params.fftSize = 1000; } },
        { "noise FFT outside the tables", [] (Rig& r) { r.settings.params.warpSkip = -1; r.settings.params.fftSize = 4096; } },
        { "no shared tables", [] (Rig& r) { r.settings.sharedTables = nullptr; } },
        { "slice too short for the envelopes", [] (Rig& r) { r.settings.params.envelopeSize = 60; } },
        { "frames per step beyond the output", [] (Rig& r) { r.settings.framesPerStep = 2; } },
        { "band range shorter than the bands", [] (Rig& r) { r.settings.bandRanges[0].first.resize (10); } },
        { "more bands than network inputs", [] (Rig& r) { r.settings.configs[0].bandCount = 81; r.settings.bandRanges[0].first.resize (81); r.settings.bandRanges[0].second.resize (81); } },
        { "conditioning too narrow for the inputs", [] (Rig& r) { r.settings.neighbourCount0 = 2; } },
        { "zero frames per step", [] (Rig& r) { r.settings.framesPerStep = 0; } },
    };
    // Each case starts from a new rig, so what one case spoils cannot reach the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        c.spoil (rig);
        EXPECT_THROW (rig.synth.configure (rig.settings, rig.arena), std::invalid_argument);
    }
    // The same settings left unspoiled must be accepted; otherwise the refusals above could come
    // from the rig itself.
    Rig good;
    EXPECT_NO_THROW (good.synth.configure (good.settings, good.arena));
}

TEST (FrameSynthesizer, SubFrameLengthIsThePowerOfTwoCoveringTwoHops)
{
    // Two hops of 160 are 320 samples, rounded up to 512. A hop of 256 gives exactly 512 and must
    // not be rounded further, and a hop of 100 gives 200, so 256.
    for (const auto [hopSize, expected] : { std::pair { 160, 512 }, std::pair { 256, 512 }, std::pair { 100, 256 } })
    {
        Rig rig (Fill::zero, 0.0f, 256, 80);
        rig.settings.configs[0].hop = hopSize;
        // The window must not exceed the 256-point analysis chosen for this rig, as configure
        // refuses a longer one.
        rig.settings.configs[0].windowLength = 256;
        rig.configure();
        EXPECT_EQ (rig.synth.subFrameLength(), expected) << hopSize;
    }
}

TEST (FrameSynthesizer, ConditioningNetworkDelaysThePitchOfTheSynthesis)
{
    // A centred conditioning network looks ahead: (3 - 1) / 2 + 2 / 2 + 4 / 2 = 4 frames.
    Rig rig;
    Tvk::Writer::NetworkSpec spec;
    spec.mode = "centred";
    // Input and head have the same width because this network's output takes the place of the
    // conditioning it receives.
    spec.inputGroupWidths = { conditioningSize + 3 };
    spec.inputTaps = 3;
    spec.dilations = { 1, 2 };
    spec.headWidths = { conditioningSize + 3 };
    spec.fill = Fill::zero;
    Tvk::Network pre;
    Tvk::Network::load (pre, Tvk::Writer::networkSection (spec), rig.arena, false);
    // The settings hold only a pointer, so pre must stay alive for as long as the rig is stepped.
    rig.settings.preNetwork = &pre;
    rig.configure();
    ASSERT_EQ (rig.synth.preNetworkDelay(), 4);

    // At 220 Hz 72 harmonics fit below 16 kHz, at 440 Hz (the ring's zeroed entries) only 36.
    for (int n = 0; n < 4096; ++n)
        rig.ring.push (220.0f);
    for (int frame = 0; frame < 7; ++frame)
    {
        rig.step (3000 + frame * hop, -1200.0f);
        // Index 49 is the 50th harmonic: 11 kHz at 220 Hz, so it is present, but 22 kHz at 440 Hz,
        // so it is left at zero. Its amplitude therefore shows which of the two pitches a frame
        // used.
        const float a50 = rig.synth.spectralVoice().amplitudes[49];
        if (frame < 4)
            EXPECT_EQ (a50, 0.0f) << "frame " << frame << " still sings the ring's zero cents";
        else
            EXPECT_GT (a50, 0.0f) << "frame " << frame << " sings the pitch of frame " << frame - 4;
    }
}

TEST (FrameSynthesizer, OneDenseStepServesSeveralFrames)
{
    // Two frames per dense step: the output holds two slices, -60 dB and -40 dB envelopes.
    Rig rig;
    Tvk::Writer::NetworkSpec spec;
    spec.inputGroupWidths = { 80 };
    spec.conditioningWidth = conditioningSize + 3;
    // The head is two slices wide, one for each frame served by a single network step.
    spec.headWidths = { 2 * sliceWidth };
    spec.outputActivation = "tanh";
    spec.fill = Fill::zero;
    Tvk::Network wide;
    Tvk::Network::load (wide, Tvk::Writer::networkSection (spec), rig.arena, false);
    for (int i = 0; i < 2 * sliceWidth; ++i)
        wide.headBiases[0].data[i] = std::atanh (i < sliceWidth ? 80.0f / 70.0f - 1.0f : 100.0f / 70.0f - 1.0f);
    rig.settings.network = &wide;
    rig.settings.framesPerStep = 2;
    rig.configure();
    for (int n = 0; n < 4096; ++n)
        rig.ring.push (440.0f);
    // Even frames read the first slice and odd frames the second. Six frames make three network
    // steps, which also shows that the alternation starts over correctly.
    for (int frame = 0; frame < 6; ++frame)
    {
        rig.step (3000 + frame * hop, 0.0f);
        const float expected = frame % 2 == 0 ? 1e-3f : 1e-2f;
        EXPECT_NEAR (rig.synth.spectralVoice().amplitudes[0], expected, 1e-2f * expected) << "frame " << frame;
    }
}

TEST (FrameSynthesizer, EnvelopeFeedbackFeedsTheDecodedEnvelopesBack)
{
    // 40 envelope bounds, 20 aperiodicity bounds and 39 slopes: a 99-wide network input.
    Rig rig (Fill::zero, envelopeValueForTest (-60.0f), 512, 99);
    rig.settings.feedbackMode = 0;
    // Each pair holds the lower bounds and then the upper bounds, one per value; they set the dB
    // range that is mapped to [-1, 1].
    rig.settings.envelopeBounds0 = { std::vector<float> (40, -140.0f), std::vector<float> (40, 0.0f) };
    rig.settings.envelopeBounds1 = { std::vector<float> (20, -120.0f), std::vector<float> (20, 120.0f) };
    rig.settings.slopeList = { 1.0f, 2.0f };
    rig.settings.slopeScale = 0.5f;
    rig.configure();
    for (int n = 0; n < 4096; ++n)
        rig.ring.push (440.0f);
    rig.step (3000, 0.0f);
    // A second step is needed because the network input of a frame is made from the envelopes
    // decoded in the frame before.
    rig.step (3000 + hop, 0.0f);
    const auto& f = rig.synth.networkInput();
    ASSERT_EQ (f.size(), 99u);
    auto mean = [&] (std::size_t from, std::size_t to) {
        return std::accumulate (f.begin() + static_cast<std::ptrdiff_t> (from), f.begin() + static_cast<std::ptrdiff_t> (to), 0.0)
               / static_cast<double> (to - from);
    };
    // -60 dB in [-140, 0] maps to 2 * 80 / 140 - 1; the aperiodicity (the same network value,
    // (v + 1) 120 - 120 dB = 17.1 dB) in [-120, 120] to about 0.14; a flat envelope has no slope.
    // Each value carries 0.2 of a normal draw, so the means are loose.
    EXPECT_NEAR (mean (0, 40), 2.0 * 80.0 / 140.0 - 1.0, 0.12);
    // The range is symmetric about 0 dB, so dividing by 120 is the whole mapping: 17.1 / 120 is
    // about 0.14.
    const double aperiodicity = ((envelopeValueForTest (-60.0f) + 1.0) * 120.0 - 120.0) / 120.0;
    EXPECT_NEAR (mean (40, 60), aperiodicity, 0.15);
    // With independent draws of size 0.2, a mean over 39 values strays by about 0.2 / sqrt(39) =
    // 0.03, so 0.12 leaves almost four times that.
    EXPECT_NEAR (mean (60, 99), 0.0, 0.12);
}

TEST (FrameSynthesizer, EveryEncodingAndPhaseModelSingsInTune)
{
    struct Case
    {
        const char* name;
        std::int32_t bands;
        std::function<void (Tvk::FrameSynthesizerSettings&)> set;
    };
    // Each case changes one choice of encoding, phase, interpolation, analysis or noise. The raw
    // case has 257 bands because a 512-point transform has 512 / 2 + 1 bins, which are used
    // directly.
    const Case cases[] = {
        { "linear envelope, minimum phase", 80, [] (auto&) {} },
        { "power encoding", 80, [] (auto& s) { s.params.normalizedEnvelope = true; } },
        { "sigmoid encoding", 80, [] (auto& s) { s.params.logEncoded = true; } },
        { "shape-model phase", 80, [] (auto& s) { s.params.extraBandCount = 1; } },
        { "shape-model phase, warped scale", 80,
          [] (auto& s) { s.params.extraBandCount = 1; s.params.warpKind = 2; s.params.warpValue = 0.3f; } },
        { "linear interpolation", 80, [] (auto& s) { s.params.interpolationA = 0; s.params.interpolationB = 0; } },
        { "extra bins and a tilted noise", 80,
          [] (auto& s) { s.params.secondBlockSize = 2; s.params.envelopeSize = 38; s.params.levelFlagB = true; } },
        { "power analysis", 80, [] (auto& s) { s.configs[0].isPower = true; } },
        { "raw analysis bins", 257, [] (auto&) {} },
        { "short noise burst", 80, [] (auto& s) { s.params.windowLength = 300; s.params.spectrumCut = 1.0f; } },
        { "unscaled noise", 80, [] (auto& s) { s.params.unitGain = true; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (Fill::zero, 0.0f, 512, c.bands);
        rig.settings.params.warpSkip = -1;
        // The case is applied after the common noise setting, so it could override it, and before
        // configure, which has to see the final settings.
        c.set (rig.settings);
        rig.configure();
        const auto out = rig.render (60, [] (std::int32_t) { return 0.0f; });
        auto finite = [] (const std::vector<float>& v) {
            return std::all_of (v.begin(), v.end(), [] (float x) { return std::isfinite (x); });
        };
        EXPECT_TRUE (finite (out.harmonic));
        EXPECT_TRUE (finite (out.noise));
        EXPECT_TRUE (finite (rig.levels));
        // Looking for a fundamental in silence would give an arbitrary answer, so the test stops
        // here if there is no signal.
        ASSERT_GT (rms (out.harmonic, 20 * hop, 55 * hop), 1e-6);
        EXPECT_NEAR (fundamental (out.harmonic, 20 * hop, 55 * hop), 440.0, 1.0);
    }
}
