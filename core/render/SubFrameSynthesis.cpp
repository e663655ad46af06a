// First half of one sub-frame: parameter decoding, peak flattening, harmonic
// amplitudes, the shaped noise, the harmonic sum, gains and the level limiter.
#include <algorithm>
#include <cmath>

#include "core/nn/FastMath.h"
#include "core/render/FrameSynthesizer.h"
#include "core/render/FrequencyScale.h"
#include "core/render/RealFft.h"

namespace Tvk
{
namespace
{
// Decodes one slice of parameters into level curves and builds a sub-frame from them as a sum of
// harmonics plus shaped noise. synthesizeSubFrame drives the steps, which pass their results on
// through voice. decodeEnvelopes comes first, because computeAmplitudes and warpSpectrum read its
// curves; renderHarmonics then needs the amplitudes, and limitLevel scales both finished signals
// in place. When outputs are wanted, the phase, copy and analysis steps follow.
constexpr float smallestNormal = 1.1754944e-38f;

// Values sit at 1 to count, so the array needs count + 3 slots. One copy of the first value in
// front and two of the last behind let a four-point read run at either end without bounds checks.
void setGuards (std::vector<float>& values, std::int32_t count) noexcept
{
    values[0] = values[1];
    values[static_cast<std::size_t> (count) + 1] = values[static_cast<std::size_t> (count)];
    values[static_cast<std::size_t> (count) + 2] = values[static_cast<std::size_t> (count)];
}

float dbToPower (float db) noexcept { return std::pow (10.0f, db / 10.0f); }

void swapHalves (float* data, std::int32_t n) noexcept
{
    std::swap_ranges (data, data + n / 2, data + n / 2);
}
} // namespace

// Reads a guarded curve at a frequency in Hz, mapped through the envelope scale onto positions 0
// to count - 1. Frequencies outside the readable range take the end values.
float FrameSynthesizer::readEnvelope (const std::vector<float>& values, std::int32_t count, bool cubic, float frequency,
                                      float cubicLimit) const noexcept
{
    const SpectralVoice& v = voice;
    const float m = FrequencyScale::toScale (frequency, v.envelopeScale, v.envelopeAlpha, v.sampleRate);
    float x = 0.0f;
    if (v.readHigh > v.readLow && count > 1)
        x = (std::clamp (m, v.readLow, v.readHigh) - v.readLow) * static_cast<float> (count - 1) / (v.readHigh - v.readLow);
    // Written as a negation so that NaN, too, becomes 0 before the conversion to an integer.
    if (! (x >= 0.0f))
        x = 0.0f;
    // At the top x = count - 1, so t is 0 and c[2] and c[3] fall on the two trailing guards.
    const auto i = std::min (static_cast<std::int32_t> (x), count - 1);
    const float t = x - static_cast<float> (i);
    const float* c = values.data() + i;
    if (! cubic)
        return c[1] + t * (c[2] - c[1]);
    // Catmull-Rom cubic through c[1] and c[2], with slopes taken from the outer neighbours.
    const float value = c[1] + t * ((c[2] - c[0]) / 2.0f
                                    + t * ((c[0] - 2.5f * c[1] + 2.0f * c[2] - 0.5f * c[3])
                                           + t * ((c[3] - c[0]) / 2.0f + 1.5f * (c[1] - c[2]))));
    // The cubic can overshoot between points; it may rise at most cubicLimit dB above the higher
    // of the two. Dips are not limited.
    return std::min (value, std::max (c[1], c[2]) + cubicLimit);
}

// Turns the slice's raw values into dB curves and shape values, stored from index 1 on to leave
// room for the guards.
void FrameSynthesizer::decodeEnvelopes (const float* slice) noexcept
{
    SpectralVoice& v = voice;
    const auto& p = params;
    const std::int32_t nE = p.envelopeSize;
    const std::int32_t nA = p.thirdBlockSize;
    for (std::int32_t i = 0; i < nE; ++i)
    {
        // For x = 0 the three encodings give -30, -60 and -70 dB. Both linear ones span 140 dB for
        // x from -1 to 1, while the sigmoid stays between -140 and 20 dB.
        const float x = slice[i];
        float db;
        if (p.normalizedEnvelope)
            db = (x + 1.0f) * 0.5f * 140.0f - 100.0f;
        else if (p.logEncoded)
            db = 160.0f * fastSigmoid (2.0f * x) - 140.0f;
        else
            db = (x + 1.0f) * 0.5f * 140.0f - 140.0f;
        v.envelope[static_cast<std::size_t> (i) + 1] = db;
    }
    // flattenPeaks compares bins in this copy while it lowers the envelope itself, so an earlier
    // cut cannot alter the test of the next bin.
    v.envelopeCopy = v.envelope;
    std::fill (v.peakFlags.begin(), v.peakFlags.end(), 0.0f);

    flattenPeaks();

    // The aperiodicity follows the envelope and second block. Without a second block, in the
    // unnormalized case, envelopeOption further runs of nE values are skipped: nE = 64 and option
    // 1 give offset 128.
    std::int32_t offset = nE + p.secondBlockSize;
    if (! p.normalizedEnvelope && p.secondBlockSize < 1)
        offset = nE * (p.envelopeOption + 1);
    for (std::int32_t i = 0; i < nA; ++i)
    {
        // The normalized form is the noise's share of the power, hence not above 0 dB; with a
        // second block it ends at -1 dB, a share of 0.79. The other forms reach from -120 to 120
        // dB and are added to the envelope.
        const float x = slice[offset + i];
        float db;
        if (p.normalizedEnvelope)
            db = p.secondBlockSize < 1 ? 100.0f * fastSigmoid (x) - 100.0f : 99.0f * fastSigmoid (x) - 100.0f;
        else if (p.logEncoded)
            db = 240.0f * fastSigmoid (2.0f * x) - 120.0f;
        else
            db = (x + 1.0f) * 0.5f * 240.0f - 120.0f;
        v.aperiodicity[static_cast<std::size_t> (i) + 1] = db;
    }
    setGuards (v.aperiodicity, nA);

    const float* shapes = slice + nE + p.secondBlockSize + nA;
    for (std::int32_t i = 0; i < 4; ++i)
    {
        v.shapeA[static_cast<std::size_t> (i) + 1] = 6.2831855f * fastSigmoid (shapes[i]);
        // The lower bound keeps the division finite when the exponential gets close to zero.
        v.shapeB[static_cast<std::size_t> (i) + 1] = 3.1415927f / std::max (1e-6f, 400.0f * fastExp (shapes[4 + i]));
    }
    setGuards (v.shapeA, 4);
    setGuards (v.shapeB, 4);
}

// Lowers narrow envelope peaks above scale1500 in two passes, first one bin wide, then three, and
// finally sets the envelope's guards.
void FrameSynthesizer::flattenPeaks() noexcept
{
    SpectralVoice& v = voice;
    const std::int32_t nE = params.envelopeSize;
    // Fewer than three bins have no inner bin to test, and a single one would make the step divide
    // by zero. The guards are still set.
    if (nE >= 3)
    {
        const bool power = params.normalizedEnvelope;
        const float t1 = power ? -20.0f : -60.0f;
        const float t2 = power ? -20.0f : -45.0f;
        const float step = (v.storedHigh - v.storedLow) / static_cast<float> (nE - 1);
        const float rampSpan = v.scale4000 - v.scale1500;
        auto position = [&] (std::int32_t bin) { return v.storedLow + static_cast<float> (bin) * step; };
        // How much of a peak at scale position p, level e, over the threshold and above the target goes.
        auto weight = [&] (float p, float e, float threshold, float target) {
            // The ramp is 0 at scale1500 and 1 at scale4000, so its factor of 4 gives full
            // strength a quarter of the way up. At ramp 0.1, 6 dB over the threshold and 1.5 dB
            // over the target, the weight is 0.4 * 0.5 * 0.5 = 0.1.
            const float ramp = (p - v.scale1500) / rampSpan;
            return std::min (1.0f, 4.0f * ramp * std::min (1.0f, (e - threshold) / 12.0f) * std::min (1.0f, (e - target) / 3.0f));
        };
        // Bin b at index b + 1 of every array.
        float* env = v.envelope.data() + 1;
        float* flag = v.peakFlags.data() + 1;

        // Single-bin peaks.
        {
            const float* e = v.envelopeCopy.data() + 1;
            for (std::int32_t u = 1; u <= nE - 2; ++u)
            {
                const float p = position (u);
                if (p > v.scale1500 && e[u] > t1 && e[u] > e[u - 1] + 3.0f && e[u] > e[u + 1] + 3.0f)
                {
                    // A peak at -30 dB between -50 and -48 has its target at -45 and, at full
                    // weight, comes down to exactly that.
                    const float target = std::max (e[u - 1], e[u + 1]) + 3.0f;
                    const float w = weight (p, e[u], t1, target);
                    env[u] -= (1.0f - flag[u - 1]) * (e[u] - target) * w;
                    flag[u] = 1.0f;
                }
            }
        }
        // The second pass must judge the envelope as the first one left it, with no bin marked
        // yet.
        v.envelopeCopy = v.envelope;
        std::fill (v.peakFlags.begin(), v.peakFlags.end(), 0.0f);

        // Three-bin peaks; the outer neighbours of the end bins are the guards.
        {
            const float* e = v.envelopeCopy.data() + 1;
            for (std::int32_t c = 1; c <= nE - 2; ++c)
            {
                const float p = position (c);
                // Comparing two bins away finds bumps that the first pass misses because a direct
                // neighbour is nearly as high.
                if (p > v.scale1500 && e[c] > t2 && e[c] > e[c - 2] + 3.0f && e[c] > e[c + 2] + 3.0f)
                {
                    const float target = std::max (e[c - 2], e[c + 2]) + 3.0f;
                    const float w = weight (p, e[c], t2, target);
                    for (std::int32_t b = c - 1; b <= c + 1; ++b)
                    {
                        // Two neighbouring centres can both qualify; the flag lets a bin be cut
                        // once. Bins already below the target stay as they are.
                        env[b] -= std::max (0.0f, (e[b] - target) * w) * (1.0f - flag[b]);
                        flag[b] = 1.0f;
                    }
                }
            }
        }
    }
    setGuards (v.envelope, nE);
}

// Sets the linear amplitude of harmonics 1 to K - 1, harmonic k at index k - 1. The level comes
// from the envelope at the warped frequency, while the harmonic still sounds at k * f0.
void FrameSynthesizer::computeAmplitudes (std::int32_t K, float f0, float formant) noexcept
{
    SpectralVoice& v = voice;
    const auto& p = params;
    const float fs = v.sampleRate;
    const bool cubic = p.interpolationA != 0;
    const bool cubicAperiodicity = p.interpolationB != 0;
    const float gain = p.levelFlagA ? std::sqrt (f0 / fs) : 1.0f;
    float runningMax = -300.0f;
    bool raised = false;
    for (std::int32_t k = 1; k < K; ++k)
    {
        const float f = FrequencyScale::formantWarp (static_cast<float> (k) * f0, formant, fs);
        if (f > 0.5f * fs)
            break;
        const float e = readEnvelope (v.envelope, p.envelopeSize, cubic, f, 3.01f);
        float amplitude;
        if (p.normalizedEnvelope)
        {
            const float a = readEnvelope (v.aperiodicity, p.thirdBlockSize, cubicAperiodicity, f, 3.01f);
            // The cubic read may overshoot above 0 dB, which would make the voiced share negative
            // and the square root NaN.
            const float voiced = std::max (0.0f, 1.0f - dbToPower (a));
            amplitude = std::sqrt (voiced * 2.0f * dbToPower (e) * 2.0f * f0 / fs);
        }
        else
        {
            amplitude = std::pow (10.0f, e / 20.0f) * gain;
            if (cubic)
            {
                if (f < 4000.0f)
                {
                    // Harmonics read below 4 kHz set the maximum that those above 10 kHz may not
                    // exceed. This relies on k rising, so that the low ones come first.
                    runningMax = std::max (runningMax, amplitude);
                    raised = true;
                }
                // Without any harmonic below 4 kHz there is nothing to hold the high ones to.
                if (f > 10000.0f && raised)
                    amplitude = std::min (amplitude, runningMax);
            }
        }
        v.amplitudes[static_cast<std::size_t> (k) - 1] = amplitude;
    }
}

// Interpolates the dB spectrum left by warpSpectrum. With 1024 points at 48 kHz, 100 Hz lies at
// 2.13, between bins 2 and 3; from half the sample rate up the last bin is returned.
float FrameSynthesizer::harmonicSpectrumAt (float frequency) const noexcept
{
    const SpectralVoice& v = voice;
    const std::int32_t top = v.noiseFftSize / 2;
    float x = frequency * static_cast<float> (v.noiseFftSize) / v.sampleRate;
    if (! (x >= 0.0f))
        x = 0.0f;
    if (x >= static_cast<float> (top))
        return v.harmonicSpectrum[static_cast<std::size_t> (top)];
    const auto i = static_cast<std::int32_t> (x);
    const float t = x - static_cast<float> (i);
    const float a = v.harmonicSpectrum[static_cast<std::size_t> (i)];
    const float b = v.harmonicSpectrum[static_cast<std::size_t> (std::min (top, i + 1))];
    return a + (b - a) * t;
}

// Fills the harmonic and noise spectra in dB up to half the sample rate, then shapes a burst of
// random noise with the latter into noiseSignal.
void FrameSynthesizer::warpSpectrum (float f0, float formant) noexcept
{
    SpectralVoice& v = voice;
    const auto& p = params;
    const std::int32_t N = v.noiseFftSize;
    const std::int32_t L = v.subFrameLength;
    const float fs = v.sampleRate;
    const bool cubicEnvelope = p.interpolationA != 0;
    const bool cubicAperiodicity = p.interpolationB != 0;
    float* H = v.harmonicSpectrum.data();
    float* Q = v.noiseSpectrum.data();

    const bool tilt = p.levelEnabled && p.levelFlagB && ! p.levelFlagA;
    // At 48 kHz and f0 = 240 Hz this adds 10 log10(100) = 20 dB. computePhase applies the same
    // tilt, so the two must change together.
    const float tiltDb = tilt ? 10.0f * std::log10 ((0.5f * fs) / f0) : 0.0f;
    for (std::int32_t b = 0; b <= N / 2; ++b)
    {
        const float f = FrequencyScale::formantWarp (static_cast<float> (b) * fs / static_cast<float> (N), formant, fs);
        if (p.normalizedEnvelope)
        {
            const float e = dbToPower (readEnvelope (v.envelope, p.envelopeSize, cubicEnvelope, f, 3.01f));
            const float a = dbToPower (readEnvelope (v.aperiodicity, p.thirdBlockSize, cubicAperiodicity, f, 3.01f));
            // The share a splits the power 2e between noise and harmonics. The added 1e-10 holds
            // an empty bin at -100 dB instead of minus infinity.
            H[b] = 10.0f * std::log10 (std::max (0.0f, 1.0f - a) * 2.0f * e + 1e-10f);
            Q[b] = 10.0f * std::log10 (2.0f * e * a + 1e-10f);
        }
        else
        {
            const float e = readEnvelope (v.envelope, p.envelopeSize, cubicEnvelope, f, 3.0f);
            H[b] = Q[b] = tiltDb + e;
            if (p.levelEnabled)
                Q[b] += std::min (140.0f, readEnvelope (v.aperiodicity, p.thirdBlockSize, cubicAperiodicity, f, 3.01f));
        }
    }

    // Strong noise near the top of the band is an artefact: silence the noise instead.
    const auto lowEnd = static_cast<std::int32_t> (7000.0f * static_cast<float> (N) / fs);
    float reference = -288.0f;
    if (lowEnd > 0)
    {
        float peak = -3.4e38f;
        for (std::int32_t b = 0; b < std::min (lowEnd, N / 2 + 1); ++b)
            peak = std::max ({ peak, H[b], Q[b] });
        reference = 12.0f + peak;
    }
    bool gate = false;
    // One bin from 15 kHz up is enough: above -32 dB outright, or above -44 dB and more than 12 dB
    // over the peak below 7 kHz. The whole noise spectrum is then silenced, not just its top.
    for (auto b = static_cast<std::int32_t> (15000.0f * static_cast<float> (N) / fs); b <= N / 2; ++b)
        if (Q[b] > -32.0f || (Q[b] > -44.0f && Q[b] > reference))
            gate = true;
    if (gate)
        std::fill (Q, Q + N / 2 + 1, -140.0f);

    // Clearing first makes the early return below leave silence rather than the previous
    // sub-frame's noise. It also covers the margins when the sub-frame is longer than the
    // transform.
    std::fill (v.noiseSignal.begin(), v.noiseSignal.end(), 0.0f);
    // Band-split noise bursts are not rendered: only the full-band burst sounds.
    if (p.bankCount != 0)
        return;

    float* work = v.analysisDft.work;
    std::fill (work, work + N + 2, 0.0f);
    const std::int32_t Ln = v.burstLength;
    const float gain = p.unitGain ? 1.0f : 2.0f / static_cast<float> (N);
    const std::int32_t first = N / 2 - Ln / 2;
    // The values before first are drawn as well but not used; the burst takes the last Ln of them,
    // centred on N / 2.
    NormalNoise::fill (v.noise, v.noiseBuffer.data(), first + Ln);
    for (std::int32_t j = first; j < first + Ln; ++j)
        work[j] = v.noiseBuffer[static_cast<std::size_t> (j)] * gain;
    // Puts the burst's centre at index 0 for the transform; the second swap brings it back to N /
    // 2. The real gains in between reshape it without shifting it.
    swapHalves (work, N);
    RealFft::transform (*v.analysisDft.tables, work, N, 0u);

    double sum = 0.0;
    std::int32_t counted = 0;
    for (std::int32_t b = 0; b <= N / 2; ++b)
    {
        const float f = static_cast<float> (b) * fs / static_cast<float> (N);
        if (f >= 4000.0f && f < 10000.0f)
        {
            sum += dbToPower (Q[b]);
            ++counted;
        }
    }
    const float mean = counted > 0 ? static_cast<float> (sum / counted) : 0.0f;
    // Above 12 kHz the noise may exceed the mean power of 4 to 10 kHz by 12 dB at most. The
    // constant is the same formula at the smallest normal float, -379.3 + 12, and avoids the log
    // of zero.
    const float ceiling = mean < smallestNormal ? -367.29779f : 10.0f * std::log10 (mean) + 12.0f;
    for (std::int32_t b = 0; b <= N / 2; ++b)
    {
        const float f = static_cast<float> (b) * fs / static_cast<float> (N);
        const float level = f > 12000.0f ? std::min (Q[b], ceiling) : std::min (Q[b], 0.0f);
        const float scale = std::pow (10.0f, level / 20.0f);
        work[2 * b] *= scale;
        work[2 * b + 1] *= scale;
    }
    // Four floats are two complex bins: 0 Hz and the one above it.
    if (p.spectrumCut > 1e-6f)
        std::fill (work, work + 4, 0.0f);
    RealFft::transform (*v.analysisDft.tables, work, N, 1u);
    swapHalves (work, N);

    const float inverseN = 1.0f / static_cast<float> (N);
    // Cuts the middle out of a longer transform (L = 256, N = 1024 starts at 384) or centres a
    // shorter one in the sub-frame.
    if (L < N)
        for (std::int32_t s = 0; s < L; ++s)
            v.noiseSignal[static_cast<std::size_t> (s)] = work[N / 2 - L / 2 + s] * inverseN;
    else
        for (std::int32_t j = 0; j < N; ++j)
            v.noiseSignal[static_cast<std::size_t> (L / 2 - N / 2 + j)] = work[j] * inverseN;
}

// Multiplies the amplitudes with the ring's row for each sample and sums them. The ring must
// already hold the L rows starting at samplePosition - L / 2.
void FrameSynthesizer::renderHarmonics (std::int32_t K, float f0, std::int32_t samplePosition,
                                        const HarmonicRing& ring) noexcept
{
    SpectralVoice& v = voice;
    const std::int32_t L = v.subFrameLength;
    // Harmonics that fit below half the sample rate: 54 at 48 kHz and 440 Hz. The row length and
    // the amplitude capacity limit the count further.
    const float limit = (0.5f * v.sampleRate) / f0;
    std::int32_t M = K - 1;
    if (limit < static_cast<float> (M))
        M = static_cast<std::int32_t> (limit);
    M = std::max (0, std::min ({ M, ring.stride, v.amplitudeCapacity }));
    const std::int32_t G = M / 8;
    const float* a = v.amplitudes.data();
    float lanes[8];
    for (std::int32_t s = 0; s < L; ++s)
    {
        const float* row = ring.row (samplePosition - L / 2 + s);
        float sample = 0.0f;
        if (G > 0)
        {
            // Handles G groups of eight. With M = 54, G is 6 and the loop below adds the remaining
            // indices 48 to 53. lanes is not cleared here, so the kernel has to write all eight.
            v.kernels.dotLanesF32 (a, row, lanes, G);
            for (float lane : lanes)
                sample += lane;
        }
        for (std::int32_t j = 8 * G; j < M; ++j)
            sample += a[j] * row[j];
        v.harmonicSignal[static_cast<std::size_t> (s)] = sample;
    }
}

// Applies signalGain, then measures the mean power of harmonics and noise together and turns both
// down by one factor, which keeps their balance.
void FrameSynthesizer::limitLevel (float signalGain) noexcept
{
    SpectralVoice& v = voice;
    const std::int32_t L = v.subFrameLength;
    double energy = 0.0;
    for (std::int32_t s = 0; s < L; ++s)
    {
        v.harmonicSignal[static_cast<std::size_t> (s)] *= signalGain;
        v.noiseSignal[static_cast<std::size_t> (s)] *= signalGain;
        const double x = static_cast<double> (v.harmonicSignal[static_cast<std::size_t> (s)])
                         + v.noiseSignal[static_cast<std::size_t> (s)];
        energy += x * x;
    }
    const auto mean = static_cast<float> (energy / L);
    const float level = mean < smallestNormal ? -379.29779f : 10.0f * std::log10 (mean);
    float scale = 1.0f;
    // Between -12.04 and -6.02 dB the gain drops 0.75 dB per dB of excess: a level of -8.04 is 4
    // dB over and is lowered by 3, to -11.04. Above -6.02 dB the sub-frame is muted.
    if (level > -6.02f)
        scale = 0.0f;
    else if (level > -12.04f)
        scale = std::pow (10.0f, -0.0375f * (level + 12.04f));
    if (scale != 1.0f)
        for (std::int32_t s = 0; s < L; ++s)
        {
            v.harmonicSignal[static_cast<std::size_t> (s)] *= scale;
            v.noiseSignal[static_cast<std::size_t> (s)] *= scale;
        }
}

void FrameSynthesizer::synthesizeSubFrame (const float* slice, std::int32_t K, std::int32_t samplePosition,
                                           float* newLevels, float pitch, float noiseOutputGain, float signalGain,
                                           float formant, float dither, const HarmonicRing& ring, float* harmonicOut,
                                           float* noiseOut, float* levelOut) noexcept
{
    // Pitch is in cents relative to 440 Hz, so -1200 gives 220 Hz.
    const float f0 = 440.0f * std::pow (2.0f, pitch / 1200.0f);
    K = std::min (K, voice.amplitudeCapacity);
    decodeEnvelopes (slice);
    computeAmplitudes (K, f0, formant);
    if (params.warpSkip < 1)
        warpSpectrum (f0, formant);
    if (params.subharmonicMode != 2 && params.subharmonicMode != 3)
        renderHarmonics (K, f0, samplePosition, ring);
    limitLevel (signalGain);
    // Without an output buffer the call ends here, leaving noiseOut, newLevels and levelOut
    // untouched, though voice has been updated.
    if (harmonicOut == nullptr)
        return;

    computePhase (f0, formant);
    imposePhase (harmonicOut);
    const std::int32_t L = voice.subFrameLength;
    // This gain comes after the limiter, which therefore does not see it; the analysis below does.
    for (std::int32_t s = 0; s < L; ++s)
        noiseOut[s] = voice.noiseSignal[static_cast<std::size_t> (s)] * noiseOutputGain;

    if (levelOut != nullptr)
    {
        // Windowed RMS of the harmonics before the phase rotation, divided by the window's own
        // energy so that its shape does not change the level. The lower bound keeps a later
        // logarithm finite.
        double weighted = 0.0, weights = 0.0;
        for (std::int32_t o = 0; o < L; ++o)
        {
            const double w = voice.levelWindow[static_cast<std::size_t> (o)];
            const double h = w * voice.harmonicSignal[static_cast<std::size_t> (o)];
            weighted += h * h;
            weights += w * w;
        }
        const auto level = static_cast<float> (std::sqrt (weighted / weights));
        *levelOut = level < smallestNormal ? smallestNormal : level;
    }

    // Has to come last, as it measures the two finished outputs; it also overwrites the shared
    // work buffer.
    analyse (harmonicOut, noiseOut, newLevels, dither, formant);
}
} // namespace Tvk
