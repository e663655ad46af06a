#pragma once
// A minimal kind-0 render loop around the frame synthesizer: a harmonic ring
// pushed once per sample, one frame step per hop, and the sub-frames windowed
// and overlap-added into one signal, as the rendering engine does it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/nn/ModelArena.h"
#include "core/nn/Network.h"
#include "core/render/Dft.h"
#include "core/render/FrameSynthesizer.h"
#include "tools/modelwriter/NetworkWriter.h"

namespace FrameSynthTest
{
constexpr float sampleRate = 32000.0f;
constexpr std::int32_t hop = 160;
constexpr std::int32_t envelopeBins = 40;
constexpr std::int32_t aperiodicityBins = 20;
/** Envelope, aperiodicity (at 40 .. 59 with no extra bins) and the eight shape values. */
constexpr std::int32_t sliceWidth = envelopeBins + aperiodicityBins + 8;
constexpr std::int32_t conditioningSize = 4;

inline Tvk::MelConfig analysisConfig (std::int32_t fftSize = 512, std::int32_t bands = 80)
{
    auto c = Tvk::MelConfig::defaults();
    c.sampleRate = sampleRate;
    c.minLevelDb = -140.0f;
    c.hop = hop;
    c.fftSize = fftSize;
    c.windowLength = fftSize;
    c.modeCode = 1;
    c.minFrequency = 50.0f;
    c.maxFrequency = 15000.0f;
    c.bandCount = bands;
    c.isPower = false;
    c.scaleKind = Tvk::MelConfig::kScaleSlaney;
    return c;
}

/** Everything one synthesizer needs, owned together. */
struct Rig
{
    Tvk::Arena arena { 16 << 20 };
    Tvk::Network network;
    Tvk::Dft tables;
    Tvk::FrameSynthesizerSettings settings;
    Tvk::FrameSynthesizer synth;
    Tvk::HarmonicRing ring;

    /**
        fill zero gives a network whose outputs are exactly its head biases,
        which outputs sets (one value for every output); random gives a
        seeded network whose frames vary with their inputs.
    */
    explicit Rig (Tvk::Writer::Fill fill = Tvk::Writer::Fill::zero, float outputs = 0.0f, std::int32_t fftSize = 512,
                  std::int32_t bands = 80, std::int32_t extraConditioning = 0)
    {
        Tvk::Writer::NetworkSpec spec;
        spec.inputGroupWidths = { bands };
        spec.inputTaps = 2;
        spec.conditioningWidth = conditioningSize + 3 + extraConditioning;
        spec.channels = 8;
        spec.dilations = { 1, 2 };
        spec.skipWidth = 8;
        spec.denseWidth = 8;
        spec.denseLayerCount = 1;
        spec.headWidths = { sliceWidth };
        spec.outputActivation = "tanh";
        spec.fill = fill;
        spec.seed = 11;
        Tvk::Network::load (network, Tvk::Writer::networkSection (spec), arena, false);
        if (fill == Tvk::Writer::Fill::zero)
            setOutputs (std::vector<float> (sliceWidth, outputs));

        tables.setup (256, 2048);
        settings.network = &network;
        settings.configs = { analysisConfig (fftSize, bands) };
        settings.outputConfig = analysisConfig (512, 80);
        settings.bandRanges = { Tvk::VectorPair { std::vector<float> (static_cast<std::size_t> (bands), -140.0f),
                                                  std::vector<float> (static_cast<std::size_t> (bands), 0.0f) } };
        settings.harmonicCount = 200;
        settings.conditioningSize = conditioningSize;
        settings.feedbackMode = 1;
        settings.noiseThreshold = 0.0f;
        settings.sharedTables = tables.tables;
        settings.params.warpSkip = 1; // no noise unless a test asks for it
    }

    /** The head's output before its tanh: atanh of the wanted values. */
    void setOutputs (const std::vector<float>& values)
    {
        auto& bias = network.headBiases[0];
        for (std::size_t i = 0; i < values.size(); ++i)
            bias.data[i] = std::atanh (values[i]);
    }

    void configure()
    {
        synth.configure (settings, arena);
        Tvk::HarmonicRing::init (ring, settings.harmonicCount, 4096, arena, sampleRate);
        levels.assign (static_cast<std::size_t> (synth.levelCount()), -140.0f);
        nextLevels = levels;
        harmonic.assign (static_cast<std::size_t> (synth.subFrameLength()), 0.0f);
        noise = harmonic;
        timbre.assign (conditioningSize, 0.25f);
    }

    /** Output of one frame step, overlap-added with a Hann window over two hops. */
    struct Output
    {
        std::vector<float> harmonic, noise;
    };

