/*
 * Checks the frame synthesizer's settings and lays out the memory its per-frame code works in, so
 * that a step need not allocate. configure first runs checkLayouts, which compares what a step
 * will write and read with the networks' widths, then creates the network states in the arena and
 * sizes the feature vectors. In synthesis mode 2 it goes on to buildBandFilters, which depends on
 * configs, hop and subFrameSize being set and builds windows, band layouts and FFT buffers. The
 * ring and overlap-buffer code stands apart from this path, and nameState afterwards lists the
 * memory that changes from frame to frame.
 */
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/nn/ModelArena.h"
#include "core/nn/Network.h"
#include "core/render/FrameSynthesizer.h"
#include "core/render/FrequencyScale.h"
#include "core/render/RealFft.h"

namespace Tvk
{
namespace
{
/** Coefficients a0, a1, ... of each window kind; w[j] = a0 - a1 cos(2 pi j / W) + a2 cos(4 pi j / W) - ... */
const std::vector<std::vector<double>>& windowKinds()
{
    // The row number is the kind code a configuration gives, so rows must keep their places.
    // buildBandFilters repeats the row count as 19; adding a kind means changing both.
    static const std::vector<std::vector<double>> kinds {
        { 1.0 },
        { 0.5, 0.5 },
        { 0.42, 0.5, 0.08 },
        { 0.42659071, 0.49656063, 0.07684867 },
        { 0.42323, 0.49755, 0.07922 },
        { 0.44959, 0.49364, 0.05677 },
        { 0.35875, 0.48829, 0.14128, 0.01168 },
        { 0.40217, 0.49703, 0.09892, 0.00188 },
        { 0.375, 0.5, 0.125 },
        { 0.40897, 0.5, 0.09103 },
        { 0.3125, 0.46875, 0.1875, 0.03125 },
        { 0.338946, 0.481973, 0.161054, 0.018027 },
        { 0.355768, 0.487396, 0.144232, 0.012604 },
        { 0.53836, 0.46164 },
        { 0.42438009, 0.49734059, 0.0782793 },
        { 0.3635819, 0.4891775, 0.1365995, 0.0106411 },
        { 0.47, 0.45, 0.01, 0.01 },
        { 0.29404628, 0.45398703, 0.20226297, 0.04601297, 0.00369074 },
        { 0.26247102, 0.42653352, 0.22501656, 0.07268316, 0.01251242, 0.00078332 },
    };
    return kinds;
}

[[noreturn]] void fail (const std::string& what)
{
    throw std::invalid_argument ("Frame synthesizer: " + what);
}

// Takes the furthest end of the output heads, not the sum of their widths, so heads may come in
// any order: offsets 0 and 80 with widths 80 and 40 give 120. Without heads the width is 0.
std::int32_t denseOutputWidth (const Network& net) noexcept
{
    std::int32_t width = 0;
    for (std::int32_t g = 0; g < net.groupCount; ++g)
        width = std::max (width, net.headOffsets[g] + net.headWidths[g]);
    return width;
}

std::int32_t networkDelay (const Network& net) noexcept
{
    return net.cumulativeDelays != nullptr ? net.cumulativeDelays[net.layerCount] : 0;
}

bool isPowerOfTwo (std::int32_t n) noexcept
{
    // Clearing the lowest set bit leaves zero just for a power of two: 8 & 7 is 0, 12 & 11 is 8.
    return n > 0 && (n & (n - 1)) == 0;
}
} // namespace

// ---- rings ------------------------------------------------------------------

void HarmonicRing::init (HarmonicRing& ring, std::int32_t harmonicCount, std::int32_t rowCount, Arena& arena,
                         float rate)
{
    if (harmonicCount < 0 || rowCount < 1 || ! (rate > 0.0f))
        fail ("harmonic ring needs rows, a sample rate and no negative width");
    KernelTable::selectForCpu (ring.kernels);
    ring.writeCount = 0;
    ring.rowLength = std::min (harmonicCount, capacity);
    // Rows are padded to whole groups of 8 because push writes 8 harmonics at a time: 20 harmonics
    // take 24 floats.
    ring.stride = (ring.rowLength + 7) / 8 * 8;
    // A power of two lets a mask replace the modulo, and lets writeCount wrap at 2^32 without a
    // jump in the row order. 500 rows become 512, with mask 511.
    ring.rowCount = powerOfTwoAtLeast (rowCount);
    ring.mask = ring.rowCount - 1;
    ring.sampleRate = rate;
    ring.phase = 0.0;
    ring.rows = arena.allocateArray<float> (static_cast<std::int64_t> (ring.rowCount) * std::max (ring.stride, 1));
    std::fill_n (ring.rows, static_cast<std::size_t> (ring.rowCount) * std::max (ring.stride, 1), 0.0f);
    ring.rowPhase.assign (static_cast<std::size_t> (ring.rowCount), 0.0f);
}

void HarmonicRing::push (float f0) noexcept
{
    const std::uint32_t r = writeCount & static_cast<std::uint32_t> (mask);
    float* out = rows + static_cast<std::size_t> (r) * stride;
    // Harmonics up to half the sample rate, in groups of 8, as many as a row holds.
    std::int32_t groups = 0;
    // The limit of 24 groups is applied before the conversion, so a tiny f0 can't overflow the
    // integer. The added 1 takes in a partly filled group: at 48000 Hz, 440 Hz gives 54.5
    // harmonics, 7.8 groups and so 7, or 56 cosines. With f0 at or below 0 the row becomes all
    // zeros.
    if (f0 > 0.0f)
        groups = static_cast<std::int32_t> (std::min (24.0f, sampleRate * 0.5f / f0 * 0.125f + 1.0f));
    groups = std::min (groups, stride / 8);
    kernels.harmonicCosines (out, groups, static_cast<float> (phase));
    // Clears what an earlier turn of the ring left above the harmonics written now.
    std::fill (out + 8 * groups, out + stride, 0.0f);
    rowPhase[r] = static_cast<float> (phase * 6.283185307179586);
    // The phase advances after the row is written, so a row's cosines and rowPhase belong to the
    // same instant. Dropping whole cycles keeps it within one cycle, so precision doesn't fade
    // over a long run.
    phase += static_cast<double> (f0) / sampleRate;
    phase -= std::floor (phase);
    ++writeCount;
}

void PartialRing::init (PartialRing& ring, std::int32_t firstPartial, std::int32_t lastPartial, std::int32_t rowCount,
                        Arena& arena, float rate)
{
    // Unlike the harmonic ring, this one refuses zero width, so the stride is at least 8: partials
    // 3 .. 12 are 10 values in rows of 16.
    if (lastPartial < firstPartial || rowCount < 1)
        fail ("partial ring needs at least one partial and one row");
    ring.first = firstPartial;
    ring.last = lastPartial;
    ring.sampleRate = rate;
    ring.phases.assign (static_cast<std::size_t> (lastPartial - firstPartial + 1), 0.0);
    ring.rowLength = lastPartial - firstPartial + 1;
    ring.stride = (ring.rowLength + 7) / 8 * 8;
    ring.rowCount = powerOfTwoAtLeast (rowCount);
    ring.mask = ring.rowCount - 1;
    ring.rows = arena.allocateArray<float> (static_cast<std::int64_t> (ring.rowCount) * ring.stride);
    std::fill_n (ring.rows, static_cast<std::size_t> (ring.rowCount) * ring.stride, 0.0f);
}

void OverlapBuffer::init (OverlapBuffer& buffer, std::int32_t blockCount, std::int32_t blockLength)
{
    if (blockCount < 1 || blockLength < 1)
        fail ("overlap buffer needs blocks");
    buffer.position = 0;
    buffer.blockLength = blockLength;
    buffer.data.assign (static_cast<std::size_t> (blockCount) * blockLength, 0.0f);
    buffer.blocks.assign (static_cast<std::size_t> (blockCount), Block {});
}

// ---- layouts and windows --------------------------------------------------------

float FrameSynthesizer::layoutBands (BandLayout& layout, const MelConfig& config)
{
    layout.config = config;
    const std::int32_t bands = std::max (config.bandCount, 0);
    layout.edges.assign (static_cast<std::size_t> (bands) + 2, 0.0f);
    const std::int32_t kind = config.scaleKind;
    const float alpha = config.warpAlpha;
    const float fs = config.sampleRate;
    const float low = FrequencyScale::toScale (config.minFrequency, kind, alpha, fs);
    const float high = FrequencyScale::toScale (config.maxFrequency, kind, alpha, fs);
    for (std::int32_t i = 0; i < bands + 2; ++i)
    {
        // Edges are equally spaced on the scale, not in Hz, and then converted back. On a scale
        // from 0 to 900, 2 bands get edges 0, 300, 600 and 900, so neighbouring bands overlap by
        // half. Clamping the band count at 0 keeps the divisor at 1 or more.
        const float m = low + static_cast<float> (i) * (high - low) / static_cast<float> (bands + 1);
        layout.edges[static_cast<std::size_t> (i)] = FrequencyScale::fromScale (m, kind, alpha, fs);
    }
    // The floor is in the unit of the spectrum summed: -100 dB is 1e-10 for power and 1e-5 for
    // magnitude.
    layout.floorFactor = config.isPower ? std::pow (10.0f, config.minLevelDb / 10.0f)
                                        : std::pow (10.0f, config.minLevelDb / 20.0f);
    return layout.floorFactor;
}

std::vector<float> FrameSynthesizer::analysisWindow (std::int32_t kind, std::int32_t windowLength, std::int32_t fftSize)
{
    const auto& kinds = windowKinds();
    if (kind < 0 || kind >= static_cast<std::int32_t> (kinds.size()))
        fail ("unknown analysis window kind " + std::to_string (kind));
    if (windowLength < 1 || windowLength > fftSize)
        fail ("analysis window of " + std::to_string (windowLength) + " samples does not fit its FFT of "
              + std::to_string (fftSize));
    const auto& a = kinds[static_cast<std::size_t> (kind)];
    std::vector<double> w (static_cast<std::size_t> (windowLength), 0.0);
    double sum = 0.0;
    for (std::int32_t j = 0; j < windowLength; ++j)
    {
        double v = a[0];
        for (std::size_t c = 1; c < a.size(); ++c)
        {
            // Dividing by windowLength and not windowLength - 1 makes the window periodic: a Hann
            // of 4 is 0, 0.5, 1, 0.5.
            const double term = a[c] * std::cos (2.0 * 3.14159265358979323846 * static_cast<double> (c) * j / windowLength);
            v += (c % 2 == 1) ? -term : term;
        }
        w[static_cast<std::size_t> (j)] = v;
        sum += v;
    }
    std::vector<float> out (static_cast<std::size_t> (fftSize), 0.0f);
    const std::int32_t front = (fftSize - windowLength) / 2;
    // Scaling the sum to 2 makes a steady sine of amplitude 1, centred on a bin, show up with
    // magnitude 1 in the one-sided spectrum.
    for (std::int32_t j = 0; j < windowLength; ++j)
        out[static_cast<std::size_t> (front + j)] = static_cast<float> (w[static_cast<std::size_t> (j)] / (0.5 * sum));
    return out;
}

// ---- configuration --------------------------------------------------------------

void FrameSynthesizer::checkLayouts (const FrameSynthesizerSettings& s) const
{
    // Nothing is stored here, so settings refused at this point leave the object as it was. The
    // null and empty tests must come first, since the later checks read the network and
    // configs[0].
    if (s.network == nullptr)
        fail ("no frame network");
    if (s.configs.empty())
        fail ("no analysis configuration");
    if (s.configs[0].hop < 1 || ! (s.configs[0].sampleRate > 0.0f))
        fail ("the first analysis configuration needs a hop and a sample rate");
    if (s.framesPerStep < 1)
        fail ("frames per step must be at least 1");
    if (s.neighbourCount0 < 0 || s.neighbourCount1 < 0 || s.conditioningSize < 0)
        fail ("negative conditioning counts");

    const Network& net = *s.network;
    const std::int32_t inputs = net.inputWidth;

    // What the step writes into the network input.
    std::int64_t featureCount = 0;
    if (s.feedbackMode != 0)
    {
        if (s.bandRanges.size() != s.configs.size())
            fail ("one band range per analysis configuration is needed");
        for (std::size_t c = 0; c < s.configs.size(); ++c)
        {
            const auto bands = static_cast<std::size_t> (std::max (s.configs[c].bandCount, 0));
            if (s.bandRanges[c].first.size() < bands || s.bandRanges[c].second.size() < bands)
                fail ("band range " + std::to_string (c) + " is shorter than its band count");
            featureCount += static_cast<std::int64_t> (bands);
        }
    }
    else
    {
        const auto l0 = static_cast<std::int64_t> (s.envelopeBounds0.first.size());
        const auto l1 = static_cast<std::int64_t> (s.envelopeBounds1.first.size());
        if (s.envelopeBounds0.second.size() != s.envelopeBounds0.first.size()
            || s.envelopeBounds1.second.size() != s.envelopeBounds1.first.size())
            fail ("envelope bounds need as many upper as lower values");
        if (l0 > s.params.envelopeSize || l1 > s.params.thirdBlockSize)
            fail ("envelope bounds are longer than the envelopes they scale");
        featureCount = l0 + l1;
        const auto slopes = static_cast<std::int64_t> (s.slopeList.size());
        // The slope values number l0 - slopes + 1: 40 envelope values and a list of 5 add 36. A
        // list of 0 or 1 entries adds none, and neither does one longer than l0.
        if (slopes > 1 && l0 - slopes + 1 > 0)
            featureCount += l0 - slopes + 1;
    }
    if (featureCount > inputs)
        fail ("the network input holds " + std::to_string (inputs) + " values, the feedback needs "
              + std::to_string (featureCount));

    // What the step writes into the conditioning vector.
    const std::int32_t condWidth = s.preNetwork != nullptr ? s.preNetwork->inputWidth : net.conditioningWidth;
    // The inputs go to the conditioning network when there is one. Three values are always
    // present; 16 conditioning values, the control input, 2 + 2 neighbour pitches and the phase
    // pair make 16 + 3 + 1 + 4 + 2 = 26.
    const std::int64_t condCount = static_cast<std::int64_t> (s.conditioningSize) + 3 + (s.controlInput ? 1 : 0)
                                   + s.neighbourCount0 + s.neighbourCount1 + (s.phaseInput ? 2 : 0);
    if (condCount > condWidth)
        fail ("the conditioning holds " + std::to_string (condWidth) + " values, the inputs need "
              + std::to_string (condCount));
    if (s.preNetwork != nullptr && denseOutputWidth (*s.preNetwork) < net.conditioningWidth)
        fail ("the conditioning network's output is narrower than the frame network's conditioning");

    if (s.synthesisMode != 2)
        return;

    // What one sub-frame reads of the network output.
    const auto& p = s.params;
    if (p.envelopeSize < 1 || p.thirdBlockSize < 1 || p.secondBlockSize < 0)
        fail ("the envelope and aperiodicity need at least one bin each");
    const std::int64_t slice = denseOutputWidth (net) / s.framesPerStep;
    std::int64_t aperiodicityOffset = static_cast<std::int64_t> (p.envelopeSize) + p.secondBlockSize;
    // With no second block and an envelope that is not normalized, the aperiodicity sits after
    // envelopeOption + 1 envelope-sized blocks: envelopeSize 60 and envelopeOption 1 put it at 120
    // instead of 60. A negative option can push the offset below 0, hence the next test.
    if (! p.normalizedEnvelope && p.secondBlockSize < 1)
        aperiodicityOffset = static_cast<std::int64_t> (p.envelopeSize) * (static_cast<std::int64_t> (p.envelopeOption) + 1);
    if (aperiodicityOffset < 0)
        fail ("negative aperiodicity offset");
    const std::int64_t shapesEnd = static_cast<std::int64_t> (p.envelopeSize) + p.secondBlockSize + p.thirdBlockSize + 8;
    // The slice must reach the later of two ends: with thirdBlockSize 10 the aperiodicity above
    // ends at 130, while the three blocks plus 8 end at 78.
    const std::int64_t needed = std::max (aperiodicityOffset + p.thirdBlockSize, shapesEnd);
    if (needed > slice)
        fail ("a sub-frame reads " + std::to_string (needed) + " network outputs, a slice holds " + std::to_string (slice));
    if (s.harmonicCount < 0)
        fail ("negative harmonic count");
}

void FrameSynthesizer::configure (const FrameSynthesizerSettings& s, Arena& arena)
{
    checkLayouts (s);

    conditioningSize = s.conditioningSize;
    slopeList = s.slopeList;
    slopeScale = s.slopeScale;
    network = s.network;
    networkState = NetworkState {};
    network->createState (networkState, arena);

    preNetwork = s.preNetwork;
    preNetworkState = NetworkState {};
    if (preNetwork != nullptr)
    {
        preNetwork->createState (preNetworkState, arena);
        // The pitch history is sized by the conditioning network's delay, so that the pitch can be
        // held back as long as that network holds back its output.
        preDelay = networkDelay (*preNetwork);
        pitchRing.assign (static_cast<std::size_t> (powerOfTwoAtLeast (preDelay)), 0.0f);
        pitchMask = static_cast<std::uint32_t> (pitchRing.size() - 1);
        preConvOutput.assign (static_cast<std::size_t> (std::max (preNetwork->skipWidth, 0)), 0.0f);
        preOutput.assign (static_cast<std::size_t> (denseOutputWidth (*preNetwork)), 0.0f);
        // The extra element keeps the vector from being empty when the width is 0, so its data can
        // still be pointed at.
        zeroConditioning.assign (static_cast<std::size_t> (std::max (preNetwork->conditioningWidth, 0)) + 1, 0.0f);
    }
    else
    {
        preDelay = 0;
        pitchRing.assign (1, 0.0f);
        pitchMask = 0;
        preConvOutput.clear();
        preOutput.clear();
        zeroConditioning.assign (1, 0.0f);
    }

    configs = s.configs;
    outputConfig = s.outputConfig;
    params = s.params;
    bandRanges = s.bandRanges;
    hop = configs[0].hop;
    // Negative band counts add nothing here, as in checkLayouts and layoutBands, so the three
    // agree on the level layout.
    totalBands = 0;
    for (const auto& c : configs)
        totalBands += std::max (c.bandCount, 0);

    pitchMin = s.pitchMin;
    pitchMax = s.pitchMax;
    controlInput = s.controlInput;
    phaseInput = s.phaseInput;
    pitchSlot0Mode = s.pitchSlot0Mode;
    pitchSlot1Mode = s.pitchSlot1Mode;
    features.assign (static_cast<std::size_t> (std::max (network->inputWidth, 0)), 0.0f);
    networkOutput.assign (static_cast<std::size_t> (denseOutputWidth (*network)), 0.0f);
    conditioning.assign (static_cast<std::size_t> (std::max (preNetwork != nullptr ? preNetwork->inputWidth
                                                                                  : network->conditioningWidth,
                                                             0)),
                         0.0f);
    convOutput.assign (static_cast<std::size_t> (std::max (network->skipWidth, 0)), 0.0f);

    // Cleared before the build, so that if buildBandFilters throws, the object does not pass for a
    // built one.
    synthesisBuilt = false;
    subFrameSize = 0;
    if (s.synthesisMode == 2)
    {
        // Two hops rounded up: hop 128 gives 256, hop 200 gives 512, and a hop above 256 gives
        // 1024 or more, which buildBandFilters refuses.
        subFrameSize = powerOfTwoAtLeast (2 * static_cast<std::int64_t> (hop));
        buildBandFilters (s);
        synthesisBuilt = true;
    }

    feedbackMode = s.feedbackMode;
    envelopeBounds0 = s.envelopeBounds0;
    envelopeBounds1 = s.envelopeBounds1;
    neighbourCount0 = s.neighbourCount0;
    neighbourCount1 = s.neighbourCount1;
    framesPerStep = s.framesPerStep;
    noiseThreshold = s.noiseThreshold;

    rng = NormalNoise::scalarSeed;
    holdCounter = 0;
    frameCount = 0;
}

void FrameSynthesizer::buildBandFilters (const FrameSynthesizerSettings& s)
{
    SpectralVoice& v = voice;
    const std::int32_t L = subFrameSize;
    // The phase step works on a 512-point grid that must hold the whole sub-frame.
    if (L > 512)
        fail ("a hop of " + std::to_string (hop) + " gives sub-frames of " + std::to_string (L)
              + " samples, longer than the 512-point phase step");

    KernelTable::selectForCpu (v.kernels);
    v.params = s.params;
    v.envelopeScale = s.params.warpKind;
    v.envelopeAlpha = s.params.warpValue;
    v.subFrameLength = L;
    v.sampleRate = configs[0].sampleRate;
    v.hop = configs[0].hop;

    v.phaseDft.setup (512, 512);
    v.smoothedLog.assign (257, 0.0f);
    v.phase.assign (257, 0.0f);

    const auto nE = static_cast<std::size_t> (s.params.envelopeSize);
    const auto nA = static_cast<std::size_t> (s.params.thirdBlockSize);
    v.envelope.assign (nE + 3, 0.0f);
    v.envelopeCopy.assign (nE + 3, 0.0f);
    v.peakFlags.assign (nE + 3, 0.0f);
    v.aperiodicity.assign (nA + 3, 0.0f);
    v.shapeA.assign (7, 0.0f);
    v.shapeB.assign (7, 0.0f);
    v.harmonicCount = s.harmonicCount;
    v.amplitudeCapacity = (s.harmonicCount + 7) / 8 * 8;
    v.amplitudes.resize (static_cast<std::size_t> (std::max (v.amplitudeCapacity, 8)), 0.0f);

    // Noise stage: a power-of-two FFT and a burst no longer than it.
    v.noiseFftSize = s.params.fftSize;
    // A warpSkip of 1 or more turns the noise stage off. Its FFT size is then free of the
    // power-of-two rule and merely raised to at least 4, so the buffers sized from it are not
    // empty.
    const bool noiseStage = s.params.warpSkip < 1;
    if (noiseStage && (! isPowerOfTwo (v.noiseFftSize) || v.noiseFftSize < 4))
        fail ("noise FFT size " + std::to_string (v.noiseFftSize) + " is not a power of two");
    if (! noiseStage)
        v.noiseFftSize = std::max (v.noiseFftSize, 4);
    // A windowLength below 1 means the whole FFT, and a longer window is cut to it: with an FFT of
    // 512, both 0 and 600 give 512.
    v.burstLength = s.params.windowLength >= 1 ? std::min (s.params.windowLength, v.noiseFftSize) : v.noiseFftSize;
    v.harmonicSpectrum.assign (static_cast<std::size_t> (v.noiseFftSize / 2 + 1), 0.0f);
    v.noiseSpectrum.assign (static_cast<std::size_t> (v.noiseFftSize / 2 + 1), 0.0f);

    v.windows.clear();
    std::int32_t longestWindow = 1;
    std::int32_t largestFft = 1;
    for (std::size_t c = 0; c < configs.size(); ++c)
    {
        const auto& config = configs[c];
        // A first window that doesn't fit must stop the set-up, so analysisWindow is left to
        // throw. Both branches push one entry, which keeps windows and configs on the same index.
        if (c == 0)
            v.windows.push_back (analysisWindow (config.modeCode, config.windowLength, config.fftSize));
        else
            // Only the first configuration is analysed; a later one that does not fit keeps an empty window.
            v.windows.push_back (config.windowLength >= 1 && config.windowLength <= config.fftSize
                                         && config.modeCode >= 0 && config.modeCode < 19
                                     ? analysisWindow (config.modeCode, config.windowLength, config.fftSize)
                                     : std::vector<float> {});
        longestWindow = std::max (longestWindow, config.windowLength);
        largestFft = std::max (largestFft, config.fftSize);
    }

    v.noiseSignal.assign (static_cast<std::size_t> (L), 0.0f);
    v.harmonicSignal.assign (static_cast<std::size_t> (L), 0.0f);

    const std::int32_t N1 = configs[0].fftSize;
    if (! isPowerOfTwo (N1) || N1 < 2)
        fail ("analysis FFT size " + std::to_string (N1) + " is not a power of two");
    const std::int32_t windowPow2 = powerOfTwoAtLeast (longestWindow);
    v.spectrum.assign (static_cast<std::size_t> (std::max (windowPow2, N1) / 2 + 1), 0.0f);

    // The shared tables must cover the sizes used before they are borrowed, since nothing here
    // extends them.
    RealFft::requireLength (s.sharedTables, 512);
    RealFft::requireLength (s.sharedTables, N1);
    if (noiseStage)
        RealFft::requireLength (s.sharedTables, v.noiseFftSize);
    v.analysisDft.borrowTables (s.sharedTables);
    v.analysisDft.allocateWork (std::max ({ std::int32_t { 1 } << s.sharedTables->maxLog2, 512, N1, v.noiseFftSize }));
    v.scratch.assign (static_cast<std::size_t> (std::max ({ 512, v.noiseFftSize, windowPow2, N1 })), 0.0f);

    v.bandLayouts.clear();
    for (const auto& config : configs)
    {
        BandLayout layout;
        layoutBands (layout, config);
        v.bandLayouts.push_back (std::move (layout));
    }
    v.noiseBuffer.assign (static_cast<std::size_t> (std::max ({ v.noiseFftSize, largestFft, N1 })) + 1, 0.0f);

    // The analysis reads N1 samples centred on the sub-frame; where the FFT is
    // longer than the sub-frame, the samples outside it count as zeros.
    v.analysisSize = N1;
    // A sub-frame of 512 and an FFT of 1024 give s0 = -256, so FFT positions 256 .. 767 hold
    // samples; with an FFT of 256, s0 is 128 and all 256 lie inside.
    const std::int32_t s0 = L / 2 - N1 / 2;
    v.analysisFirst = std::max (0, -s0);
    v.analysisEnd = std::min (N1, L - s0);

    v.levelWindow.assign (static_cast<std::size_t> (L), 0.0f);
    for (std::int32_t o = 0; o < L; ++o)
        v.levelWindow[static_cast<std::size_t> (o)] = static_cast<float> (0.5 - 0.5 * std::cos (2.0 * 3.14159265358979323846 * o / L));

    const float fs = v.sampleRate;
    const std::int32_t kind = v.envelopeScale;
    const float alpha = v.envelopeAlpha;
    const float low = s.params.lowFrequency;
    const float high = s.params.highFrequency;
    v.storedLow = FrequencyScale::toScale (low, kind, alpha, fs);
    v.storedHigh = FrequencyScale::toScale (high, kind, alpha, fs);
    // The two pairs differ just when a bound is negative: a high of -1 at 48000 Hz is read at
    // 24000 Hz but stored as the scale position of -1.
    v.readLow = FrequencyScale::toScale (low < 0.0f ? 0.0f : low, kind, alpha, fs);
    v.readHigh = FrequencyScale::toScale (high < 0.0f ? 0.5f * fs : high, kind, alpha, fs);
    v.scale1500 = FrequencyScale::toScale (1500.0f, kind, alpha, fs);
    v.scale4000 = FrequencyScale::toScale (4000.0f, kind, alpha, fs);

    v.cosineTable.assign (257, 0.0f);
    // A quarter wave: entry i is cos(pi i / 512), 1 at i = 0 and about 0.707 at 128. Entry 256 is
    // set to 0 by hand because the rounded pi would leave a tiny nonzero value.
    for (std::int32_t i = 0; i < 256; ++i)
        v.cosineTable[static_cast<std::size_t> (i)] = static_cast<float> (std::cos (i * 3.14159265358979323846 / 512.0));
    v.cosineTable[256] = 0.0f;
    v.voiceRng = NormalNoise::scalarSeed;
    NormalNoise::init (v.noise);
}
} // namespace Tvk

