// The voice effect chain against a sample-by-sample double-precision reference written from its description.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "engine/EnvelopeFollower.h"
#include "engine/SecondOrderSmoother.h"
#include "engine/VoiceEffectChain.h"
#include "tools/testsupport/RealtimeGuard.h"

namespace
{
// Rebuilds the voice effect chain in plain double arithmetic from filters, gain smoothers and
// compressors, then holds the engine's chain against it. Each reference part keeps its own history
// and takes one sample per call, so samples must be fed once, in order, from a fresh object. The
// tests run one generated signal through both chains at three sample rates, check that splitting a
// buffer changes nothing, and compare the presence settings with worked values. The last test
// checks the envelope follower and the second-order smoothers by coefficient and settling.
struct RefBiquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    // Here theta is pi times the corner frequency, so theta / fs is the half angle the tangent
    // needs: 251.32742 is 80 Hz. The low-pass has unity gain at 0 Hz, the high-pass at half the
    // sample rate.
    static RefBiquad butterworth (double theta, double fs, bool high)
    {
        const double k = std::tan (theta / fs), c = 1.0 / (1.0 + std::sqrt (2.0) * k + k * k);
        RefBiquad q;
        if (high) { q.b0 = c; q.b1 = -2 * c; q.b2 = c; }
        else      { q.b0 = k * k * c; q.b1 = 2 * k * k * c; q.b2 = k * k * c; }
        q.a1 = 2 * (1 - k * k) * c;
        q.a2 = -(1 - std::sqrt (2.0) * k + k * k) * c;
        return q;
    }
    // At the centre frequency only the n and d terms remain, so the gain there is n / d. With n
    // 0.099763118 and d 0.050000001 that is about 1.995, or 6 dB.
    static RefBiquad peaking (double theta, double fs, double n, double d)
    {
        const double k = std::tan (theta / fs), den = 1 + d * k + k * k;
        RefBiquad q;
        q.b0 = (1 + n * k + k * k) / den; q.b1 = -2 * (1 - k * k) / den; q.b2 = (1 - n * k + k * k) / den;
        q.a1 = 2 * (1 - k * k) / den; q.a2 = -(1 - d * k + k * k) / den;
        return q;
    }
    // Unlike the two designs above, this one uses theta / fs as the full angle, so theta is two pi
    // times the frequency. The gain is 1 at 0 Hz and A squared at half the sample rate:
    // 1.412537575 gives about 6 dB.
    static RefBiquad shelf (double theta, double fs, double A, double s)
    {
        const double w = theta / fs, cw = std::cos (w), beta = 2 * std::sqrt (A) * std::sin (w) / s;
        const double a0 = (A + 1) - (A - 1) * cw + beta;
        RefBiquad q;
        q.b0 = A * ((A + 1) + (A - 1) * cw + beta) / a0;
        q.b1 = -2 * A * ((A - 1) + (A + 1) * cw) / a0;
        q.b2 = A * ((A + 1) + (A - 1) * cw - beta) / a0;
        q.a1 = -2 * ((A - 1) - (A + 1) * cw) / a0;
        q.a2 = -((A + 1) - (A - 1) * cw - beta) / a0;
        return q;
    }
    double run (double x)
    {
        // The feedback terms are added, so the designs store a1 and a2 with their signs already
        // turned. A coefficient taken from a form that subtracts them must be negated first.
        const double y = b0 * x + b1 * x1 + b2 * x2 + a1 * y1 + a2 * y2;
        x2 = x1; x1 = x; y2 = y1; y1 = y;
        return y;
    }
};

struct RefOnePole
{
    double b, a, x1 = 0, y1 = 0;
    RefOnePole (double f, double fs) { const double k = std::tan (juce::MathConstants<double>::pi * f / fs); b = k / (1 + k); a = (1 - k) / (1 + k); }
    double run (double x) { const double y = b * x + b * x1 + a * y1; x1 = x; y1 = y; return y; }
};