    /**
        Renders frames hops; pitchAt gives the pitch in cents of each sample.
        Sample n of the result is output sample n of the loop (the first
        sub-frame's centre lags the loop by half a sub-frame).
    */
    Output render (std::int32_t frames, const std::function<float (std::int32_t)>& pitchAt)
    {
        Output out;
        const std::int32_t L = synth.subFrameLength();
        const auto total = static_cast<std::size_t> (frames * hop + L);
        out.harmonic.assign (total, 0.0f);
        out.noise.assign (total, 0.0f);
        for (std::int32_t n = 0; n < frames * hop; ++n)
        {
            ring.push (440.0f * std::pow (2.0f, pitchAt (n) / 1200.0f));
            if ((n + 1) % hop == 0)
            {
                // The sub-frame is centred half a sub-frame behind the newest ring row.
                const std::int32_t centre = n + 1 - L / 2;
                if (centre - hop < 0)
                    continue;
                step (centre, pitchAt (centre));
                for (std::int32_t i = 0; i < 2 * hop; ++i)
                {
                    const float w = 0.5f - 0.5f * std::cos (6.2831853f * static_cast<float> (i) / (2.0f * hop));
                    const auto at = static_cast<std::size_t> (centre - hop + i);
                    out.harmonic[at] += w * harmonic[static_cast<std::size_t> (L / 2 - hop + i)];
                    out.noise[at] += w * noise[static_cast<std::size_t> (L / 2 - hop + i)];
                }
            }
        }
        return out;
    }

    void step (std::int32_t centre, float pitch)
    {
        Tvk::FrameStep s;
        s.previousLevels = levels.data();
        s.timbreFrame = timbre.data();
        s.newLevels = nextLevels.data();
        s.pitch = pitch;
        s.harmonicCount = settings.harmonicCount;
        s.samplePosition = centre;
        s.harmonicRing = &ring;
        s.harmonicOut = harmonic.data();
        s.noiseOut = noise.data();
        s.levelOut = &level;
        synth.processFrame (s);
        levels = nextLevels;
    }

    std::vector<float> levels, nextLevels, harmonic, noise, timbre;
    float level = 0.0f;
};

/** Spectral magnitude of x[begin, end) at frequency f (Hz), Hann-windowed, by direct sum. */
inline double magnitudeAt (const std::vector<float>& x, std::size_t begin, std::size_t end, double f)
{
    const double count = static_cast<double> (end - begin);
    const double step = 2.0 * M_PI * f / sampleRate;
    const double windowStep = 2.0 * M_PI / count;
    // Rotating phasors instead of a sine per sample.
    double cr = 1.0, ci = 0.0, wr = 1.0, wi = 0.0;
    const double dr = std::cos (step), di = -std::sin (step);
    const double vr = std::cos (windowStep), vi = std::sin (windowStep);
    double re = 0.0, im = 0.0;
    for (std::size_t i = begin; i < end; ++i)
    {
        const double w = 0.5 - 0.5 * wr;
        re += w * x[i] * cr;
        im += w * x[i] * ci;
        const double nr = cr * dr - ci * di;
        ci = cr * di + ci * dr;
        cr = nr;
        const double mr = wr * vr - wi * vi;
        wi = wr * vi + wi * vr;
        wr = mr;
    }
    return std::sqrt (re * re + im * im) / count;
}

/**
    Fundamental of x[begin, end) in Hz: the lowest spectral peak between 50 and
    1200 Hz that reaches half the strongest one, refined by a parabola through
    the log magnitudes around it.
*/
inline double fundamental (const std::vector<float>& x, std::size_t begin, std::size_t end)
{
    const double stepHz = 0.5 * sampleRate / static_cast<double> (end - begin);
    std::vector<double> m;
    for (double f = 50.0; f <= 1200.0; f += stepHz)
        m.push_back (magnitudeAt (x, begin, end, f));
    const double strongest = *std::max_element (m.begin(), m.end());
    for (std::size_t i = 1; i + 1 < m.size(); ++i)
        if (m[i] >= 0.5 * strongest && m[i] >= m[i - 1] && m[i] >= m[i + 1])
        {
            const double a = std::log (m[i - 1]), b = std::log (m[i]), c = std::log (m[i + 1]);
            const double denom = a - 2.0 * b + c;
            const double shift = denom != 0.0 ? 0.5 * (a - c) / denom : 0.0;
            return 50.0 + (static_cast<double> (i) + shift) * stepHz;
        }
    return 0.0;
}

inline double rms (const std::vector<float>& x, std::size_t begin, std::size_t end)
{
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i)
        sum += static_cast<double> (x[i]) * x[i];
    return end > begin ? std::sqrt (sum / static_cast<double> (end - begin)) : 0.0;
}
} // namespace FrameSynthTest
