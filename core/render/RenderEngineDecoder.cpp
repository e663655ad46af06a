// Kind 2: the decoder sub-networks turn the frame's latent columns into vocoder
// features (dilated network, flow, two block networks), then the vocoder
// renders them, shaped by a delayed and smoothed power gain.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "core/nn/vocoder/VocoderGenerator.h"
#include "core/render/RenderEngine.h"
#include "core/render/RenderEngineSupport.h"
#include "core/render/TimbreModel.h"

namespace Tvk
{
using namespace RenderSupport;

namespace
{
constexpr std::int32_t kDilatedFeatures = 32;

// Each shape check in setupDecoder ends here, so a model that does not fit is refused with an
// exception at creation and not in the middle of a frame.
[[noreturn]] void fail (const std::string& what)
{
    throw std::runtime_error ("rendering engine: " + what);
}

// Maps -3600 to 1200 cents onto 0 to 1, so 0 cents gives 0.75. The argument order of max also
// turns a NaN pitch into 0, because a comparison with NaN is false and the first argument is kept.
inline float unitPitch (float cents) noexcept
{
    return std::min (1.0f, std::max (0.0f, (cents + 3600.0f) / 4800.0f));
}

/** Column s of a singer table; out-of-range singers read column 0. */
inline const float* column (const DenseMatrix& matrix, std::int32_t s) noexcept
{
    // Negative indices fall back to column 0 as well. Columns lie stride values apart, and the
    // offset is widened before the multiplication so that it cannot overflow 32 bits.
    const std::int32_t c = s >= 0 && s < matrix.cols ? s : 0;
    return matrix.data + static_cast<std::ptrdiff_t> (c) * matrix.stride;
}

/** With the flag set, the envelope is scaled and shifted by the two values after the three groups. */
inline void scaleEnvelope (float* v, std::int32_t envelope, std::int32_t k) noexcept
{
    // Both values are read before the loop writes. k is the total width of the three groups, so v
    // must hold at least k + 2 values, which setupDecoder checks for each flag that leads here.
    const float s = v[k], b = v[k + 1];
    for (std::int32_t i = 0; i < envelope; ++i)
        v[i] = v[i] * s + b;
}
} // namespace

// Checks the model's widths against each other, places the buffers and states in stateArena,
// primes the vocoder and prepares the gain filter. renderDecoderFrame is noexcept and copies by
// these widths without testing them, so a new copy or index there needs its check here.
void RenderEngine::setupDecoder (const NVGen::Model& vocoderModel)
{
    const TimbreModel& m = *model;
    const DilatedNetwork& dn = m.dilatedNet;
    const WaveNetFlow& flow = m.waveNet;
    const BlockNetwork& first = m.blockNetFirst;
    const BlockNetwork& second = m.blockNetSecond;

    // The dilated network: 32 features, the pitch and the singer's embedding in, one value out.
    if (features < kDilatedFeatures)
        fail ("a kind-2 frame needs at least 32 acoustic features");
    // The row is laid out as 32 features, one pitch value, then the embedding; an embedding of 16
    // values needs 49 input channels.
    if (dn.config.inputChannels != kDilatedFeatures + 1 + dn.config.embeddingSize || dn.inputConv.inChannels != dn.config.inputChannels)
        fail ("the dilated network's input does not match features, pitch and embedding");
    if (dn.outputConv.outChannels != 1)
        fail ("the dilated network must give exactly one value");
    // A whole embedding column is copied for each frame, so it needs at least embeddingSize rows,
    // and one column must exist for the out-of-range fallback.
    if (dn.config.embeddingSize > 0
        && (dn.singerEmbedding.data == nullptr || dn.singerEmbedding.rows < dn.config.embeddingSize || dn.singerEmbedding.cols < 1))
        fail ("the dilated network's singer embedding is missing");
    createDilatedState (dn, dilatedState, stateArena);
    dilatedInput = zeroed (stateArena, dn.config.inputChannels);
    dilatedOutput = zeroed (stateArena, 1);

    // The flow: additive coupling over the frame's decoder columns.
    const std::int32_t w = flow.config.channels;
    const std::int32_t decoderColumns = m.outerNet.config.outputChannels;
    // The coupling splits the values into two equal halves, hence the even width. The upper bound
    // keeps the per-frame copy of w values inside the decoder columns.
    if (w < 2 || w % 2 != 0 || w > decoderColumns)
        fail ("the flow's width must be even and within the frame's decoder columns");
    if (flow.config.stackCount < 0 || flow.config.stackCount > WaveNetFlow::kMaxStacks
        || (flow.config.stackCount > 0 && flow.stacks == nullptr))
        fail ("the flow's stacks are not loaded");
    if (flow.config.stackCount > 0 && flow.config.conditioningChannels > 0
        && (m.decoderMatrix.data == nullptr || m.decoderMatrix.rows < flow.config.conditioningChannels || m.decoderMatrix.cols < 1))
        fail ("the flow's speaker input needs the decoder matrix");
    stackStates = stateArena.allocateArray<StackState> (std::max (flow.config.stackCount, 1));
    for (std::int32_t i = 0; i < flow.config.stackCount; ++i)
    {
        const WaveNetStack& stack = flow.stacks[i].network;
        if (stack.inputConv.inChannels != w / 2 || stack.outputConv.outChannels != w / 2)
            fail ("a flow stack does not map half the flow's width");
        // Gives the state its default member values in the arena's memory before createStackState
        // fills it.
        new (&stackStates[i]) StackState {};
        createStackState (stack, stackStates[i], stateArena);
    }
    flowValues = zeroed (stateArena, w);
    flowScratch = zeroed (stateArena, w);
    stackOutput = zeroed (stateArena, w / 2);

    // The block networks and the single-row buffers between them.
    if (first.config.inputChannels > w)
        fail ("the first block network reads more values than the flow gives");
    createBlockState (first, blockStateFirst, 1, stateArena);
    createBlockState (second, blockStateSecond, 1, stateArena);
    conditioningWidth = first.config.conditioningChannels;
    // Pitch and level always come first, and the singer column follows only with the flag set: 64
    // matrix rows make 66 values.
    const std::int32_t conditioningValues = 2 + (m.decoderFlags[0] ? m.decoderMatrixRows : 0);
    if (conditioningWidth > 0 && conditioningValues > conditioningWidth)
        fail ("the first block network's conditioning is narrower than pitch, power and singer");
    if (m.decoderFlags[0] && (m.decoderMatrix.data == nullptr || m.decoderMatrix.rows < m.decoderMatrixRows || m.decoderMatrixRows < 0))
        fail ("the singer conditioning needs the decoder matrix");
    // A frame rewrites only the leading values computed above; if the network's conditioning is
    // wider, the remainder keeps the zeros set here.
    conditioningRing = zeroed (stateArena, conditioningWidth);
    flowOutputRing = zeroed (stateArena, first.config.inputChannels);
    // One row serves as the first network's output and the second network's input, so it takes the
    // wider of the two.
    middleWidth = std::max (second.config.inputChannels, first.config.outputChannels);
    middleRing = zeroed (stateArena, middleWidth);
    featureRing = zeroed (stateArena, second.config.outputChannels);

    if (m.featureRanges.size() < 3)
        fail ("a kind-2 model needs its envelope, aperiodicity and mixing ranges");
    featureWidth = 0;
    for (const auto& range : m.featureRanges)
    {
        if (range.first.size() != range.second.size())
            fail ("a feature range has bounds of two lengths");
        // Ranges after the first three count towards the width too; they are de-normalised, but no
        // later step shapes them.
        featureWidth += static_cast<std::int32_t> (range.first.size());
    }
    const auto groups = static_cast<std::int32_t> (m.featureRanges[0].first.size() + m.featureRanges[1].first.size()
                                                   + m.featureRanges[2].first.size());
    const std::int32_t noiseCount = std::max (0, second.config.inputChannels - first.config.outputChannels);
    // Noise is written from index groups onwards and must end inside the row. With the flag set,
    // the scale and shift sit at groups and groups + 1, so both must be real outputs of the
    // network.
    if (groups + noiseCount > middleWidth || (m.decoderFlags[1] && groups + 1 >= first.config.outputChannels))
        fail ("the first block network's output does not hold the feature groups");
    if (featureWidth > second.config.outputChannels || (m.decoderFlags[2] && groups + 1 >= second.config.outputChannels))
        fail ("the second block network's output does not hold the features");
    const std::int32_t conditioningSize = NVGen::Model::getConditioningSize (vocoderModel);
    // The vocoder's input is copied from the front of the de-normalised features, so it may not be
    // longer than they are.
    if (conditioningSize > featureWidth)
        fail ("the vocoder reads more conditioning than the decoder makes");
    // Pitch history indices are masked to 256 slots, so a look-ahead beyond the ring's length
    // would land on another frame's pitch.
    if (second.totalLookAhead() >= pitchHistorySize)
        fail ("the second block network looks further ahead than the pitch history holds");
    decoderFeatures = zeroed (stateArena, featureWidth);
    // The priming frame below writes up to index 40 whatever the vocoder's own size, hence the
    // minimum of 41.
    vocoderInput = zeroed (stateArena, std::max (conditioningSize, 41));
    warpScratch = zeroed (stateArena, std::max<std::int64_t> (m.featureRanges[0].first.size(), 1));

    std::fill (pitchHistory, pitchHistory + pitchHistorySize, 220.0f);

    vocoder = new VocoderInstance { &vocoderModel, nullptr };
    vocoder->generator = NVGen::Generator::create (&vocoderModel);
    {
        // Silence into the vocoder until its own look-ahead is full, then a little more for its filters.
        float* frame = vocoderInput;
        std::fill (frame, frame + 32, -140.0f);
        // Indices 32 to 35 keep the arena's zeros, and the five values of 0.2 add up to 1, as the
        // mixing weights do after normalising.
        std::fill (frame + 36, frame + 41, 0.2f);
        // Normalised once, outside the loop, because the same frame is fed on each pass; a second
        // call would normalise values already converted.
        NVGen::Model::normalizeConditioning (vocoderModel, frame);
        float* discard = zeroed (stateArena, vocoderHop);
        const float f0 = 220.0f;
        const std::int32_t L = NVGen::Generator::latency (*vocoder->generator);
        // Whole hops that cover the latency, plus 16: a latency of 800 samples gives 801 / 160 =
        // 5, so 21 frames, while one below 159 gives just the 16.
        const std::int32_t frames = (L >= 159 ? (L + 1) / 160 : 0) + 16;
        for (std::int32_t i = 0; i < frames; ++i)
        {
            NVGen::FrameBlock block { 1, &f0, frame };
            NVGen::SampleBlock samples { vocoderHop, discard };
            NVGen::Generator::synthesize (*vocoder->generator, block, samples);
        }
    }

    // Second-order low-pass, double real pole at 200 Hz, for the power gain.
    const float K = std::tan (628.31854f / m.config.sampleRate);
    const float t = 2.0f * K;
    const float D = t * t + 4.0f * t + 4.0f;
    // The b values sum to 1 - a1 - a2, so a constant gain passes unchanged. The signs of a1 and a2
    // are already turned, so the recursion adds both terms. The double pole is (2 - t) / (2 + t);
    // at 32000 Hz that is about 0.961, and a positive double pole smooths a gain step without
    // overshoot.
    b0 = t * t / D;
    b1 = 2.0f * t * t / D;
    b2 = t * t / D;
    a1 = (8.0f - 2.0f * t * t) / D;
    a2 = -(t * t - 4.0f * t + 4.0f) / D;
    // With cleared memory the smoothed gain climbs from 0 towards 1 over the first samples
    // rendered.
    x1 = x2 = y1 = y2 = 0.0f;

    gainDelayLine = stateArena.allocateArray<float> (gainDelaySize);
    // Unity gain applies until the first frame's own gain has travelled through the delay.
    std::fill (gainDelayLine, gainDelayLine + gainDelaySize, 1.0f);
    gainWriteIndex = 0;
    gainDelay = latency();
    // Catches the -1 that latency() gives for an unknown kind, and a delay the masked ring could
    // not represent.
    if (gainDelay < 0 || gainDelay >= gainDelaySize)
        fail ("the decoder's latency exceeds the gain delay line");
    frameCounter = 0;
}

// Needs a completed setupDecoder. The network states, noise state, pitch history, gain line and
// filter memory all carry over from one call to the next, so frames must arrive in order and each
// exactly once.
void RenderEngine::renderDecoderFrame (const RenderFrameInput& in, bool vowelFrame, float* out) noexcept
{
    const TimbreModel& m = *model;
    const DilatedNetwork& dn = m.dilatedNet;
    const float* frame = in.frame;
    const float pitch = in.pitchCents;

    // 1. Dilated network: one value o from the first 32 features, the pitch and the singer.
    std::memcpy (dilatedInput, frame + 7, kDilatedFeatures * sizeof (float));
    dilatedInput[kDilatedFeatures] = unitPitch (pitch);
    if (dn.config.embeddingSize > 0)
        std::memcpy (dilatedInput + kDilatedFeatures + 1, column (dn.singerEmbedding, in.singer),
                     static_cast<std::size_t> (dn.config.embeddingSize) * sizeof (float));
    runDilatedNetwork (dn, dilatedState, dilatedInput, dilatedOutput);
    const float o = dilatedOutput[0];

    // 2. Power control to a level offset: -1 gives -0.12, 0.3 gives 0, 1 gives 0.06.
    const float tc = (in.control + 1.0f) * 0.5f - 0.65f;
    // Two slopes meet at 0, so the offset has no jump at control 0.3. Control 0 gives tc = -0.15
    // and an offset of about -0.028.
    const float mc = tc >= 0.0f ? tc * 0.06f / 0.35f : tc * 0.12f / 0.65f;

    // 3. Flow over the decoder columns.
    const WaveNetFlow& flow = m.waveNet;
    const std::int32_t w = flow.config.channels;
    const std::int32_t half = w / 2;
    std::memcpy (flowValues, frame + 7 + features, static_cast<std::size_t> (w) * sizeof (float));
    const float* speaker = flow.config.conditioningChannels > 0 ? column (m.decoderMatrix, in.singer) : nullptr;
    for (std::int32_t s = 0; s < flow.config.stackCount; ++s)
    {
        float* u = flowScratch;
        // Reversing the whole row swaps the halves, so successive stacks alter alternate halves.
        // For w = 4, a b c d becomes d c b a; the stack reads d c, and the result is d, c, b - s0,
        // a - s1.
        for (std::int32_t i = 0; i < w; ++i)
            u[i] = flowValues[w - 1 - i];
        runDecoderStack (flow.stacks[s].network, stackStates[s], u, speaker, stackOutput);
        for (std::int32_t j = 0; j < half; ++j)
        {
            flowValues[j] = u[j];
            flowValues[half + j] = u[half + j] - stackOutput[j];
        }
    }
    std::memcpy (flowOutputRing, flowValues, static_cast<std::size_t> (m.blockNetFirst.config.inputChannels) * sizeof (float));

    // 4. Conditioning of the first block network.
    const float level = std::min (1.0f, std::max (0.0f, mc + o));
    if (conditioningWidth > 0)
    {
        conditioningRing[0] = unitPitch (pitch);
        conditioningRing[1] = level;
        if (m.decoderFlags[0])
            std::memcpy (conditioningRing + 2, column (m.decoderMatrix, in.singer),
                         static_cast<std::size_t> (m.decoderMatrixRows) * sizeof (float));
    }

    // 5 to 7. The two block networks, noise between them.
    const std::int32_t Ne = static_cast<std::int32_t> (m.featureRanges[0].first.size());
    const std::int32_t Na = static_cast<std::int32_t> (m.featureRanges[1].first.size());
    const std::int32_t Nw = static_cast<std::int32_t> (m.featureRanges[2].first.size());
    const std::int32_t groups = Ne + Na + Nw;
    runBlockNetwork (m.blockNetFirst, blockStateFirst, flowOutputRing, conditioningWidth > 0 ? conditioningRing : nullptr,
                     middleRing);
    // Must run before the noise is written, because the noise starts at index groups, where the
    // scale and shift are stored.
    if (m.decoderFlags[1])
        scaleEnvelope (middleRing, Ne, groups);
    // Zero or negative when the second network takes no extra inputs; the loop then draws nothing.
    const std::int32_t noiseCount = m.blockNetSecond.config.inputChannels - m.blockNetFirst.config.outputChannels;
    // These draws and those of the air step advance the same noise state, so changing their number
    // or order changes all later noise.
    for (std::int32_t i = 0; i < noiseCount; ++i)
        middleRing[groups + i] = static_cast<float> (NormalNoise::next (noise, 0.0, 1.0));
    runBlockNetwork (m.blockNetSecond, blockStateSecond, middleRing, nullptr, featureRing);
    if (m.decoderFlags[2])
        scaleEnvelope (featureRing, Ne, groups);

    // 8. De-normalise into the frame vector F.
    float* F = decoderFeatures;
    {
        // k runs on across the ranges and lays the groups end to end. Values are not clamped:
        // bounds of -140 and 0 turn 0.5 into -70.
        std::int32_t k = 0;
        for (const auto& range : m.featureRanges)
            for (std::size_t i = 0; i < range.first.size(); ++i, ++k)
                F[k] = range.first[i] + (range.second[i] - range.first[i]) * featureRing[k];
    }
    // These point into F, so the steps below edit in place the values later copied to the vocoder.
    float* g0 = F;
    float* g1 = F + Ne;
    float* g2 = F + Ne + Na;

    // 9. Formant.
    if (std::fabs (in.formant) > 1e-5f && Ne > 0)
        warpEnvelope (g0, Ne, in.formant, warpScratch);

    // 10. Air, on vowels only.
    if (vowelFrame)
    {
        const float a = in.air;
        if (Na > 0)
        {
            g1[0] += 12.0f * a;
            for (std::int32_t l = 1; l < Na; ++l)
            {
                g1[l] += 20.0f * a;
                if (a > 0.0f)
                    g1[l] += static_cast<float> (std::fabs (NormalNoise::next (noise, 0.0, 1.0))) * a;
            }
            // Runs on vowel frames even when air is 0. It has to stay before the high-note step,
            // which may go as low as -40.
            for (std::int32_t l = 0; l < Na; ++l)
                g1[l] = std::min (0.0f, std::max (-20.0f, g1[l]));
        }
        if (a > 0.0f && Nw > 0)
        {
            // Takes up to half of the first weight and spreads a random part of it over the
            // others. With air 1, a first weight of 0.8 and five weights, x is 0.4 and each other
            // weight gains 0.05 times its |z|. A single weight skips the loop, so Nw - 1 is never
            // a zero divisor.
            const float x = 0.5f * a * g2[0];
            g2[0] -= x;
            for (std::int32_t l = 1; l < Nw; ++l)
            {
                const float z = static_cast<float> (std::fabs (NormalNoise::next (noise, 0.0, 1.0)));
                g2[l] = std::min (1.0f, std::max (0.0f, g2[l] + z * 0.5f * x / static_cast<float> (Nw - 1)));
            }
        }
        float s = 0.0f;
        for (std::int32_t l = 0; l < Nw; ++l)
            s += g2[l];
        // Brings the weights back to a sum of 1; a sum near zero is left alone to avoid dividing
        // by it.
        if (s > 1e-5f)
            for (std::int32_t l = 0; l < Nw; ++l)
                g2[l] /= s;
    }

    // 11. A nearly fully aperiodic frame is taken as fully periodic.
    if (Na > 0 && g1[0] > -3.0f)
        std::fill (g1, g1 + Na, 0.0f);

    // 12. High notes: thinner envelope, and vowels more periodic.
    if (pitch > 1200.0f)
    {
        // Rises from 0 at 1200 cents to 1 at 3600. At 2400 it is 0.5, which moves an aperiodicity
        // of -10 to -25 and lowers the envelope by 30.
        const float S = std::min (1.0f, (pitch - 1200.0f) / 2400.0f);
        if (vowelFrame)
        {
            for (std::int32_t i = 0; i < Na; ++i)
                g1[i] = g1[i] * (1.0f - S) - 40.0f * S;
            if (Nw > 0)
            {
                // Favours the first weight, then rescales: 0.4 out of a sum of 1 with S = 0.5
                // becomes 0.9 / 1.5 = 0.6.
                g2[0] += S;
                float s = 0.0f;
                for (std::int32_t l = 0; l < Nw; ++l)
                    s += g2[l];
                for (std::int32_t l = 0; l < Nw; ++l)
                    g2[l] /= s + 1e-5f;
            }
        }
        for (std::int32_t i = 0; i < Ne; ++i)
            g0[i] = std::max (-140.0f, g0[i] - 60.0f * S);
    }

    // 13. The vocoder's pitch lags by the second block network's look-ahead.
    const std::uint32_t B = static_cast<std::uint32_t> (m.blockNetSecond.totalLookAhead());
    // The unsigned subtraction may wrap: frame 3 with B = 5 gives slot 254. As 256 divides the
    // counter's range, the counter's own overflow does not disturb the order either.
    const float delayedPitch = pitchHistory[(frameCounter - B) & (pitchHistorySize - 1)];
    pitchHistory[frameCounter & (pitchHistorySize - 1)] = pitch;
    const float f0 = 440.0f * std::exp2 (delayedPitch / 1200.0f);

    // 14. One vocoder frame.
    const NVGen::Model& vocoderModel = *vocoder->model;
    const std::int32_t conditioningSize = NVGen::Model::getConditioningSize (vocoderModel);
    std::memcpy (vocoderInput, F, static_cast<std::size_t> (conditioningSize) * sizeof (float));
    // Works in place on the copy, which leaves decoderFeatures in its de-normalised units.
    NVGen::Model::normalizeConditioning (vocoderModel, vocoderInput);
    NVGen::FrameBlock block { 1, &f0, vocoderInput };
    NVGen::SampleBlock samples { vocoderHop, out };
    NVGen::Generator::synthesize (*vocoder->generator, block, samples);
    RenderSupport::finishVocoderPlanes (out, hop);

    // 15. Power gain, delayed to the output and smoothed. Its exponent stays within what the
    // power control itself can ask for (at most +6 dB), so a wild network value cannot blow up the output.
    float exponent = level - o;
    // Unless the level was clamped, o cancels and the exponent is the control's offset alone: 0.06
    // gives about -3 dB, -0.12 about +6 dB. The negated comparison also catches NaN, which becomes
    // unity gain.
    if (! (exponent >= -0.12f))
        exponent = std::isnan (exponent) ? 0.0f : -0.12f;
    const float G = std::pow (10.0f, -50.0f * exponent / 20.0f);
    const std::uint32_t W = static_cast<std::uint32_t> (gainDelay);
    for (std::int32_t i = 0; i < hop; ++i)
    {
        gainDelayLine[gainWriteIndex & (gainDelaySize - 1)] = G;
        // Read after the write, so a delay of 0 would give this sample's own gain. The mask needs
        // gainDelaySize to be a power of two.
        const float x = gainDelayLine[(gainWriteIndex - W) & (gainDelaySize - 1)];
        const float y = b0 * x + b1 * x1 + b2 * x2 + a1 * y1 + a2 * y2;
        // The older value has to move before the newer one replaces it. The memory runs on across
        // frames, which smooths the step between one frame's gain and the next.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        out[i] *= y;
        ++gainWriteIndex;
    }

    // 16. The model's output gain.
    const float gain = std::pow (10.0f, m.gainDb / 20.0f);
    for (std::int32_t i = 0; i < vocoderHop; ++i)
        out[i] *= gain;
    // Advances last, so the pitch read and write above use the same frame number.
    ++frameCounter;
}
} // namespace Tvk