struct RefCompressor
{
    double threshold, ratio, knee, makeup, attack, release, value = 0;
    RefCompressor (double fs, double t, double r, double k, double m, double at, double rel)
        : threshold (t), ratio (r), knee (k), makeup (m),
          attack (1 - std::exp (-1 / (at * fs))), release (1 - std::exp (-1 / (rel * fs))) {}
    double run (double x)
    {
        // The tiny offset keeps the logarithm finite on a zero sample, which then reads as -600
        // dB, far below the thresholds used here.
        const double level = 20 * std::log10 (std::abs (x) + 1e-30), over = level - threshold;
        // Below the knee the level passes unchanged. Above it the overshoot is divided by the
        // ratio: threshold -27, ratio 4 and level -15 give 12 dB over, an output of -24 and a
        // reduction of 9 dB. The quadratic joins both lines without a step.
        double out = level;
        if (2 * over > knee) out = threshold + over / ratio;
        else if (2 * over >= -knee) out = level + (1 / ratio - 1) * std::pow (over + knee / 2, 2) / (2 * knee);
        // The smoothed quantity is the reduction in dB, not the signal level. A growing reduction
        // uses the attack rate and a shrinking one the release rate, and the updated value already
        // applies to this same sample.
        const double d = std::max (0.0, level - out) - value;
        value += d * (d > 0 ? attack : release);
        return x * std::pow (10.0, (makeup - value) / 20);
    }
};

struct ReferenceChain
{
    explicit ReferenceChain (double fs, double presence)
        : inTrim (10, fs), mix (10, fs), pres (10, fs), outTrim (10, fs),
          low (RefBiquad::butterworth (251.32742, fs, false)), high (RefBiquad::butterworth (9424.778, fs, true)),
          air (RefBiquad::butterworth (28274.334, fs, true)),
          cLow (fs, -34.1, 10, 1, 6, 0.001, 0.15), cMid (fs, -27, 4, 1, 0, 0.001, 0.15),
          cHigh (fs, -50.3, 4, 1, 9.9, 0.001, 0.02), cAir (fs, -51, 3, 1, 12, 0.001, 0.02),
          hpA (RefBiquad::butterworth (255.25441, fs, true)), hpB (RefBiquad::butterworth (275.26636, fs, true)),
          cA (fs, -16.4, 20, 18.37, 0.013, 0.065, 0.191), cB (fs, -40.2, 20, 11.63, 12, 0.029, 0.01)
    {
        // The default biquad passes its input through, which fills the fifth slot so that both
        // banks have the same type.
        bankA = { RefBiquad::butterworth (252.2699, fs, true), RefBiquad::peaking (1070.9376, fs, 0.763358831, 0.816824496),
                  RefBiquad::peaking (12025.1058, fs, 0.655228376, 0.518134713), RefBiquad::peaking (27402.3555, fs, 0.099763118, 0.050000001),
                  RefBiquad {} };
        bankB = { RefBiquad::butterworth (359.0212, fs, true), RefBiquad::peaking (928.3092, fs, 0.925925910, 0.973590314),
                  RefBiquad::peaking (4805.0347, fs, 1.149425268, 1.343478560), RefBiquad::peaking (21657.0727, fs, 1.222542524, 0.699300706),
                  RefBiquad::shelf (57980.863, fs, 1.412537575, 1.52) };
        // Presence 10 gives p = 0.3162, a mix of 0.3542 and t = 0.2530, hence -76.3 + 80 * 0.2530
        // = -56.06 dB. At 100 the mix is clamped from 1.12 to 1, while t stops at 0.8 and gives
        // -18.3 dB.
        const double p = std::sqrt (presence / 100.0);
        mixAmount = std::clamp (1.12 * p, 0.0, 1.0);
        const double t = std::clamp (0.8 * p, 0.0, 1.0);
        const double db = t < 0.5 ? -76.3 + 40.0 * 2 * t : -36.3 + 30.0 * 2 * (t - 0.5);
        presenceGain = std::pow (10.0, db / 20);
    }

