// 32000 Hz to 44100 and 48000 Hz: the engine's pull resampler beside libsoxr and libsamplerate in
// one run. For each converter: the cost of one second of audio converted in host-sized blocks, and,
// over a sweep of sines through the passband (to 90% of 16 kHz), the worst spurious tone (images and
// interpolation error) below the tone and the passband ripple. Not a test.
#include <soxr.h>
#include <samplerate.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "engine/PullHybridResampler.h"
#include "engine/ResamplerPrototype.h"

namespace
{
// Puts several resamplers behind one interface and measures each for quality and cost at two host
// rates. For quality, a sine is converted, a stretch of the output is windowed and transformed,
// and its spectrum is split into the tone and everything else; the tone is compared with an ideal
// sine at the host rate. For cost, a ten-second sweep is converted and timed. Every conversion is
// preceded by start, which sets the rate and discards the state of the last signal. main runs the
// sweep of tones and prints one table row per converter and rate.
constexpr double pi = 3.14159265358979323846;
constexpr int sourceRate = 32000;
constexpr int hostBlock = 512;
// Must be a power of two for fft. At 48000 Hz one bin is about 2.9 Hz wide.
constexpr int fftSize = 16384;
// Outputs skipped before the analysis, so that the converter's delay and the onset of the tone do
// not count as spurious lines.
constexpr int analysisStart = 4096;
// The lowest tone, 100 Hz, falls in bin 34 at 48000 Hz, so its range of 18 to 50 stays clear of
// bin 0.
constexpr int lobe = 16; // bins either side of the tone that belong to it (Kaiser beta 20)

/** Converts a whole signal in host-sized pieces; output may lag its input by the converter's delay. */
struct Converter
{
    // main deletes the converters through pointers to this base, and two of them release library
    // handles in their destructors.
    virtual ~Converter() = default;
    virtual std::string name() const = 0;
    /** Fresh state for sourceRate -> rate. */
    virtual void start (int rate) = 0;
    /** Writes outputs samples made from in (as much of it as needed, in blocks). */
    virtual void convert (const std::vector<float>& in, std::vector<float>& out, int outputs) = 0;
};

// Declared ahead because the filter designs below use it before its definition.
double besselI0 (double x);

/** The engine's prototype recipe (windowed sinc at 256000 Hz, cut-off at half the lower rate,
    transition 10 % of the cut-off) for another Kaiser attenuation. */
std::vector<float> kaiserPrototype (int rate, double attenuationDb, int phases)
{
    const double fc = 0.5 * std::min (rate, sourceRate), fs = (double) sourceRate * phases;
    // The transition width in radians per sample at the oversampled rate. With fc = 16000 Hz and 8
    // phases it is 1600 Hz of 256000 Hz, or about 0.0393.
    const double dw = 0.1 * fc * 2.0 * pi / fs;
    // Kaiser's length estimate, made odd so that one tap sits exactly at the centre. 100 dB with 8
    // phases gives 1025 taps and c = 512.
    const int taps = ((int) ((attenuationDb - 8.0) / (2.285 * dw))) | 1, c = taps / 2;
    // Kaiser's formula for beta, which holds for attenuations above 50 dB; 100 dB gives about
    // 10.06.
    const double beta = 0.1102 * (attenuationDb - 8.7), wc = 2.0 * pi * fc / fs;
    std::vector<float> h ((size_t) taps);
    for (int i = 0; i < taps; ++i)
    {
        const double x = (i - c) * wc, r = 2.0 * (i - c) / taps;
        // The centre tap takes the limit of the sinc, as the quotient would be 0/0 there.
        const double sinc = i == c ? 1.0 : std::sin (x) / x;
        // Scaled so that the taps sum to about 1. Unlike RationalPolyphase, no factor for the
        // number of phases is applied here.
        h[(size_t) i] = (float) (sinc * 2.0 * fc / fs * besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (beta));
    }
    return h;
}

// Both converter and supplier: convert pulls output from the resampler, which calls supply back
// for the input it needs.
struct Engine final : Converter, REX::PullHybridResampler<float>::ISupplier
{
    /** attenuationDb 0: the shipped design; else the same structure on a stronger prototype. */
    explicit Engine (double attenuation = 0.0, int phaseCount = Zel::resamplerPhases) : attenuationDb (attenuation), phases (phaseCount) {}
    std::string name() const override
    {
        // Zero is a marker and not a computed value, so the exact comparison is sound.
        if (attenuationDb == 0.0)
            return "engine (polyphase x8 + cubic)";
        return "engine structure, x" + std::to_string (phases) + ", " + std::to_string ((int) attenuationDb) + " dB prototype (not shipped)";
    }
    void start (int rate) override
    {
        // The shipped design depends on the rate alone, so phases has to keep its default of
        // Zel::resamplerPhases when attenuationDb is 0.
        const auto prototype = attenuationDb == 0.0 ? Zel::designResamplerPrototype ((float) rate) : kaiserPrototype (rate, attenuationDb, phases);
        resampler.prepare (sourceRate, rate, prototype, phases, 8 * hostBlock);
        // The resampler is given this object's address, so the object must stay where it is; main
        // holds it through a unique_ptr.
        resampler.setSupplier (this);
    }
    double attenuationDb;
    int phases;
    void supply (int n, float* dest) noexcept override
    {
        // Past the end of the signal the supplier delivers zeros and keeps counting, so a pull
        // that reads ahead still gets its n samples.
        for (int i = 0; i < n; ++i, ++read)
            dest[i] = read < (long) source->size() ? (*source)[(size_t) read] : 0.0f;
    }
    void convert (const std::vector<float>& in, std::vector<float>& out, int outputs) override
    {
        // Borrowed, not copied: the pointer is meant for the pulls of this call, and the caller's
        // vector must outlive them.
        source = &in;
        read = 0;
        out.resize ((size_t) outputs);
        // The last pull may be shorter: 475904 outputs take 929 pulls of 512 and one of 256.
        for (int done = 0; done < outputs; done += hostBlock)
            resampler.pull (out.data() + done, std::min (hostBlock, outputs - done));
    }

