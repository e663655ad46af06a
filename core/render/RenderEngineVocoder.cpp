// Kind 1: the stage networks drive the neural vocoder. The first stage reads
// the acoustic frame; the second runs autoregressively over its own output in
// overlapping Hann-weighted chunks of several frames.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "core/nn/Network.h"
#include "core/nn/vocoder/VocoderGenerator.h"
#include "core/render/RenderEngine.h"
#include "core/render/RenderEngineSupport.h"
#include "core/render/TimbreModel.h"

namespace Tvk
{
using namespace RenderSupport;

// Checks that the two networks fit each other and the frame, then takes their states and buffers
// from the arena. The driver keeps pointers to cn and fn, so both must outlive it.
void RenderEngine::setupDriverNetworks (VocoderDriver& d, const Network& cn, const Network& fn, std::int32_t K,
                                        std::int32_t featureCount, Arena& arena)
{
    requireNetwork (cn, "first-stage network");
    requireNetwork (fn, "second-stage network");
    d.conditionNetwork = &cn;
    d.frameNetwork = &fn;
    if (K < 1 || K > 1024)
        throw std::runtime_error ("rendering engine: step division " + std::to_string (K) + " out of range");
    d.stepDivision = K;

    const std::int32_t n = cn.inputWidth;
    // The last two inputs are pitch and control; only the n - 2 before them are read from the
    // acoustic frame.
    if (n < 2 || n - 2 > featureCount)
        throw std::runtime_error ("rendering engine: the first-stage network reads more features than a frame holds");
    if (cn.conditioningWidth != 0)
        throw std::runtime_error ("rendering engine: the first-stage network takes no conditioning here");
    cn.createState (d.conditionState, arena);
    d.conditionInput = zeroed (arena, n);
    d.conditionHidden = zeroed (arena, cn.skipWidth);
    d.conditionOutputWidth = outputWidth (cn);
    d.conditionOutput = zeroed (arena, d.conditionOutputWidth);

    d.lookAhead = lookAheadFrames (cn);
    // The ring must hold the current frame and lookAhead older ones, in a power of two so that a
    // mask can index it: a look-ahead of 5 needs 6 slots and gets 8, mask 7.
    const std::int32_t historySize = powerOfTwoAtLeast (static_cast<std::int64_t> (d.lookAhead) + 1);
    d.history = arena.allocateArray<FrameControls> (historySize);
    for (std::int32_t i = 0; i < historySize; ++i)
        d.history[i] = FrameControls {};
    d.historyMask = historySize - 1;

    const std::int32_t frameOut = outputWidth (fn);
    // One second-stage output is K consecutive rows of partWidth floats: 240 outputs with K = 4
    // make rows of 60.
    d.partWidth = frameOut / K;
    if (d.partWidth < 1)
        throw std::runtime_error ("rendering engine: second-stage output narrower than its step division");
    // The first-stage output either follows the feedback in one input vector or enters through the
    // separate conditioning input. runControlNetwork branches on this flag, and other widths are
    // refused.
    if (fn.inputWidth == d.partWidth + d.conditionOutputWidth && fn.conditioningWidth == 0)
        d.conditionAsSecondInput = false;
    else if (fn.inputWidth == d.partWidth && fn.conditioningWidth == d.conditionOutputWidth)
        d.conditionAsSecondInput = true;
    else
        throw std::runtime_error ("rendering engine: the second-stage network's inputs do not match its feedback and the first stage");
    fn.createState (d.frameState, arena);
    d.frameInput = zeroed (arena, fn.inputWidth);
    d.frameHidden = zeroed (arena, fn.skipWidth);
    makeFrameRing (d.output, frameOut, powerOfTwoAtLeast (K), arena);
    d.chunkA = zeroed (arena, frameOut);
    d.chunkB = zeroed (arena, frameOut);
    d.window = zeroed (arena, K);
    // A periodic Hann: K = 4 gives 0, 0.5, 1, 0.5, so for even K two chunks half a period apart
    // have weights that sum to 1. For K = 1 the formula would give 0 and mute the output, hence
    // the fixed 1.
    if (K == 1)
        d.window[0] = 1.0f;
    else
        for (std::int32_t i = 0; i < K; ++i)
            d.window[i] = static_cast<float> (0.5 - 0.5 * std::cos (2.0 * 3.14159265358979323846 * i / K));
    d.frameCounter = 0;
    d.phase = 0;
}

void RenderEngine::setupVocoderDriver (VocoderDriver& d, const TimbreModel& m, const NVGen::Model& vocoderModel,
                                       std::int32_t featureCount, std::int32_t hop, Arena& arena)
{
    if (! m.hasFirstStageNetwork)
        throw std::runtime_error ("rendering engine: a kind-1 model needs its first-stage network");
    // Runs first because the range check below needs partWidth.
    setupDriverNetworks (d, m.firstStageNetwork, m.secondStageNetwork, m.stepDivision, featureCount, arena);

    if (m.featureRanges.empty())
        throw std::runtime_error ("rendering engine: a kind-1 model needs its feature ranges");
    const auto& range = m.featureRanges[0];
    const std::int32_t r = static_cast<std::int32_t> (range.first.size());
    if (range.second.size() != range.first.size() || r > d.partWidth)
        throw std::runtime_error ("rendering engine: the first feature range does not fit the conditioning");
    if (m.featureLayout.size() < 2 || m.featureLayout[0].width < 0 || m.featureLayout[1].width < 0)
        throw std::runtime_error ("rendering engine: a kind-1 model needs its envelope and aperiodicity blocks");
    const std::int32_t e = m.featureLayout[0].width;
    const std::int32_t q = m.featureLayout[1].width;
    if (e > r)
        throw std::runtime_error ("rendering engine: the envelope is wider than the feature range");
    const std::int32_t conditioningSize = NVGen::Model::getConditioningSize (vocoderModel);
    if (conditioningSize > r + 1)
        throw std::runtime_error ("rendering engine: the vocoder reads more conditioning than the driver makes");
    // One buffer serves the network output, the r features plus pitch, the five weights after the
    // aperiodicity block, and the vocoder's normalisation, so it takes the largest of these.
    const std::int32_t working = std::max ({ d.partWidth, r + 1, e + q + 5, conditioningSize, 1 });
    d.conditioning = zeroed (arena, working);
    d.warpScratch = zeroed (arena, 2 * std::max (e, 1));
    // These point into the model's own vectors, so the model must outlive the driver and keep its
    // ranges unchanged.
    d.rangeLow = range.first.data();
    d.rangeHigh = range.second.data();
    d.rangeWidth = r;
    d.envelopeWidth = e;
    d.aperiodicityWidth = q;
    d.envelopeKind = m.featureLayout[0].kind;

    d.hop = hop;
    d.outputGain = std::pow (10.0f, m.gainDb / 20.0f);
    d.generator = NVGen::Generator::create (&vocoderModel);

    // A log-spectral model starts the vocoder from silence so that the first frames carry no start-up click.
    if (d.envelopeKind == 2)
    {
        // Enough whole frames to cover the generator's latency: 799 samples at a hop of 160 give
        // 5. The frame is normalised once and fed unchanged each time, and the audio is dropped.
        const std::int32_t frames = (NVGen::Generator::latency (*d.generator) + 1) / d.hop;
        float* frame = zeroed (arena, working);
        std::fill (frame, frame + e, -140.0f);
        NVGen::Model::normalizeConditioning (vocoderModel, frame);
        float* discard = zeroed (arena, vocoderHop);
        const float f0 = 220.0f;
        for (std::int32_t i = 0; i < frames; ++i)
        {
            NVGen::FrameBlock block { 1, &f0, frame };
            NVGen::SampleBlock samples { vocoderHop, discard };
            NVGen::Generator::synthesize (*d.generator, block, samples);
        }
    }

    makeFrameRing (d.conditioningHistory, r + 1, 2, arena);
}

// Clearing the pointer makes vocoderLatency return -1 afterwards and keeps a second call from
// passing on the destroyed generator.
void VocoderDriver::release() noexcept
{
    NVGen::Generator::destroy (generator);
    generator = nullptr;
}

// Adds the first stage's look-ahead, in samples, to the generator's own latency: 4 frames at a hop
// of 160 add 640. Returns -1 while there is no generator.
std::int32_t RenderEngine::vocoderLatency (const VocoderDriver& d) noexcept
{
    if (d.generator == nullptr)
        return -1;
    return NVGen::Generator::latency (*d.generator) + d.lookAhead * d.hop;
}

// Advances both networks by one frame and writes partWidth values to out, still in the network's
// own scale. The frame counter addresses the rings, while the phase runs from 0 to K - 1 and
// selects the chunk rows to overlap.
void RenderEngine::runControlNetwork (VocoderDriver& d, const float* features, const FrameControls& controls,
                                      FrameControls* delayedControls, float* out) noexcept
{
    const Network& cn = *d.conditionNetwork;
    const Network& fn = *d.frameNetwork;
    const std::uint32_t c = static_cast<std::uint32_t> (d.frameCounter);
    const std::int32_t K = d.stepDivision;
    const std::int32_t L = d.partWidth;
    const std::int32_t p = d.phase;

    // Stored before the delayed read below, so that a look-ahead of 0 gets this frame's controls.
    d.history[c & static_cast<std::uint32_t> (d.historyMask)] = controls;

    const std::int32_t n = cn.inputWidth;
    // This loop and the feedback loop draw from the same noise state, so changing the number or
    // order of draws alters the frames that follow.
    for (std::int32_t i = 0; i < n - 2; ++i)
        d.conditionInput[i] = static_cast<float> (static_cast<double> (features[i]) + 0.2 * NormalNoise::next (d.noise, 0.0, 1.0));
    // Maps -4800 cents to -1, -900 to 0 and 3000 to 1, and clamps what lies outside.
    d.conditionInput[n - 2] = std::min (1.0f, std::max (-1.0f, 2.0f * (controls.pitchCents + 4800.0f) / 7800.0f - 1.0f));
    d.conditionInput[n - 1] = controls.control;
    cn.convStep (d.conditionState, d.conditionInput, nullptr, d.conditionHidden, 0.0f, 0, -1);
    denseAll (cn, d.conditionState, d.conditionHidden, d.conditionOutput);

    // The first stage's output belongs to the frame lookAhead steps back, so the second stage must
    // get that frame's controls. During the first frames the unsigned subtraction wraps to slots
    // that still hold default controls.
    const FrameControls delayed = d.history[(c - static_cast<std::uint32_t> (d.lookAhead)) & static_cast<std::uint32_t> (d.historyMask)];

    // The start of frameInput still holds the previous frame's result, or zeros on the first
    // frame; noise is added to it in place.
    float* feedback = d.frameInput;
    for (std::int32_t i = 0; i < L; ++i)
        feedback[i] = static_cast<float> (static_cast<double> (feedback[i]) + 0.4 * NormalNoise::next (d.noise, 0.0, 1.0));
    const std::int32_t singer = embeddingIndex (fn, delayed.singer);
    const std::int32_t blendSinger = blendIndex (fn, delayed.blendSinger);
    if (d.conditionAsSecondInput)
    {
        fn.convStep (d.frameState, d.frameInput, d.conditionOutput, d.frameHidden, delayed.blend, singer, blendSinger);
    }
    else
    {
        std::memcpy (d.frameInput + L, d.conditionOutput, static_cast<std::size_t> (d.conditionOutputWidth) * sizeof (float));
        fn.convStep (d.frameState, d.frameInput, nullptr, d.frameHidden, delayed.blend, singer, blendSinger);
    }
    float* row = NVGen::ringRow (d.output, static_cast<std::int32_t> (c & static_cast<std::uint32_t> (d.output.mask)));
    denseAll (fn, d.frameState, d.frameHidden, row);

    // Each chunk is replaced once per K frames, half a period apart: with K = 4, A at phase 0 and
    // B at phase 2. Outputs at other phases still advance the network state but do not enter a
    // chunk.
    if (p == 0 || p == K / 2)
    {
        float* chunk = p == 0 ? d.chunkA : d.chunkB;
        for (std::int32_t j = 0; j < K; ++j)
            for (std::int32_t i = 0; i < L; ++i)
                chunk[j * L + i] = row[j * L + i] * d.window[j];
    }
    // With K = 4 and phase 1 this adds A's row 1 and B's row 3, each weighted 0.5. At phase 2 the
    // new B enters with weight 0 while A is at 1, so swapping a chunk makes no jump.
    const float* a = d.chunkA + static_cast<std::ptrdiff_t> (p) * L;
    const float* b = d.chunkB + static_cast<std::ptrdiff_t> ((p + K / 2) % K) * L;
    for (std::int32_t i = 0; i < L; ++i)
        out[i] = a[i] + b[i];
    // The feedback must be copied here, because renderVocoderFrame rescales out in place
    // afterwards.
    std::memcpy (feedback, out, static_cast<std::size_t> (L) * sizeof (float));

    if (delayedControls != nullptr)
        *delayedControls = delayed;
    // Wraps at 2^30, a multiple of the power-of-two ring sizes, so the masked indices run on
    // without a break.
    d.frameCounter = static_cast<std::int32_t> ((c + 1u) & 0x3fffffffu);
    if (++d.phase >= K)
        d.phase -= K;
}

// Makes one frame of vocoderHop samples. The edits to envelope, aperiodicity and weights work on
// rescaled values, so they must stay between the range mapping and the normalisation.
void RenderEngine::renderVocoderFrame (VocoderDriver& d, const float* features, const FrameControls& controls,
                                       float formant, float* out) noexcept
{
    FrameControls delayed;
    float* c = d.conditioning;
    runControlNetwork (d, features, controls, &delayed, c);

    const std::int32_t r = d.rangeWidth;
    // Maps -1 .. 1 onto low .. high: with a range of -140 to 20, a value of 0 becomes -60.
    for (std::int32_t i = 0; i < r; ++i)
        c[i] = d.rangeLow[i] + (d.rangeHigh[i] - d.rangeLow[i]) * (c[i] + 1.0f) * 0.5f;

    const std::int32_t e = d.envelopeWidth;
    const std::int32_t q = d.aperiodicityWidth;
    if (std::fabs (formant) > 1e-5f)
    {
        if (d.envelopeKind == 1)
            warpCepstrum (c, e, formant, d.warpScratch);
        else
            warpEnvelope (c, e, formant, d.warpScratch);
    }

    const float a = delayed.air;
    float* g1 = c + e;
    float* g2 = c + e + q;
    if (q > 0)
    {
        // Air raises the first band less than the others: at 0.5, a level of -15 becomes -9 in the
        // first band and -5 elsewhere. The clamp then holds the block within -20 .. 0.
        g1[0] += 12.0f * a;
        for (std::int32_t l = 1; l < q; ++l)
            g1[l] += 20.0f * a;
        for (std::int32_t l = 0; l < q; ++l)
            g1[l] = std::min (0.0f, std::max (-20.0f, g1[l]));
    }
    if (a > 0.0f)
    {
        // Moves up to half of the first weight evenly to the other four: with air 1 and a first
        // weight of 0.8, x is 0.4 and each of the others gains 0.1.
        const float x = 0.5f * a * g2[0];
        g2[0] -= x;
        for (std::int32_t k = 1; k < 5; ++k)
            g2[k] = std::min (1.0f, std::max (0.0f, g2[k] + 0.25f * x));
    }
    // Brings the five weights back to a sum of 1; a sum near zero or below is left alone rather
    // than divided by.
    const float s = g2[0] + g2[1] + g2[2] + g2[3] + g2[4];
    if (s > 1e-5f)
        for (std::int32_t k = 0; k < 5; ++k)
            g2[k] /= s;

    const NVGen::Model& vocoderModel = *NVGen::Generator::model (*d.generator);
    NVGen::Model::normalizeConditioning (vocoderModel, c);
    // Written after the normalisation so that the pitch stays in cents.
    c[r] = delayed.pitchCents;
    d.conditioningHistory.push (c);
    const float* conditioning = d.conditioningHistory.back (0);

    // 0 cents is 440 Hz, so -1200 gives 220 Hz.
    const float f0 = 440.0f * std::exp2 (delayed.pitchCents / 1200.0f);
    NVGen::FrameBlock block { 1, &f0, conditioning };
    NVGen::SampleBlock samples { vocoderHop, out };
    NVGen::Generator::synthesize (*d.generator, block, samples);
    for (std::int32_t i = 0; i < vocoderHop; ++i)
        out[i] *= d.outputGain;
}
} // namespace Tvk