    double run (double x)
    {
        const double t = x * inTrim.run (std::pow (10.0, -3.0 / 20));
        // The middle band is what the low and high filters leave, so the three add up to t again.
        // The air band overlaps the high one and comes on top.
        const double l = low.run (t), h = high.run (t), a = air.run (t), m = t - l - h;
        const double sum = t + cLow.run (l) + cMid.run (m) + cHigh.run (h) + cAir.run (a);
        const double k = mix.run (mixAmount);
        const double u = (1 - k) * t + k * sum;
        // The second path is fed from the finished first path, not from u, so the order of these
        // two halves matters.
        double sa = cA.run (hpA.run (u));
        for (auto& s : bankA) sa = s.run (sa);
        double sb = hpB.run (sa);
        for (auto& s : bankB) sb = s.run (sb);
        sb = cB.run (sb);
        return (sa + sb * pres.run (presenceGain)) * outTrim.run (std::pow (10.0, 1.726 / 20));
    }

    RefOnePole inTrim, mix, pres, outTrim;
    RefBiquad low, high, air;
    RefCompressor cLow, cMid, cHigh, cAir;
    RefBiquad hpA, hpB;
    RefCompressor cA, cB;
    std::array<RefBiquad, 5> bankA, bankB;
    double mixAmount = 0.7, presenceGain = 0;
};

// The envelope is a single hump that peaks at 0.125 s and is back at zero from 0.25 s on. The
// fixed seed makes each call with the same arguments return the same samples.
std::vector<float> voiceLikeSignal (int n, double fs)
{
    std::vector<float> x ((size_t) n);
    juce::Random r (11);
    for (int i = 0; i < n; ++i)
    {
        const double t = i / fs;
        const double env = 0.5 * (1.0 - std::cos (2 * juce::MathConstants<double>::pi * std::min (1.0, t * 4)));
        x[(size_t) i] = (float) (env * (0.3 * std::sin (2 * juce::MathConstants<double>::pi * 220 * t)
                                        + 0.1 * std::sin (2 * juce::MathConstants<double>::pi * 3300 * t)
                                        + 0.02 * (r.nextDouble() - 0.5)));
    }
    return x;
}
} // namespace

TEST (VoiceEffectChain, MatchesTheSampleBySampleReference)
{
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
        for (const float presence : { 0.0f, 10.0f, 60.0f, 100.0f })
        {
            SCOPED_TRACE (juce::String (fs) + " Hz, presence " + juce::String (presence));
            Zel::VoiceEffectChain chain;
            chain.prepare (fs);
            chain.setPresence (presence);
            ReferenceChain reference (fs, presence);

            const int n = (int) fs / 4;
            const auto dry = voiceLikeSignal (n, fs);
            std::vector<float> out ((size_t) n);
            // Only the processing call is inside the guard; preparing and setting the presence
            // stay outside the count.
            const auto counts = LiravaTest::countRealtimeViolations ([&] { chain.process (dry.data(), out.data(), n); });
            ASSERT_TRUE (counts.isClean()) << counts;

            double worst = 0.0, peak = 0.0;
            for (int i = 0; i < n; ++i)
            {
                const double expected = reference.run (dry[(size_t) i]);
                worst = std::max (worst, std::abs (expected - out[(size_t) i]));
                peak = std::max (peak, std::abs (expected));
            }
            // Without this floor, two silent outputs would agree perfectly and pass.
            EXPECT_GT (peak, 0.01);
            // The bound is absolute up to a peak of 1 and relative above it: a peak of 2.5 allows
            // an error of 0.005.
            EXPECT_LT (worst, 2e-3 * std::max (1.0, peak));
        }
}

TEST (VoiceEffectChain, PiecesOf2048CarryTheirState)
{
    Zel::VoiceEffectChain whole, pieces;
    whole.prepare (48000.0);
    pieces.prepare (48000.0);
    const auto dry = voiceLikeSignal (5000, 48000.0);
    std::vector<float> a (5000), b (5000);
    whole.process (dry.data(), a.data(), 5000);
    int done = 0;
    // The sizes add up to 5000, and the short last piece covers a block that is not full. Equality
    // is exact, so even a rounding difference at a boundary fails.
    for (const int n : { 2048, 2048, 904 })
    {
        pieces.process (dry.data() + done, b.data() + done, n);
        done += n;
    }
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ (a[(size_t) i], b[(size_t) i]) << i;
}