    REX::PullHybridResampler<float> resampler;
    const std::vector<float>* source = nullptr;
    long read = 0;
};

/** Not shipped: one rational polyphase stage (host/32000 = L/M exactly), Kaiser prototype with its
    stopband where the first image of the 14.4 kHz passband edge lands (17.6 kHz). The design the
    figures point to if the shipped one has to reach the libraries' rejection. */
struct RationalPolyphase final : Converter
{
    explicit RationalPolyphase (double attenuation) : attenuationDb (attenuation) {}
    std::string name() const override { return "single rational polyphase, " + std::to_string ((int) attenuationDb) + " dB (not shipped)"; }
    void start (int rate) override
    {
        // Reduces the ratio to lowest terms: 48000 Hz gives up 3 and down 2, 44100 Hz gives 441
        // and 320.
        const int g = std::gcd (rate, sourceRate);
        up = rate / g;
        down = sourceRate / g;
        // The filter is designed at the common rate, 96000 Hz for a 48000 Hz host. The 3200 Hz
        // transition is centred on 16000 Hz and so spans 14400 to 17600 Hz.
        const double fs = (double) sourceRate * up, fc = 16000.0, dw = 2.0 * pi * 3200.0 / fs;
        int taps = ((int) ((attenuationDb - 8.0) / (2.285 * dw))) | 1;
        // Rounded up and multiplied back so that all phases have equally many taps. At 125 dB and
        // 48000 Hz, 245 taps become 3 phases of 82, or 246.
        phaseLength = (taps + up - 1) / up;
        taps = phaseLength * up;
        // The centre lies between two taps when their number is even, 122.5 for 246 taps, which
        // keeps the filter symmetric.
        const double beta = 0.1102 * (attenuationDb - 8.7), wc = 2.0 * pi * fc / fs, centre = (taps - 1) / 2.0;
        // Phase-major: the taps of one phase side by side, newest input first.
        table.assign ((size_t) taps, 0.0f);
        for (int i = 0; i < taps; ++i)
        {
            const double x = (i - centre) * wc, r = 2.0 * (i - centre) / taps;
            const double sinc = std::abs (x) < 1e-12 ? 1.0 : std::sin (x) / x;
            const double w = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (beta);
            // Tap i belongs to phase i % up at place i / up, so with up = 3 and 82 taps per phase,
            // tap 7 goes to index 84. The factor up makes each phase sum to about 1, since an
            // output uses one phase alone.
            table[(size_t) ((i % up) * phaseLength + i / up)] = (float) (up * sinc * 2.0 * fc / fs * w);
        }
    }
    void convert (const std::vector<float>& in, std::vector<float>& out, int outputs) override
    {
        out.assign ((size_t) outputs, 0.0f);
        for (int n = 0; n < outputs; ++n)
        {
            // Output n lies n * down steps along a grid with up steps per input. At 48000 Hz,
            // output 4 is at step 8: newest input 2, phase 2. Each output is computed from its
            // index, so no state passes between calls.
            const long long t = (long long) n * down;
            const long newest = (long) (t / up);
            const int phase = (int) (t % up);
            const float* h = table.data() + (size_t) phase * (size_t) phaseLength;
            float acc = 0.0f;
            for (int k = 0; k < phaseLength; ++k)
            {
                const long index = newest - k;
                // Inputs before the start or after the end count as zero.
                if (index >= 0 && index < (long) in.size())
                    acc += h[k] * in[(size_t) index];
            }
            out[(size_t) n] = acc;
        }
    }
    double attenuationDb;
    int up = 1, down = 1, phaseLength = 0;
    std::vector<float> table;
};

// Owns the soxr handle, which start replaces and the destructor frees. A copy would free it twice,
// so instances are kept behind a unique_ptr.
struct Soxr final : Converter
{
    Soxr (unsigned long quality, const char* name) : recipe (quality), label (name) {}
    ~Soxr() override { if (s != nullptr) soxr_delete (s); }
    std::string name() const override { return label; }
    void start (int r) override
    {
        // measureTone and costPerSecond call start again and again, so the previous handle is
        // released first.
        if (s != nullptr)
            soxr_delete (s);
        rate = r;
        soxr_error_t error = nullptr;
        const auto io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const auto quality = soxr_quality_spec (recipe, 0);
        // One thread, so that the cost compares with the other converters.
        const auto runtime = soxr_runtime_spec (1);
        s = soxr_create (sourceRate, rate, 1, &error, &io, &quality, &runtime);
    }
    void convert (const std::vector<float>& in, std::vector<float>& out, int outputs) override
    {
        out.assign ((size_t) outputs, 0.0f);
        // The input for one host block, rounded up: 342 samples at 48000 Hz, 372 at 44100 Hz.
        const size_t chunk = (size_t) std::ceil (hostBlock * (double) sourceRate / rate);
        size_t consumed = 0, made = 0;
        while (made < (size_t) outputs)
        {
            size_t used = 0, written = 0;
            const bool more = consumed < in.size();
            const size_t n = more ? std::min (chunk, in.size() - consumed) : 0;
            // A null input tells soxr that the signal has ended and makes it flush what it holds.
            // It may take fewer samples than offered, so consumed advances by used and not by n.
            soxr_process (s, more ? in.data() + consumed : nullptr, n, &used, out.data() + made,
                          std::min ((size_t) hostBlock, (size_t) outputs - made), &written);
            consumed += used;
            made += written;
            // Nothing written while flushing means the converter is drained. Leaving here prevents
            // an endless loop, and the remaining outputs keep the zeros from assign.
            if (! more && written == 0)
                break;
        }
    }
    unsigned long recipe;
    std::string label;
    soxr_t s = nullptr;
    int rate = 44100;
};

// The same arrangement as Soxr for a libsamplerate state: owned here, recreated by start, freed by
// the destructor.
struct Samplerate final : Converter
{
    Samplerate (int converter, const char* name) : type (converter), label (name) {}
    ~Samplerate() override { if (s != nullptr) src_delete (s); }
    std::string name() const override { return label; }
    void start (int r) override
    {
        if (s != nullptr)
            src_delete (s);
        rate = r;
        int error = 0;
        s = src_new (type, 1, &error);
    }
    void convert (const std::vector<float>& in, std::vector<float>& out, int outputs) override
    {
        out.assign ((size_t) outputs, 0.0f);
        const long chunk = (long) std::ceil (hostBlock * (double) sourceRate / rate);
        long consumed = 0, made = 0;
        while (made < outputs)
        {
            SRC_DATA d {};
            d.data_in = in.data() + consumed;
            d.input_frames = std::min (chunk, (long) in.size() - consumed);
            d.data_out = out.data() + made;
            d.output_frames = std::min ((long) hostBlock, (long) outputs - made);
            d.src_ratio = (double) rate / sourceRate;
            // Set as soon as this piece reaches the end of the input, not one call later. The
            // calls that follow offer zero frames and collect the rest.
            d.end_of_input = consumed + d.input_frames >= (long) in.size() ? 1 : 0;
            src_process (s, &d);
            consumed += d.input_frames_used;
            made += d.output_frames_gen;
            // Drained: the outputs not reached stay zero.
            if (d.end_of_input != 0 && d.output_frames_gen == 0)
                break;
        }
    }
    int type;
    std::string label;
    SRC_STATE* s = nullptr;
    int rate = 44100;
};

//==============================================================================
void fft (std::vector<std::complex<double>>& a)
{
    // Transforms in place without scaling. The length must be a power of two.
    const size_t n = a.size();
    // Puts the values in bit-reversed order. j counts along with i but carries from the top bit
    // down, so for n = 8, i = 1, 2, 3 gives j = 4, 2, 6. The test i < j swaps each pair once.
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    // Joins neighbouring transforms of half the length into ones of length len, doubling until one
    // covers the array.
    for (size_t len = 2; len <= n; len <<= 1)
    {
        const auto w = std::polar (1.0, -2.0 * pi / (double) len);
        for (size_t i = 0; i < n; i += len)
        {
            // The twiddle factor restarts at 1 for each group, which keeps rounding from its
            // repeated multiplication from carrying over.
            std::complex<double> wk (1.0);
            for (size_t k = 0; k < len / 2; ++k, wk *= w)
            {
                const auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

double besselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    // Sums the power series until a term no longer matters, with 200 as a limit. All terms are
    // positive, so nothing cancels; x = 0 returns 1, and x = 2 about 2.2796.
    for (int k = 1; k < 200 && term > 1e-20 * sum; ++k)
    {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

const std::vector<double>& kaiserWindow()
{
    // Computed on the first call and shared by all later spectra.
    static const std::vector<double> w = []
    {
        std::vector<double> v ((size_t) fftSize);
        const double beta = 20.0, norm = besselI0 (beta);
        for (int i = 0; i < fftSize; ++i)
        {
            const double r = 2.0 * i / (fftSize - 1) - 1.0;
            // r runs from -1 to 1, and the max guards the square root against a slightly negative
            // value from rounding.
            v[(size_t) i] = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / norm;
        }
        return v;
    }();
    return w;
}

std::vector<double> powerSpectrum (const float* x)
{
    // Reads fftSize samples from x, so the caller must have that many from there on.
    std::vector<std::complex<double>> a ((size_t) fftSize);
    const auto& w = kaiserWindow();
    for (int i = 0; i < fftSize; ++i)
        a[(size_t) i] = (double) x[i] * w[(size_t) i];
    fft (a);
    // The input is real, so the upper half of the spectrum mirrors the lower and is left out. The
    // values are not normalised, as callers use nothing but ratios of them.
    std::vector<double> p ((size_t) fftSize / 2);
    for (size_t i = 0; i < p.size(); ++i)
        p[i] = std::norm (a[i]);
    return p;
}

// gainDb is 0 for a tone passed at its exact level; spurDb is larger the cleaner the output.
struct ToneResult { double gainDb, spurDb; };

ToneResult measureTone (Converter& c, int rate, double hz)
{
    const int outputs = analysisStart + fftSize;
    // The 2048 extra inputs let converters with delay fill all outputs before the signal ends. At
    // 48000 Hz, 20480 outputs take 13654 + 2048 inputs.
    const int inputs = (int) std::ceil (outputs * (double) sourceRate / rate) + 2048;
    std::vector<float> in ((size_t) inputs), out;
    for (int i = 0; i < inputs; ++i)
        in[(size_t) i] = (float) (0.5 * std::sin (2.0 * pi * hz * i / sourceRate));
    c.start (rate);
    c.convert (in, out, outputs);

    std::vector<float> ideal ((size_t) fftSize);
    // The tone as a perfect converter would give it. The real output may be shifted by its delay,
    // which does not matter because only powers are compared.
    for (int i = 0; i < fftSize; ++i)
        ideal[(size_t) i] = (float) (0.5 * std::sin (2.0 * pi * hz * (analysisStart + i) / rate));

    const auto p = powerSpectrum (out.data() + analysisStart);
    const auto q = powerSpectrum (ideal.data());
    const int bin = (int) std::lround (hz * fftSize / rate);
    // The tiny starting value for spurPeak keeps the last quotient finite should all the other
    // bins be zero.
    double tone = 0.0, reference = 0.0, tonePeak = 0.0, spurPeak = 1e-300;
    for (int i = 0; i < (int) p.size(); ++i)
    {
        // A tone seldom falls exactly on a bin and the window spreads it, so its power is summed
        // over the whole lobe. Any other bin, including bin 0, counts as spurious.
        if (std::abs (i - bin) <= lobe)
        {
            tone += p[(size_t) i];
            reference += q[(size_t) i];
            tonePeak = std::max (tonePeak, p[(size_t) i]);
        }
        else
        {
            spurPeak = std::max (spurPeak, p[(size_t) i]);
        }
    }
    // Gain compares summed powers, rejection the two highest single bins: a spur with 1e-10 of the
    // tone's peak power gives 100 dB.
    return { 10.0 * std::log10 (tone / reference), 10.0 * std::log10 (tonePeak / spurPeak) };
}

/** Best of five: seconds of work per second of audio, converting ten seconds in host blocks. */
double costPerSecond (Converter& c, int rate)
{
    const int seconds = 10;
    std::vector<float> in ((size_t) (sourceRate * seconds)), out;
    for (size_t i = 0; i < in.size(); ++i) // a slow sweep through the band
    {
        const double t = (double) i / sourceRate;
        // The frequency is the derivative of the phase, 100 + 1400 t, so it climbs from 100 Hz to
        // 14100 Hz over the ten seconds.
        in[i] = (float) (0.5 * std::sin (2.0 * pi * (100.0 * t + 700.0 * t * t)));
    }
    // Asks for 4096 outputs fewer than the input is worth, so that delay does not run a converter
    // dry. The product is formed in 64 bits because 320000 * 48000 exceeds an int.
    const int outputs = (int) ((long long) in.size() * rate / sourceRate) - 4096;
    double best = 1e9;
    for (int r = 0; r < 5; ++r)
    {
        // Outside the timed span, so filter design and library set-up are not part of the cost.
        c.start (rate);
        const auto t0 = std::chrono::steady_clock::now();
        c.convert (in, out, outputs);
        const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        best = std::min (best, elapsed / seconds);
    }
    return best;
}
} // namespace

int main()
{
    std::vector<std::unique_ptr<Converter>> converters;
    converters.push_back (std::make_unique<Engine>());
    // What the same structure reaches with a stronger prototype and more branches (the cubic stage's
    // images fall with the fourth power of the oversampling).
    converters.push_back (std::make_unique<Engine> (100.0, 8));
    converters.push_back (std::make_unique<Engine> (120.0, 16));
    converters.push_back (std::make_unique<Engine> (120.0, 32));
    converters.push_back (std::make_unique<RationalPolyphase> (125.0));
    converters.push_back (std::make_unique<Samplerate> (SRC_SINC_MEDIUM_QUALITY, "libsamplerate SINC_MEDIUM_QUALITY"));
    converters.push_back (std::make_unique<Samplerate> (SRC_SINC_FASTEST, "libsamplerate SINC_FASTEST"));
    converters.push_back (std::make_unique<Soxr> (SOXR_MQ, "libsoxr MQ"));
    converters.push_back (std::make_unique<Soxr> (SOXR_HQ, "libsoxr HQ"));

    std::printf ("## Resampler, 32000 Hz to the host rate (one core)\n\n");
    std::printf ("Sweep: %d sines from 100 Hz to 14400 Hz (90%% of 16 kHz); analysis %d samples, Kaiser beta 20.\n"
                 "Rejection: the tone over the strongest other spectral line, worst over the sweep.\n"
                 "Ripple: spread of the tone's gain over the sweep. Cost: per second of audio, 512-sample host blocks.\n\n",
                 72, fftSize);
    std::printf ("| converter | host Hz | us per s of audio | real-time factor | worst rejection dB | rejection to 4 kHz dB "
                 "| ripple to 14.4 kHz dB | ripple to 12.8 kHz dB |\n");
    std::printf ("|---|---|---|---|---|---|---|---|\n");
    for (const int rate : { 44100, 48000 })
        for (auto& c : converters)
        {
            // The minima start very high and the maxima very low, so the first tone replaces them.
            // The pair ending in 80 covers tones up to 12800 Hz, 80 % of 16 kHz.
            double worst = 1e9, worstLow = 1e9, low = 1e9, high = -1e9, low80 = 1e9, high80 = -1e9;
            for (int k = 0; k < 72; ++k)
            {
                // Dividing by 71 puts the last of the 72 tones exactly at 14400 Hz, with steps of
                // about 201 Hz.
                const double hz = 100.0 + (14400.0 - 100.0) * k / 71.0;
                const auto r = measureTone (*c, rate, hz);
                worst = std::min (worst, r.spurDb);
                if (hz <= 4000.0)
                    worstLow = std::min (worstLow, r.spurDb);
                low = std::min (low, r.gainDb);
                high = std::max (high, r.gainDb);
                if (hz <= 12800.0)
                {
                    low80 = std::min (low80, r.gainDb);
                    high80 = std::max (high80, r.gainDb);
                }
            }
            const double cost = costPerSecond (*c, rate);
            // Ripple is the highest gain less the lowest, so a constant level error does not show
            // in it. A cost of 0.002 prints as 2000 us and a real-time factor of 500.
            std::printf ("| %s | %d | %.0f | %.0f | %.1f | %.1f | %.4f | %.4f |\n", c->name().c_str(), rate, cost * 1e6, 1.0 / cost,
                         worst, worstLow, high - low, high80 - low80);
            std::fflush (stdout);
        }
    return 0;
}