namespace Tvk
{
// Lists what a frame may rewrite; tables fixed by configure, such as windows, bandLayouts,
// cosineTable and levelWindow, are left out. A new member that processFrame changes has to be
// added here, or the snapshot would miss it. The call must follow configure, which gives the
// vectors their final sizes.
void FrameSynthesizer::nameState (StateSnapshot& snapshot)
{
    snapshot.addValue (networkState);
    snapshot.addValue (preNetworkState);
    auto& v = voice;
    for (auto* values : { &v.scratch, &v.smoothedLog, &v.phase, &v.envelope, &v.envelopeCopy, &v.peakFlags, &v.aperiodicity,
                          &v.shapeA, &v.shapeB, &v.amplitudes, &v.harmonicSpectrum, &v.noiseSpectrum, &v.noiseSignal,
                          &v.harmonicSignal, &v.spectrum, &v.noiseBuffer })
        snapshot.addVector (*values);
    snapshot.addValue (v.voiceRng);
    snapshot.addValue (v.noise.scalar);
    if (v.noise.lanes != nullptr)
        snapshot.add (v.noise.lanes, sizeof (std::uint32_t) * NormalNoise::laneCount);
    for (auto* dft : { &v.analysisDft, &v.phaseDft })
        if (dft->work != nullptr)
            snapshot.add (dft->work, sizeof (float) * (static_cast<std::size_t> (std::max (dft->workLength, 0)) + 2));
    for (auto* values : { &features, &networkOutput, &conditioning, &convOutput, &preConvOutput, &preOutput, &pitchRing })
        snapshot.addVector (*values);
    snapshot.addValue (rng);
    snapshot.addValue (holdCounter);
    snapshot.addValue (frameCount);
}
} // namespace Tvk