TEST (VoiceEffectChain, PresenceControls)
{
    Zel::VoiceEffectChain chain;
    chain.prepare (44100.0);
    EXPECT_FLOAT_EQ (chain.getMixAmount(), 0.7f);
    EXPECT_NEAR (chain.getPresenceGain(), std::pow (10.0f, -36.3f / 20.0f), 1e-7f);
    EXPECT_NEAR (chain.getInputTrimGain(), std::pow (10.0f, -3.0f / 20.0f), 1e-6f);
    EXPECT_NEAR (chain.getOutputTrimGain(), std::pow (10.0f, 1.726f / 20.0f), 1e-6f);

    struct Case { float presence, mix, curveDb; };
    const Case cases[] = { { 0.0f, 0.0f, -76.3f }, { 100.0f, 1.0f, -18.3f }, { 10.0f, 0.35417f, -56.06f } };
    for (const auto& c : cases)
    {
        chain.setPresence (c.presence);
        EXPECT_NEAR (chain.getMixAmount(), c.mix, 1e-4f) << c.presence;
        EXPECT_NEAR (20.0f * std::log10 (chain.getPresenceGain()), c.curveDb, 0.02f) << c.presence;
    }

    // The curve takes a position from 0 to 1 and clamps outside it. Position 2 counts as 1 and
    // gives -36.3 + 60 * 0.5 = -6.3 dB, which the presence control itself cannot reach.
    EXPECT_FLOAT_EQ (chain.presenceCurveDb (-1.0f), -76.3f);
    EXPECT_FLOAT_EQ (chain.presenceCurveDb (0.5f), -36.3f);
    EXPECT_FLOAT_EQ (chain.presenceCurveDb (2.0f), -6.3f);
}

TEST (AudioPathSmoothers, CoefficientsMatchTheirExamplesAndSettleOnTheirTarget)
{
    // The supplier's envelope: 1 ms attack and 20 ms release at 32000 Hz.
    Zel::EnvelopeFollower envelope;
    // One millisecond at 32000 Hz is 32 samples, so the attack is 1 - exp (-1 / 32), about
    // 0.03077; the release uses 640 samples.
    envelope.prepare (32000.0f, 0.001f, 0.02f, true);
    EXPECT_NEAR (envelope.attackCoefficient, 0.030766785f, 1e-8f);
    EXPECT_NEAR (envelope.releaseCoefficient, 0.001561284f, 1e-8f);

    // x = 2 tan theta; b0 = x^2 / (x + 2)^2 and a unity gain at 0 Hz, settling on the target.
    struct Case { const char* what; double theta, rate, tolerance; bool useDouble; };
    const Case cases[] = {
        { "supplier 10 Hz at 32000 Hz", juce::MathConstants<double>::pi * 10.0 / 32000.0, 32000.0, 1e-7, true },
        { "output 100 Hz at 48000 Hz", 628.31854 / 48000.0, 48000.0, 2e-4, false },
        { "output 100 Hz at 44100 Hz", 628.31854 / 44100.0, 44100.0, 2e-4, false },
    };
    for (const auto& c : cases)
    {
        const double x = 2.0 * std::tan (c.theta);
        double settled = 0.0, b0 = 0.0;
        const int steps = (int) c.rate; // one second
        if (c.useDouble)
        {
            Zel::BasicSecondOrderSmoother<double> s;
            s.prepare (c.theta);
            b0 = s.b0;
            for (int i = 0; i < steps; ++i)
                settled = s.process (1200.0);
        }
        else
        {
            Zel::SecondOrderSmoother s;
            s.prepareForOutput ((float) c.rate);
            b0 = s.b0;
            for (int i = 0; i < steps; ++i)
                settled = s.process (1200.0f);
        }
        // The tolerance scales with b0 because b0 is tiny: the 10 Hz case gives about 9.6e-7, and
        // a fixed 1e-6 would let even zero pass.
        EXPECT_NEAR (b0, x * x / ((x + 2.0) * (x + 2.0)), 1e-6 * b0) << c.what;
        EXPECT_NEAR (settled / 1200.0, 1.0, c.tolerance) << c.what;
    }
}
