// Second half of one sub-frame: the harmonic phase response, the outputs and
// the analysis of what was synthesized into band levels.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/render/FrameSynthesizer.h"
#include "core/render/FrequencyScale.h"
#include "core/render/RealFft.h"

namespace Tvk
{
namespace
{
// Works out a phase response on a 512-point grid, turns the harmonic sub-frame by it and measures
// the finished mix as band levels in decibels. The methods run in the order computePhase,
// imposePhase, analyse: the first leaves its result in voice.phase, the second applies it to
// harmonicSignal, and the third needs both output signals complete. computePhase reads the
// spectrum, envelope and shape values that the first half of the sub-frame left in voice.
// imposePhase and analyse share the work buffer of analysisDft, and computePhase and analyse share
// scratch, so nothing kept there outlives the method that wrote it.
constexpr float smallestNormal = 1.1754944e-38f;
constexpr std::int32_t grid = 512;
constexpr std::int32_t gridBins = grid / 2 + 1;

// Weights 0.54 + 0.46 cos(pi (j - 8) / 8): the centre, j = 8, counts 1 and both ends 0.08.
constexpr float hamming17[17] = { 0.08f,      0.1150154f, 0.2147309f, 0.3639656f, 0.54f,      0.7160344f,
                                  0.8652691f, 0.9649846f, 1.0f,       0.9649846f, 0.8652691f, 0.7160344f,
                                  0.54f,      0.3639656f, 0.2147309f, 0.1150154f, 0.08f };

/** cos p from the quarter-wave table: 2^18 steps per quarter turn, linear between entries. */
float tableCosine (const float* table, float p) noexcept
{
    float magnitude = std::abs (p);
    if (! (magnitude < 1.0e12f))
        magnitude = 0.0f; // NaN or absurd angles: no rotation rather than undefined conversions
    // The factor is 2^18 / (pi / 2). For p = 1, u is 166886: quadrant 0, index 162, fraction 998.
    // The bound above keeps the product within 64 bits.
    const auto u = static_cast<std::uint64_t> (static_cast<double> (magnitude) * 166886.05);
    const auto quadrant = static_cast<std::uint32_t> ((u >> 18) & 3u);
    const auto within = static_cast<std::uint32_t> (u & ((1u << 18) - 1u));
    // Odd quadrants run the quarter wave backwards. With within = 0 this gives 2^18, hence index
    // 256, so the table needs 257 entries.
    const std::uint32_t folded = (quadrant & 1u) != 0u ? (1u << 18) - within : within;
    const std::uint32_t index = folded >> 10;
    const std::uint32_t fraction = folded & 1023u;
    float value = table[index];
    // The test also keeps index 256, whose fraction is zero, from reading one entry past the
    // table's end.
    if (fraction != 0u)
        value += (table[index + 1] - table[index]) * static_cast<float> (fraction) / 1024.0f;
    return quadrant == 1u || quadrant == 2u ? -value : value;
}
} // namespace

// Derives a minimum phase from a level curve in dB through the cepstrum: inverse transform of the
// log spectrum, fold to the causal side, forward transform. phaseOut receives 257 angles in
// radians.
void FrameSynthesizer::inverseHalfSpectrum (Dft& phaseDft, const float* logSpectrum, float* phaseOut) noexcept
{
    float* a = phaseDft.work;
    std::fill (a, a + grid + 2, 0.0f);
    // ln(10) / 10 turns dB into the natural log of power, so -20 dB becomes -4.605. The imaginary
    // parts stay zero, which makes the cepstrum real and even.
    for (std::int32_t i = 0; i < gridBins; ++i)
        a[2 * i] = logSpectrum[i] * 0.23025851f;
    RealFft::transform (*phaseDft.tables, a, grid, 1u);
    for (std::int32_t i = 0; i < grid; ++i)
        a[i] *= 1.0f / static_cast<float> (grid);
    // Fold the real cepstrum onto positive quefrencies: the minimum-phase one.
    a[0] *= 0.5f;
    // Terms 0 and 256 are their own mirror images and count half against the others. Folding would
    // normally double the others instead; halving these two fits because the input is log power,
    // twice the log amplitude.
    a[grid / 2] *= 0.5f;
    std::fill (a + grid / 2 + 1, a + grid + 2, 0.0f);
    RealFft::transform (*phaseDft.tables, a, grid, 0u);
    // The real parts now hold the log amplitude again; the imaginary parts are the phase that
    // belongs to it.
    for (std::int32_t i = 0; i < gridBins; ++i)
        phaseOut[i] = a[2 * i + 1];
}

// Sums the spectrum under one triangle per band and converts to dB. Neighbouring triangles share
// edges, so edges must hold bandCount + 2 rising frequencies in Hz.
void FrameSynthesizer::filterbankToDb (const BandLayout& layout, const float* spectrum, float* levels, bool addFloor) noexcept
{
    const auto& config = layout.config;
    const std::int32_t bands = config.bandCount;
    const auto N = static_cast<float> (config.fftSize);
    const float fs = config.sampleRate;
    const std::int32_t top = config.fftSize / 2;
    const float* e = layout.edges.data();
    for (std::int32_t i = 0; i < bands; ++i)
    {
        const float lo = e[i] * N / fs;
        const float c = e[i + 1] * N / fs;
        const float hi = e[i + 2] * N / fs;
        // Gives the triangle unit area in Hz: edges 100, 200 and 300 Hz give a peak of 2 / 200 =
        // 0.01, so wide bands do not read louder for their width.
        const float norm = 2.0f / (e[i + 2] - e[i]);
        double sum = 0.0;
        // Rounding inwards keeps k between lo and hi, where both slopes are non-negative. A band
        // too narrow to contain a bin sums to zero, and its level comes from floorFactor alone.
        const auto first = std::max (0, static_cast<std::int32_t> (std::ceil (lo)));
        const auto last = std::min (top, static_cast<std::int32_t> (hi));
        for (std::int32_t k = first; k <= last; ++k)
        {
            const float kf = static_cast<float> (k);
            const float weight = std::min ((kf - lo) / (c - lo), (hi - kf) / (hi - c));
            sum += static_cast<double> (weight * norm * spectrum[k]);
        }
        const auto total = static_cast<float> (sum);
        const float value = addFloor ? total + layout.floorFactor : std::max (layout.floorFactor, total);
        levels[i] = config.isPower ? 10.0f * std::log10 (value) : 20.0f * std::log10 (value);
    }
}

// Fills voice.phase with 257 angles, by one of two routes: minimum phase of the harmonic spectrum
// when there are no extra bands, otherwise the four-point shape curves.
void FrameSynthesizer::computePhase (float f0, float formant) noexcept
{
    SpectralVoice& v = voice;
    const auto& p = params;
    const float fs = v.sampleRate;
    const float binHz = fs / static_cast<float> (grid);
    const float e0 = harmonicSpectrumAt (f0);
    float* smoothed = v.smoothedLog.data();

    if (p.extraBandCount < 1)
    {
        // Minimum phase of the harmonic spectrum, smoothed over 17 bins of the 512-point grid.
        const std::int32_t top = gridBins - 1;
        // Below f0 the curve sinks linearly from e0 to e0 - 3 dB at 0 Hz. The upper case is chosen
        // by the centre c, not the neighbour i: from c = 248 on, the neighbours at or above f0
        // share one value, 0.3 dB lower per bin, so 2.7 dB lower at c = 256.
        auto valueAt = [&] (std::int32_t c, std::int32_t i) {
            const float f = static_cast<float> (i) * binHz;
            if (f < f0)
                return e0 - 3.0f * (1.0f - f / f0);
            if (c <= 247)
                return harmonicSpectrumAt (f);
            return harmonicSpectrumAt (247.0f * binHz) - 0.3f * static_cast<float> (c - 247);
        };
        for (std::int32_t c = 0; c < gridBins; ++c)
        {
            float sum = 0.0f, weights = 0.0f;
            for (std::int32_t j = 0; j < 17; ++j)
            {
                // Neighbours beyond the grid are left out, and dividing by the weights actually
                // used keeps the edge bins from sagging.
                const std::int32_t i = c - 8 + j;
                if (i < 0 || i > top)
                    continue;
                sum += hamming17[j] * valueAt (c, i);
                weights += hamming17[j];
            }
            smoothed[c] = weights > 0.0f ? sum / weights : valueAt (c, std::min (c, top));
        }
        inverseHalfSpectrum (v.phaseDft, smoothed, v.phase.data());
        return;
    }

    // Shape model: a phase offset and a group delay along the envelope's scale.
    const bool cubic = p.interpolationA != 0;
    const bool tilt = p.levelEnabled && p.levelFlagB && ! p.levelFlagA;
    const float tiltDb = tilt ? 10.0f * std::log10 ((0.5f * fs) / f0) : 0.0f;
    float* envelope512 = v.scratch.data();
    for (std::int32_t c = 0; c < grid; ++c)
        envelope512[c] = readEnvelope (v.envelope, p.envelopeSize, cubic,
                                       FrequencyScale::formantWarp (static_cast<float> (c) * binHz, formant, fs), 3.0f)
                         + tiltDb;

    // Half-width of about 500 Hz in grid bins: 5 at 48 kHz, thus 11 points. At least 1, since d is
    // a divisor below.
    const auto d = std::max (1, static_cast<std::int32_t> (std::lround (256000.0f / fs)));
    for (std::int32_t c = 0; c < gridBins; ++c)
    {
        float sum = 0.0f, weights = 0.0f;
        for (std::int32_t t = -d; t <= d; ++t)
        {
            // Mirrors the index at both ends: -2 becomes 2, and 258 becomes 254.
            std::int32_t i = std::abs (c + t);
            if (i > gridBins - 1)
                i = 2 * (gridBins - 1) - i;
            const float w = 0.54f + 0.46f * std::cos (6.2831855f * static_cast<float> (t) / static_cast<float> (2 * d));
            float value;
            if (static_cast<float> (i) * binHz < f0)
                value = e0;
            else
                value = c < 248 ? envelope512[i] : envelope512[247];
            sum += w * value;
            weights += w;
        }
        smoothed[c] = sum / weights;
    }

    const float low = v.readLow;
    const float high = v.readHigh;
    // Grid bin of f0; at 48 kHz, 240 Hz gives 2. The range 1 to 255 keeps k0 - 1 and k0 + 1 on the
    // grid.
    const auto k0 = std::clamp (static_cast<std::int32_t> (f0 * static_cast<float> (grid) / fs), 1, 255);
    for (std::int32_t c = 0; c < gridBins; ++c)
    {
        float slope;
        // Below f0 the slope at k0 is held, and above bin 245 the slope at 245, so the differences
        // never reach past the ends. They span two bins and are not halved.
        if (c < k0)
            slope = smoothed[k0 + 1] - smoothed[k0 - 1];
        else if (c > 245)
            slope = smoothed[246] - smoothed[244];
        else
            slope = smoothed[c + 1] - smoothed[c - 1];
        const float m = FrequencyScale::toScale (static_cast<float> (c) * binHz, v.envelopeScale, v.envelopeAlpha, fs);
        float x = high > low ? (std::clamp (m, low, high) - low) * 3.0f / (high - low) : 0.0f;
        // Four shape points make three segments. At x = 3 the limit gives i = 2 and t = 1, which
        // lands exactly on the fourth point.
        const auto i = std::min (static_cast<std::int32_t> (x), 2);
        const float t = x - static_cast<float> (i);
        const float a = v.shapeA[static_cast<std::size_t> (i) + 1] + t * (v.shapeA[static_cast<std::size_t> (i) + 2] - v.shapeA[static_cast<std::size_t> (i) + 1]);
        const float b = v.shapeB[static_cast<std::size_t> (i) + 1] + t * (v.shapeB[static_cast<std::size_t> (i) + 2] - v.shapeB[static_cast<std::size_t> (i) + 1]);
        // A flat envelope leaves just the offset a; the steeper the envelope, the further b turns
        // the phase.
        v.phase[static_cast<std::size_t> (c)] = a + b * binHz * slope;
    }
}

// Rotates the spectrum of harmonicSignal by voice.phase and writes the result to harmonicOut.
// harmonicSignal itself stays unrotated, and the sub-frame must fit within 512 samples.
void FrameSynthesizer::imposePhase (float* harmonicOut) noexcept
{
    SpectralVoice& v = voice;
    const std::int32_t L = v.subFrameLength;
    float* a = v.analysisDft.work;
    const std::int32_t front = (grid - L) / 2;
    std::fill (a, a + grid + 2, 0.0f);
    std::copy (v.harmonicSignal.begin(), v.harmonicSignal.begin() + L, a + front);
    // Moves the sub-frame's centre to index 0, so that the angles are relative to the centre and
    // the response spreads to both sides of it. The swap after the inverse transform undoes this.
    std::swap_ranges (a, a + grid / 2, a + grid / 2);
    RealFft::transform (*v.analysisDft.tables, a, grid, 0u);
    const float* table = v.cosineTable.data();
    for (std::int32_t c = 0; c < gridBins; ++c)
    {
        const float p = v.phase[static_cast<std::size_t> (c)];
        const float cr = tableCosine (table, p);
        // Multiplies the bin by cos p + i sin p, with sin p read as cos(p - pi / 2) from the same
        // table.
        const float si = tableCosine (table, p - 1.5707964f);
        const float re = a[2 * c];
        const float im = a[2 * c + 1];
        a[2 * c] = re * cr - im * si;
        a[2 * c + 1] = re * si + im * cr;
    }
    RealFft::transform (*v.analysisDft.tables, a, grid, 1u);
    std::swap_ranges (a, a + grid / 2, a + grid / 2);
    for (std::int32_t s = 0; s < L; ++s)
        harmonicOut[s] = a[front + s] * (1.0f / static_cast<float> (grid));
}

void FrameSynthesizer::analyse (const float* harmonicOut, const float* noiseOut, float* newLevels, float dither,
                                float formant) noexcept
{
    SpectralVoice& v = voice;
    const std::int32_t L = v.subFrameLength;
    const std::int32_t N1 = v.analysisSize;
    const auto& layout = v.bandLayouts[0];
    const auto& window = v.windows[0];
    const std::int32_t bands = layout.config.bandCount;

    NormalNoise::fill (v.noise, v.noiseBuffer.data(), N1);
    float* a = v.analysisDft.work;
    std::fill (a, a + N1 + 2, 0.0f);
    // The result is dropped, so the call matters just for what it does to v.noise.scalar.
    NormalNoise::next (v.noise.scalar, 0.0, 1.0);

    // Centred on the sub-frame; an FFT longer than the sub-frame sees zeros outside it.
    const std::int32_t s0 = L / 2 - N1 / 2;
    for (std::int32_t j = 0; j < N1; ++j)
    {
        // Dither covers the whole window, the signal only analysisFirst to analysisEnd. With L =
        // 256 and N1 = 1024, s0 is -384, so j must stay within 384 to 639 to index the outputs.
        float x = dither * v.noiseBuffer[static_cast<std::size_t> (j)];
        if (j >= v.analysisFirst && j < v.analysisEnd)
            x += harmonicOut[s0 + j] + noiseOut[s0 + j];
        a[j] = x * window[static_cast<std::size_t> (j)];
    }
    RealFft::transform (*v.analysisDft.tables, a, N1, 0u);

    float* S = v.spectrum.data();
    const std::int32_t top = N1 / 2;
    // As many bands as bins means the levels are the bins themselves, without a filterbank.
    const bool rawBins = bands == top + 1;
    if (layout.config.isPower)
    {
        for (std::int32_t k = 0; k <= top; ++k)
            S[k] = a[2 * k] * a[2 * k] + a[2 * k + 1] * a[2 * k + 1] + 1e-14f;
        if (rawBins)
            for (std::int32_t k = 0; k <= top; ++k)
                newLevels[k] = 10.0f * std::log10 (S[k] + 1e-14f);
        else
            filterbankToDb (layout, S, newLevels, true);
        return;
    }

    float* db = v.scratch.data();
    for (std::int32_t k = 0; k <= top; ++k)
    {
        const float m = std::sqrt (a[2 * k] * a[2 * k] + a[2 * k + 1] * a[2 * k + 1] + 1e-14f);
        db[k] = m < smallestNormal ? -758.5956f : 20.0f * std::log10 (m);
    }
    for (std::int32_t k = 0; k <= top; ++k)
    {
        // Bilinear frequency warp, which leaves both band ends in place; formant must lie strictly
        // between -1 and 1. With N1 = 1024 and formant 0.1, bin 256 reads from about 288.5.
        const float w = 6.2831855f * static_cast<float> (k) / static_cast<float> (N1);
        float x = static_cast<float> (k);
        if (formant != 0.0f)
            x = (w + 2.0f * std::atan (formant * std::sin (w) / (1.0f - formant * std::cos (w)))) * static_cast<float> (N1)
                / 6.2831855f;
        x = std::clamp (x, 0.0f, static_cast<float> (top));
        const auto i = static_cast<std::int32_t> (x);
        const std::int32_t next = std::min (top, i + 1);
        const float value = db[i] + (x - static_cast<float> (i)) * (db[next] - db[i]);
        // Interpolation is done in dB, but the filterbank sums linear amplitudes.
        S[k] = std::pow (10.0f, value / 20.0f);
    }
    if (rawBins)
        for (std::int32_t k = 0; k <= top; ++k)
            newLevels[k] = 20.0f * std::log10 (S[k] + 1e-7f);
    else
        filterbankToDb (layout, S, newLevels, true);
}
} // namespace Tvk
