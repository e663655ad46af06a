/*
 * Turns a mono voice signal into its processed form, one sample at a time. prepare() works out the
 * coefficients for a sample rate, and the constructor already runs it once; the control setters
 * then only move target gains, which one-pole smoothers glide towards as samples pass. Each sample
 * is trimmed, split into bands that are compressed and mixed back, and sent through two filter,
 * compressor and equaliser stages in series, the second added to the first at the presence gain.
 * settleTails() and isAtRest() let a caller find out when silence in gives silence out with no
 * state still moving.
 */
#include "engine/VoiceEffectChain.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

namespace Zel
{

//==============================================================================
void OnePoleSmoother::prepare (float cutoffHz, float fs) noexcept
{
    // Bilinear one-pole low-pass. b0 + b1 equals 1 - a1, so the gain for a constant input is 1 and
    // the smoother settles on its target. At 10 Hz and 44100, k is about 0.000712 and a1 about
    // 0.9986, a time constant near 16 ms.
    const float k = std::tan (3.14159265f * cutoffHz / fs);
    b0 = b1 = k / (1.0f + k);
    a1 = (1.0f - k) / (1.0f + k);
    // From rest the output climbs from 0, so a gain smoothed this way fades in after each
    // preparation.
    reset();
}

void BiquadSection::setButterworthLowPass (float theta, float fs) noexcept
{
    // The frequency must lie below half the rate, or the tangent turns negative and the poles
    // leave the unit circle. a1 and a2 carry negated signs because process() adds the feedback
    // terms.
    const float k = std::tan (theta / fs);
    const float c = 1.0f / (1.0f + 1.41421356f * k + k * k);
    b0 = k * k * c;
    b1 = 2.0f * k * k * c;
    b2 = k * k * c;
    a1 = 2.0f * (1.0f - k * k) * c;
    a2 = -(1.0f - 1.41421356f * k + k * k) * c;
}

void BiquadSection::setButterworthHighPass (float theta, float fs) noexcept
{
    const float k = std::tan (theta / fs);
    const float c = 1.0f / (1.0f + 1.41421356f * k + k * k);
    // The three feed-forward terms sum to zero, which removes any constant offset, while the gain
    // at half the rate is 1. The feedback terms equal those of the low-pass.
    b0 = c;
    b1 = -2.0f * c;
    b2 = c;
    a1 = 2.0f * (1.0f - k * k) * c;
    a2 = -(1.0f - 1.41421356f * k + k * k) * c;
}

void BiquadSection::setPeaking (float theta, float fs, float n, float d) noexcept
{
    // n and d appear only in the terms linear in k, which cancel at 0 Hz and at half the rate: the
    // gain is 1 at both ends and n / d at the centre. With 0.0998 over 0.05 that is about 2, or +6
    // dB.
    const float k = std::tan (theta / fs);
    const float den = 1.0f + d * k + k * k;
    b0 = (1.0f + n * k + k * k) / den;
    b1 = -2.0f * (1.0f - k * k) / den;
    b2 = (1.0f - n * k + k * k) / den;
    a1 = 2.0f * (1.0f - k * k) / den;
    a2 = -(1.0f - d * k + k * k) / den;
}

void BiquadSection::setHighShelf (float theta, float fs, float amplitude, float slope) noexcept
{
    // The gain is 1 at 0 Hz and amplitude squared at half the rate: 1.4125 gives about 1.995, +6
    // dB. theta is therefore 2 pi times the frequency here, and w must stay below pi so that beta
    // is positive.
    const float w = theta / fs;
    const float a = amplitude;
    const float cw = std::cos (w);
    const float beta = 2.0f * std::sqrt (a) * std::sin (w) / slope;
    const float a0 = (a + 1.0f) - (a - 1.0f) * cw + beta;
    b0 = a * ((a + 1.0f) + (a - 1.0f) * cw + beta) / a0;
    b1 = -2.0f * a * ((a - 1.0f) + (a + 1.0f) * cw) / a0;
    b2 = a * ((a + 1.0f) + (a - 1.0f) * cw - beta) / a0;
    a1 = -2.0f * ((a - 1.0f) - (a + 1.0f) * cw) / a0;
    a2 = -((a + 1.0f) - (a - 1.0f) * cw - beta) / a0;
}

void BiquadSection::setPassThrough() noexcept
{
    // Only the coefficients change. process() still records the samples it passes, so the stored
    // history is not zero until reset() or two zero samples.
    b0 = 1.0f;
    b1 = b2 = a1 = a2 = 0.0f;
}

//==============================================================================
void Compressor::prepare (float fs, float threshold, float ratioToUse, float knee, float makeup,
                          float attackSeconds, float releaseSeconds) noexcept
{
    thresholdDb = threshold;
    ratio = ratioToUse;
    kneeDb = knee;
    makeupDb = makeup;
    sampleRate = fs;
    channels = 1;
    for (auto& f : followers)
        f.prepare (fs, attackSeconds, releaseSeconds, false);
    // With pass-through sections the detector measures the input itself.
    for (auto& s : sideChain)
    {
        s.setPassThrough();
        s.reset();
    }
    gainReductionDb = 0.0f;
}

namespace
{
// Decibel conversions by the natural exponential and logarithm, which cost far less per sample than
// pow and log10 (six compressors take both every sample).
constexpr float decibelsPerNeper = 8.6858896f;  // 20 / ln 10
// Must stay the reciprocal of the constant above, or a level taken to dB and back would change.
constexpr float nepersPerDecibel = 0.11512925f; // ln 10 / 20
} // namespace

float Compressor::process (float x) noexcept
{
    // The input is also multiplied by the gain at the end, so the section's own reset would not be
    // enough to keep the result finite.
    if (! std::isfinite (x))
        x = 0.0f;

    const float s = sideChain[0].process (x);
    // The tiny offset keeps the logarithm finite: digital silence reads as -600 dB, far below any
    // threshold set in prepare().
    const float level = decibelsPerNeper * std::log (std::abs (s) + 1.0e-30f);
    const float over = level - thresholdDb;

    float outputLevel = level;
    // Above the knee, with threshold -27 and ratio 4, a level of -7 is 20 dB over and maps to -22,
    // a reduction of 15 dB.
    if (2.0f * over > kneeDb)
        outputLevel = thresholdDb + over / ratio;
    else if (2.0f * over >= -kneeDb)
    {
        // The quadratic meets both straight parts at the knee's edges, so the curve has no step.
        // With a 1 dB knee and ratio 4, a level exactly at the threshold is lowered by 0.094 dB.
        // The knee must be above zero because it is a divisor here.
        const float into = over + kneeDb * 0.5f;
        outputLevel = level + (1.0f / ratio - 1.0f) * into * into / (2.0f * kneeDb);
    }

    // Smoothing acts on the reduction, not on the level, so attack applies as the reduction grows
    // and release as it falls.
    gainReductionDb = followers[0].process (std::max (0.0f, level - outputLevel));
    return x * std::exp ((makeupDb - gainReductionDb) * nepersPerDecibel);
}

//==============================================================================
void VoiceEffectChain::prepare (double rate) noexcept
{
    sampleRate = rate;
    const auto fs = (float) rate;

    inputTrim.prepare (10.0f, fs);
    mixSmoother.prepare (10.0f, fs);
    presenceSmoother.prepare (10.0f, fs);
    outputTrim.prepare (10.0f, fs);

    // The corners are 80, 3000 and 9000 Hz times pi. The setters leave the history alone, hence
    // the separate reset.
    crossoverLow.setButterworthLowPass (251.32742f, fs);
    crossoverHigh.setButterworthHighPass (9424.778f, fs);
    crossoverAir.setButterworthHighPass (28274.334f, fs);
    for (auto* s : { &crossoverLow, &crossoverHigh, &crossoverAir })
        s->reset();

    // The arguments after the rate are threshold, ratio, knee, makeup, attack and release.
    bandLow.prepare  (fs, -34.1f, 10.0f, 1.0f, 6.0f,  0.001f, 0.15f);
    bandMid.prepare  (fs, -27.0f, 4.0f,  1.0f, 0.0f,  0.001f, 0.15f);
    bandHigh.prepare (fs, -50.3f, 4.0f,  1.0f, 9.9f,  0.001f, 0.02f);
    bandAir.prepare  (fs, -51.0f, 3.0f,  1.0f, 12.0f, 0.001f, 0.02f);

    stageAHighPass.setButterworthHighPass (255.25441f, fs);
    stageBHighPass.setButterworthHighPass (275.26636f, fs);
    stageAHighPass.reset();
    stageBHighPass.reset();
    compressorA.prepare (fs, -16.4f, 20.0f, 18.37f, 0.013f, 0.065f, 0.191f);
    compressorB.prepare (fs, -40.2f, 20.0f, 11.63f, 12.0f, 0.029f, 0.01f);

    // The banks keep their state across preparations: only their coefficients follow the rate.
    for (auto& ch : bankA.sections[0]) ch.setButterworthHighPass (252.2699f, fs);
    for (auto& ch : bankA.sections[1]) ch.setPeaking (1070.9376f, fs, 0.763358831f, 0.816824496f);
    for (auto& ch : bankA.sections[2]) ch.setPeaking (12025.1058f, fs, 0.655228376f, 0.518134713f);
    for (auto& ch : bankA.sections[3]) ch.setPeaking (27402.3555f, fs, 0.099763118f, 0.050000001f);
    for (auto& ch : bankA.sections[4]) ch.setPassThrough();
    for (auto& ch : bankB.sections[0]) ch.setButterworthHighPass (359.0212f, fs);
    for (auto& ch : bankB.sections[1]) ch.setPeaking (928.3092f, fs, 0.925925910f, 0.973590314f);
    for (auto& ch : bankB.sections[2]) ch.setPeaking (4805.0347f, fs, 1.149425268f, 1.343478560f);
    for (auto& ch : bankB.sections[3]) ch.setPeaking (21657.0727f, fs, 1.222542524f, 0.699300706f);
    for (auto& ch : bankB.sections[4]) ch.setHighShelf (57980.863f, fs, 1.412537575f, 1.52f);
    bankA.sampleRate = bankB.sampleRate = fs;

    // Replaces whatever targets were set before, so a caller's presence has to be set again after
    // each preparation.
    setControlValues (0.5f, 0.7f);
}

float VoiceEffectChain::presenceCurveDb (float t) const noexcept
{
    if (t <= 0.0f) return presenceCurve[0];
    if (t >= 1.0f) return presenceCurve[2];
    // Position 0.25 gives -76.3 + 40 * 0.5 = -56.3 dB.
    if (t < 0.5f)  return presenceCurve[0] + (presenceCurve[1] - presenceCurve[0]) * 2.0f * t;
    return presenceCurve[1] + (presenceCurve[2] - presenceCurve[1]) * 2.0f * (t - 0.5f);
}

void VoiceEffectChain::setControlValues (float presencePosition, float compressorMix) noexcept
{
    // Only targets change here; the smoothers in processSample() carry them in without clicks.
    presenceGain = std::pow (10.0f, presenceCurveDb (presencePosition) / 20.0f);
    mixAmount = compressorMix;
    inputTrimGain = std::pow (10.0f, inputTrimDb / 20.0f);
    outputTrimGain = std::pow (10.0f, outputTrimDb / 20.0f);
}

void VoiceEffectChain::setPresence (float presence) noexcept
{
    // A setting of 25 gives p = 0.5, hence curve position 0.4 (-44.3 dB) and mix 0.56. At 100 the
    // position is 0.8 (-18.3 dB) and the mix is held at 1.
    const float p = std::sqrt (std::max (0.0f, presence) / 100.0f);
    setControlValues (std::clamp (0.8f * p, 0.0f, 1.0f), std::clamp (1.12f * p, 0.0f, 1.0f));
}

float VoiceEffectChain::processSample (float x) noexcept
{
    // Silence stands in for a value that is not finite; each stage also resets itself on one.
    if (! std::isfinite (x))
        x = 0.0f;

    const float t = x * inputTrim.process (inputTrimGain);

    const float low = crossoverLow.process (t);
    const float high = crossoverHigh.process (t);
    const float air = crossoverAir.process (t);
    // Subtraction makes low, mid and high add up to t again. The air band is an extra that
    // overlaps the high one.
    const float mid = t - low - high;
    const float m = t + bandLow.process (low) + bandMid.process (mid) + bandHigh.process (high) + bandAir.process (air);

    const float k = mixSmoother.process (mixAmount);
    // Since m already contains t, this equals t plus k times the four compressed bands.
    const float u = (1.0f - k) * t + k * m;

    // Stage A compresses before equalising and stage B after it. B is fed from A's output, so
    // swapping these lines or the order inside them changes the sound.
    const float a = bankA.process (compressorA.process (stageAHighPass.process (u)));
    const float b = compressorB.process (bankB.process (stageBHighPass.process (a)));

    const float s = a + b * presenceSmoother.process (presenceGain);
    return s * outputTrim.process (outputTrimGain);
}

void VoiceEffectChain::settleTails() noexcept
{
    // A section is cleared only when all four stored values are tiny, so one that merely crosses
    // zero keeps its history. Smoothers and followers are left alone.
    for (auto* s : { &crossoverLow, &crossoverHigh, &crossoverAir, &stageAHighPass, &stageBHighPass })
        s->settleBelow (tailFloor);
    for (auto* c : { &bandLow, &bandMid, &bandHigh, &bandAir, &compressorA, &compressorB })
        for (auto& s : c->sideChain)
            s.settleBelow (tailFloor);
    for (auto* bank : { &bankA, &bankB })
        for (auto& section : bank->sections)
            for (auto& s : section)
                s.settleBelow (tailFloor);
}

// isAtRest() runs a raw byte copy as a live object, so a member that owns memory or has its own
// copy constructor must not be added.
static_assert (std::is_trivially_copyable_v<VoiceEffectChain>, "copied and compared byte for byte");

bool VoiceEffectChain::isAtRest() const noexcept
{
    // A byte copy keeps the padding too, so the comparison sees only what the sample changed.
    alignas (VoiceEffectChain) unsigned char bytes[sizeof (VoiceEffectChain)];
    std::memcpy (bytes, this, sizeof (bytes));
    auto* probe = std::launder (reinterpret_cast<VoiceEffectChain*> (bytes));
    const float y = probe->processSample (0.0f);
    // Processing depends only on state and input, so an unchanged state after one zero sample
    // means the next one repeats it. The comparison is bitwise: even a change from +0 to -0 counts
    // as movement.
    return y == 0.0f && std::memcmp (bytes, this, sizeof (bytes)) == 0;
}

void VoiceEffectChain::process (const float* dry, float* out, int numSamples) noexcept
{
    for (int start = 0; start < numSamples; start += maximumPiece)
    {
        const int end = std::min (numSamples, start + maximumPiece);
        // Each input is read before its output is written, which is what allows both pointers to
        // be the same array.
        for (int i = start; i < end; ++i)
            out[i] = processSample (dry[i]);
    }
}

} // namespace Zel
