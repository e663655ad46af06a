/*
 * Runs one network step per call of processFrame() and turns the result into audio levels and
 * harmonics. The feature vector is built first, either from the previous step's dB levels or from
 * the voice's envelope and aperiodicity, then the conditioning vector, which an optional
 * pre-network may transform. The convolution state advances on each call, while the output heads
 * run once per group of framesPerStep calls and their result is consumed slice by slice. The
 * random generator, hold counter, network states, pitch ring and frameCount carry over between
 * calls, so calls must come in frame order.
 */
#include <algorithm>
#include <cmath>

#include "core/nn/Network.h"
#include "core/render/FrameSynthesizer.h"

namespace Tvk
{
namespace
{
constexpr float smallestNormal = 1.1754944e-38f;
/** The single-precision value just above 0.599: thresholds at 0.599 take the quiet branch. */
constexpr float noisyThreshold = 0.59900004f;

// Linear map of lower..upper onto -1..1, clamped outside: with bounds -140 and 0, -70 gives 0 and
// 10 gives 1. The bounds must differ, since their difference is the divisor.
float mapToUnit (float value, float lower, float upper) noexcept
{
    return std::clamp (2.0f * (value - lower) / (upper - lower) - 1.0f, -1.0f, 1.0f);
}

/** A singer row the network has, or the first one. */
std::int32_t validSinger (const Network& net, std::int32_t singer) noexcept
{
    // Without embeddings the clamp would get an upper limit below its lower one, so this returns
    // first. With four rows, -1 becomes 0 and 9 becomes 3.
    if (net.embeddingWidth <= 0 || net.embeddingCount <= 0)
        return 0;
    return std::clamp (singer, 0, net.embeddingCount - 1);
}

void denseAllHeads (const Network& net, NetworkState& state, const float* in, float* out) noexcept
{
    for (std::int32_t g = 0; g < net.groupCount; ++g)
        net.denseStep (state, in, g, out);
}
} // namespace

void FrameSynthesizer::prepareFeatures (const FrameStep& step) noexcept
{
    float* f = features.data();
    if (feedbackMode != 0)
    {
        const float noiseScale = noiseThreshold > noisyThreshold ? 0.6f : 0.1f;
        std::int32_t k = 0;
        for (std::size_t c = 0; c < configs.size(); ++c)
        {
            const std::int32_t n = std::max (configs[c].bandCount, 0);
            float floorDb = -140.0f;
            // A noisy threshold lifts the floor at random, once per config: a draw of 1 or -1
            // gives -128 dB. The draws share one generator, so adding, removing or reordering any
            // of them changes all later noise.
            if (noiseThreshold > noisyThreshold)
                floorDb = 12.0f * std::abs (static_cast<float> (NormalNoise::next (rng, 0.0, 1.0))) - 140.0f;
            const float floorPower = std::pow (10.0f, floorDb / 10.0f);
            const auto& range = bandRanges[c];
            for (std::int32_t j = 0; j < n; ++j)
            {
                // Levels are added as powers, not as dB, so the floor fills silent bands and
                // barely alters loud ones.
                const float power = std::pow (10.0f, step.previousLevels[k + j] / 10.0f);
                const float sum = power + floorPower;
                // The constant is 10 * log10 of smallestNormal, which keeps the logarithm away
                // from zero.
                const float x = sum < smallestNormal ? -379.29779f : 10.0f * std::log10 (sum);
                f[k + j] = mapToUnit (x, range.first[static_cast<std::size_t> (j)], range.second[static_cast<std::size_t> (j)]);
            }

            // Training-style noise; the hold counter only paces the generator.
            if (holdCounter > 0)
                --holdCounter;
            else
            {
                // The drawn value is dropped on purpose; the call still advances the generator.
                // The new hold is 10 to 39, and it counts down once per config, not once per
                // frame.
                NormalNoise::next (rng, 0.0, 1.0);
                holdCounter = static_cast<std::int32_t> (NormalNoise::nextWord (rng) % 30u) + 10;
            }
            for (std::int32_t j = 0; j < n; ++j)
                f[k + j] += noiseScale * static_cast<float> (NormalNoise::next (rng, 0.0, 1.0));
            k += n;
        }
        return;
    }

    const auto l0 = static_cast<std::int32_t> (envelopeBounds0.first.size());
    const auto l1 = static_cast<std::int32_t> (envelopeBounds1.first.size());
    const auto slopes = static_cast<std::int32_t> (slopeList.size());
    const float* envelope = voice.envelope.data();
    const float* aperiodicity = voice.aperiodicity.data();
    // Entry 0 of the envelope and of the aperiodicity is skipped, hence i + 1.
    for (std::int32_t i = 0; i < l0; ++i)
        f[i] = mapToUnit (envelope[i + 1], envelopeBounds0.first[static_cast<std::size_t> (i)],
                          envelopeBounds0.second[static_cast<std::size_t> (i)])
               + 0.2f * static_cast<float> (NormalNoise::next (rng, 0.0, 1.0));
    for (std::int32_t i = 0; i < l1; ++i)
        f[l0 + i] = mapToUnit (aperiodicity[i + 1], envelopeBounds1.first[static_cast<std::size_t> (i)],
                               envelopeBounds1.second[static_cast<std::size_t> (i)])
                    + 0.2f * static_cast<float> (NormalNoise::next (rng, 0.0, 1.0));
    // Differences of neighbouring envelope entries. With l0 = 10 and three slopes this writes 8
    // values. Requiring at least two slopes keeps the highest read at envelope[l0], the last entry
    // the first loop uses.
    if (slopes > 1 && l0 - slopes + 1 > 0)
        for (std::int32_t i = 0; i <= l0 - slopes; ++i)
            f[l0 + l1 + i] = std::tanh ((envelope[i + 2] - envelope[i + 1]) * slopeScale)
                             + 0.2f * static_cast<float> (NormalNoise::next (rng, 0.0, 1.0));
}

void FrameSynthesizer::prepareConditioning (const FrameStep& step) noexcept
{
    float* c = conditioning.data();
    std::int32_t at = 0;
    for (; at < conditioningSize; ++at)
        c[at] = step.timbreFrame != nullptr ? step.timbreFrame[at] : 0.0f;

    if (step.withInputs)
    {
        const float p = std::clamp (step.pitch, step.pitchLow, step.pitchHigh);
        const float mapped = 2.0f * (p - pitchMin) / (pitchMax - pitchMin) - 1.0f;
        // A mode of 2 zeroes the slot but still occupies it, so later inputs keep their positions.
        c[at++] = pitchSlot0Mode == 2 ? 0.0f : mapped;
        c[at++] = 1.0f;
        c[at++] = pitchSlot1Mode == 2 ? 0.0f : mapped;
        if (controlInput)
            c[at++] = step.control;
        // Pitch differences are squashed by tanh: 300 above the current pitch gives about 0.76.
        // The unclamped pitch is the reference here.
        for (std::int32_t i = 0; i < neighbourCount0; ++i)
            c[at++] = std::tanh ((step.laterPitches[i] - step.pitch) / 300.0f);
        for (std::int32_t i = 0; i < neighbourCount1; ++i)
            c[at++] = std::tanh ((step.earlierPitches[i] - step.pitch) / 300.0f);
        if (phaseInput)
        {
            // The ring keeps the fundamental's phase in radians.
            float r = 0.0f;
            if (step.harmonicRing != nullptr && ! step.harmonicRing->rowPhase.empty())
                r = step.harmonicRing->rowPhase[static_cast<std::size_t> (
                    static_cast<std::uint32_t> (step.samplePosition) & static_cast<std::uint32_t> (step.harmonicRing->mask))];
            // The cosine and sine pair has no jump where the phase wraps. Without a ring the pair
            // is 1 and 0.
            c[at++] = std::cos (r);
            c[at++] = std::sin (r);
        }
    }
    // Clears whatever was not written, so no values from an earlier frame remain when inputs are
    // off.
    std::fill (c + at, c + conditioning.size(), 0.0f);
}

void FrameSynthesizer::processFrame (const FrameStep& step) noexcept
{
    prepareFeatures (step);
    prepareConditioning (step);

    const float* frameConditioning = conditioning.data();
    if (preNetwork != nullptr)
    {
        preNetwork->convStep (preNetworkState, conditioning.data(), zeroConditioning.data(), preConvOutput.data(), 0.0f,
                              0, -1);
        denseAllHeads (*preNetwork, preNetworkState, preConvOutput.data(), preOutput.data());
        frameConditioning = preOutput.data();
    }
    const std::int32_t singerA = validSinger (*network, step.singerA);
    // An index out of range becomes -1 instead of being clamped as for the first singer.
    const std::int32_t singerB = step.singerB >= 0 && step.singerB < network->embeddingCount ? step.singerB : -1;
    network->convStep (networkState, features.data(), frameConditioning, convOutput.data(), step.blend, singerA, singerB);

    if (step.synthesize && synthesisBuilt)
    {
        const auto slice = static_cast<std::int32_t> (frameCount % static_cast<std::uint32_t> (framesPerStep));
        // The heads fill networkOutput for the whole group; later slices read the kept buffer.
        // With framesPerStep 2 and 320 values, slice 1 starts at 160.
        if (slice == 0)
            denseAllHeads (*network, networkState, convOutput.data(), networkOutput.data());

        if (step.harmonicCount > 0 && step.harmonicRing != nullptr)
        {
            float pitch = step.pitch;
            if (preNetwork != nullptr && preDelay > 0)
            {
                // Read before write, so a delay equal to the ring's length still gets the old
                // entry. Unsigned arithmetic covers the start: frame 1 with delay 2 reads slot
                // pitchMask.
                pitch = pitchRing[(frameCount - static_cast<std::uint32_t> (preDelay)) & pitchMask];
                pitchRing[frameCount & pitchMask] = step.pitch;
            }
            // A control of 0 gives 1e-4; at -0.5 and below the minimum of 5e-5 holds.
            const float dither = std::max (5e-5f, (step.control + 1.0f) * 1e-4f);
            const auto sliceLength = static_cast<std::int32_t> (networkOutput.size()) / framesPerStep;
            synthesizeSubFrame (networkOutput.data() + static_cast<std::size_t> (slice) * sliceLength,
                                std::min (step.harmonicCount, voice.harmonicCount),
                                step.samplePosition - preDelay * hop, step.newLevels, pitch, step.noiseOutputGain,
                                step.signalGain, step.formantWarp, dither, *step.harmonicRing, step.harmonicOut,
                                step.noiseOut, step.levelOut);
        }
    }
    else
    {
        std::fill (step.newLevels, step.newLevels + totalBands, -140.0f);
        if (step.outputLevels != nullptr)
            std::fill (step.outputLevels, step.outputLevels + std::max (outputConfig.bandCount, 0), -140.0f);
    }
    // Counts frames without synthesis too, which keeps the slice position tied to the number of
    // calls.
    ++frameCount;
}
} // namespace Tvk
