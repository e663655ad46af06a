// The rendering engine's life: construction, the set-up of its kind, latency
// and teardown; the frame call common to all kinds.
#include "core/render/RenderEngine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "core/nn/Network.h"
#include "core/nn/vocoder/VocoderGenerator.h"
#include "core/render/RenderEngineSupport.h"
#include "core/render/TimbreModel.h"

namespace Tvk
{
// The destructor calls this for every engine kind, without checking the pointer first.
void destroySpectralSynthesizer (SpectralSynthesizer* synthesizer) noexcept;
std::int32_t spectralLatency (const SpectralSynthesizer& synthesizer) noexcept;
void nameSpectralState (SpectralSynthesizer& synthesizer, StateSnapshot& snapshot);

// Keeps the address of the model and of its dilated network, so the model has to outlive the
// engine.
RenderEngine::RenderEngine (const TimbreModel& m, std::int32_t frameWidth)
    : arena (arenaCapacity), model (&m), stateArena (arenaCapacity), dilatedNet (&m.dilatedNet)
{
    // Columns 0 to 6 of a frame precede the features, and the silence gain reads columns 0, 5 and
    // 6.
    if (frameWidth < 7)
        throw std::runtime_error ("rendering engine: frame width below the lead columns");
    previousFrameWidth = frameWidth;
    previousFrame = arena.allocateArray<float> (frameWidth);
    std::fill (previousFrame, previousFrame + frameWidth, 0.0f);
}

RenderEngine::~RenderEngine()
{
    // The generator goes first, because its pointer is held in the vocoder object deleted next.
    if (vocoder != nullptr)
    {
        NVGen::Generator::destroy (vocoder->generator);
        delete vocoder;
        vocoder = nullptr;
    }
    vocoderDriver.release();
    destroySpectralSynthesizer (synthesizer);
    synthesizer = nullptr;
    model = nullptr;
}

std::int32_t RenderEngine::featureCount (const TimbreModel& m) noexcept
{
    const Network& decoder = m.sequenceNetwork.decoder;
    if (decoder.groupCount <= 0 || decoder.headWidths == nullptr || decoder.headOffsets == nullptr)
        return 0;
    // The heads' outputs are taken to lie in order, so the end of the last one is the total:
    // offset 60 and width 20 give 80 features.
    const std::int32_t last = decoder.groupCount - 1;
    return decoder.headOffsets[last] + decoder.headWidths[last];
}

RenderEngine* RenderEngine::create (const TimbreModel& m, const NVGen::Model* vocoderModel, const RenderFrameInput& warmUp)
{
    const std::int32_t E = featureCount (m);
    // The output holds two planes spaced outputPlaneSize apart; a longer hop would run from the
    // first into the second.
    if (m.config.hopSize < 1 || m.config.hopSize > outputPlaneSize)
        throw std::runtime_error ("rendering engine: hop " + std::to_string (m.config.hopSize)
                                  + " does not fit an output plane of 256 samples");
    // Written as a negated range test so that a NaN rate, for which both comparisons are false, is
    // rejected too.
    if (! (m.config.sampleRate >= 1.0f && m.config.sampleRate <= 1.0e6f))
        throw std::runtime_error ("rendering engine: sample rate out of range");
    if (warmUp.frame == nullptr)
        throw std::invalid_argument ("rendering engine: no warm-up frame");

    // Owned by the unique_ptr until the end, so an exception in the set-up below destroys the
    // partly built engine.
    std::unique_ptr<RenderEngine> engine (new RenderEngine (m, E + 7));
    engine->engineType = m.engineType;
    engine->features = E;
    engine->hop = m.config.hopSize;
    engine->sampleRate = static_cast<std::int32_t> (m.config.sampleRate);

    switch (m.engineType)
    {
        case 0:
            engine->setupSynthesizer (warmUp);
            break;
        case 1:
            if (vocoderModel == nullptr)
                throw std::invalid_argument ("rendering engine: kind 1 needs a vocoder");
            setupVocoderDriver (engine->vocoderDriver, m, *vocoderModel, E, engine->hop, engine->arena);
            break;
        case 2:
            if (vocoderModel == nullptr)
                throw std::invalid_argument ("rendering engine: kind 2 needs a vocoder");
            engine->setupDecoder (*vocoderModel);
            break;
        default:
            throw std::runtime_error ("rendering engine: unknown engine type " + std::to_string (m.engineType));
    }

    // The warm-up frame becomes the held-back frame, so the first renderFrame call works on it. It
    // has to hold E + 7 floats, lead columns included.
    std::memcpy (engine->previousFrame, warmUp.frame, static_cast<std::size_t> (E + 7) * sizeof (float));
    engine->previousPitch = warmUp.pitchCents;
    engine->previousControl = warmUp.control;
    engine->previousSinger = warmUp.singer;
    engine->previousBlendSinger = warmUp.blendSinger;
    engine->previousBlend = warmUp.blend;
    // Has to follow the set-up, since it dereferences the synthesizer or generator created there.
    engine->nameState();
    return engine.release();
}

void RenderEngine::nameFrameState()
{
    // The pitch history, the high-pass and the gain ring the spectral and the network kinds share.
    snapshot.addValue (pitchHistory);
    snapshot.addValue (frameCounter);
    snapshot.addValue (x1);
    snapshot.addValue (x2);
    snapshot.addValue (y1);
    snapshot.addValue (y2);
    snapshot.addValue (gainWriteIndex);
    snapshot.addValue (noise);
}

void RenderEngine::nameState()
{
    // Everything set up lives in the arenas; what the frame calls change besides is named here.
    snapshot.addArena (arena);
    snapshot.addArena (stateArena);
    snapshot.addValue (previousPitch);
    snapshot.addValue (previousControl);
    snapshot.addValue (previousSinger);
    snapshot.addValue (previousBlendSinger);
    snapshot.addValue (previousBlend);
    switch (engineType)
    {
        case 0:
            nameFrameState();
            nameSpectralState (*synthesizer, snapshot);
            break;
        case 1:
            // Its rings' counters, step counters and noise live in the driver; its buffers in the arena.
            static_assert (std::is_trivially_copyable_v<VocoderDriver>, "the driver is kept as bytes");
            snapshot.addValue (vocoderDriver);
            NVGen::Generator::nameState (*vocoderDriver.generator, snapshot);
            break;
        case 2:
            static_assert (std::is_trivially_copyable_v<DilatedState> && std::is_trivially_copyable_v<BlockNetworkState>,
                           "the network states are kept as bytes");
            snapshot.addValue (dilatedState);
            snapshot.addValue (blockStateFirst);
            snapshot.addValue (blockStateSecond);
            nameFrameState();
            NVGen::Generator::nameState (*vocoder->generator, snapshot);
            break;
        default:
            return;
    }
    snapshot.finish();
}

bool RenderEngine::keepState() noexcept
{
    // Without a ready snapshot nothing is kept, and the caller learns it from the false result.
    if (! snapshot.isReady())
        return false;
    snapshot.keep();
    return true;
}

bool RenderEngine::restoreState() noexcept
{
    return snapshot.restore();
}

bool RenderEngine::silencesNextFrame (const float* frame) noexcept
{
    // silenceGain is 0 over the whole hop exactly there.
    const float id = frame[0], duration = frame[5], offset = frame[6];
    // Repeats the bounds of the zero stretch in silenceGain, and the two have to change together.
    // With a duration of 0.5, offsets from 0.1 to just below 0.4 are silent. It tests the frame
    // passed in, not the held-back one.
    return std::fabs (id) < 0.5f && duration > 0.2f && offset >= 0.1f && offset < duration - 0.1f;
}

std::int32_t RenderEngine::latency() const noexcept
{
    // The result is in samples; -1 stands for an unknown kind or a missing synthesizer or
    // generator.
    switch (engineType)
    {
        case 0:
            return synthesizer != nullptr ? spectralLatency (*synthesizer) : -1;
        case 1:
            return vocoderLatency (vocoderDriver);
        case 2:
            if (vocoder == nullptr || vocoder->generator == nullptr)
                return -1;
            // The decoder's frames are the vocoder's 160 samples, whatever the model's hop says.
            return model->blockNetSecond.totalLookAhead() * vocoderHop + NVGen::Generator::latency (*vocoder->generator);
        default:
            return -1;
    }
}

float RenderEngine::silenceGain (float phonemeId, float duration, float offset, std::int32_t i, std::int32_t n) noexcept
{
    // Negated tests send a NaN id or duration to full gain. A duration above 0.2 also keeps the
    // start of the zero stretch, 0.1, ahead of its end, duration - 0.1.
    if (! (std::fabs (phonemeId) < 0.5f) || ! (duration > 0.2f))
        return 1.0f;
    // The ramp runs from 0 to just below 1, and the next frame picks up at the value it was
    // heading for. With n = 160, sample 80 gets 0.75 in the first fade-out frame and 0.25 in the
    // second.
    const float ramp = static_cast<float> (i) / static_cast<float> (n);
    const float p = offset;
    if (p >= 0.09f && p < 0.095f)
        return 1.0f - 0.5f * ramp;
    if (p >= 0.095f && p < 0.1f)
        return 0.5f - 0.5f * ramp;
    if (p >= 0.1f && p < duration - 0.1f)
        return 0.0f;
    // The end of a long silence mirrors its start: two frames back from silence to full level.
    if (p >= duration - 0.1f && p < duration - 0.095f)
        return 0.5f * ramp;
    if (p >= duration - 0.095f && p < duration - 0.09f)
        return 0.5f + 0.5f * ramp;
    return 1.0f;
}

void RenderEngine::renderFrame (const RenderFrameInput& in, float* out)
{
    // Output runs one frame behind the input: the features and the vowel flag come from the
    // held-back frame, while the incoming one waits for the next call.
    const bool vowelFrame = model->vowelFlagFor (previousFrame[0]) != 0;
    switch (engineType)
    {
        case 0:
            renderSpectralFrame (in, out);
            break;
        case 1:
        {
            // The frame held back is rendered with the new controls; air only sounds on vowels.
            const FrameControls controls { in.pitchCents, in.control, vowelFrame ? in.air : 0.0f,
                                           in.singer,     in.blendSinger, in.blend };
            // Skips the seven lead columns, so the driver sees features only.
            renderVocoderFrame (vocoderDriver, previousFrame + 7, controls, in.formant, out);
            RenderSupport::finishVocoderPlanes (out, hop);
            break;
        }
        case 2:
            renderDecoderFrame (in, vowelFrame, out);
            break;
        default:
            throw std::runtime_error ("rendering engine: unknown engine type");
    }

    // The gain follows the held-back frame, the one just rendered, so it has to be applied before
    // that frame is overwritten below. Both planes get the same factor, and outside long silences
    // the loop is skipped because the gain would be 1.
    const float id = previousFrame[0], duration = previousFrame[5], offset = previousFrame[6];
    if (std::fabs (id) < 0.5f && duration > 0.2f)
        for (std::int32_t i = 0; i < hop; ++i)
        {
            const float g = silenceGain (id, duration, offset, i, hop);
            out[i] *= g;
            out[outputPlaneSize + i] *= g;
        }

    // The history moves on only after rendering, which still needs the old frame. The incoming
    // frame has to hold previousFrameWidth floats.
    std::memcpy (previousFrame, in.frame, static_cast<std::size_t> (previousFrameWidth) * sizeof (float));
    previousPitch = in.pitchCents;
    previousControl = in.control;
    previousSinger = in.singer;
    previousBlendSinger = in.blendSinger;
    previousBlend = in.blend;
}

// Resamples the envelope along a frequency axis bent by a first-order all-pass phase curve, bin i
// standing for the angle i pi / n. A beta of 0 leaves the envelope unchanged. Results are
// collected in scratch, n floats apart from x, because later bins still read the original values.
void RenderEngine::warpEnvelope (float* x, std::int32_t n, float beta, float* scratch) noexcept
{
    if (n <= 0)
        return;
    const double pi = 3.14159265358979323846;
    for (std::int32_t i = 0; i < n; ++i)
    {
        const double w = static_cast<double> (i) * pi / n;
        const double phi = std::atan (-beta * std::sin (w) / (1.0 + beta * std::cos (w)));
        // For n = 4, i = 2 and beta = 0.5, w is pi / 2 and phi about -0.464, so the position is
        // about 0.82: bin 2 takes its value from between bins 0 and 1. A positive beta thus moves
        // content upwards.
        double position = (2.0 * phi + w) * n / pi;
        // Only finite in-range positions are read; the warp of an extreme beta may leave the axis.
        if (! std::isfinite (position))
            position = 0.0;
        if (position < 0.0)
            position = 0.0;
        // Keeps k at most n - 1, so x[k] stays inside the envelope.
        if (position >= static_cast<double> (n))
            position = static_cast<double> (n - 1);
        const auto k = static_cast<std::int32_t> (position);
        const float t = static_cast<float> (position - k);
        // Neighbours beyond either end repeat the edge bin, which also covers n = 1.
        const float X0 = x[std::max (k, 1) - 1];
        const float X1 = x[k];
        const float X2 = x[std::min (k + 1, n - 1)];
        const float X3 = x[std::min (k + 2, n - 1)];
        // A Catmull-Rom cubic: t = 0 gives X1 and t = 1 gives X2. It can overshoot both, so a
        // positive envelope may dip below zero near sharp peaks.
        scratch[i] = X1 + t * (0.5f * (X2 - X0) + t * ((X0 - 2.5f * X1 + 2.0f * X2 - 0.5f * X3) + t * (0.5f * (X3 - X0) + 1.5f * (X1 - X2))));
    }
    std::memcpy (x, scratch, static_cast<std::size_t> (n) * sizeof (float));
}

// Warps the frequency axis of a cepstrum by feeding its coefficients, last to first, through an
// all-pass recursion; the result is cut to n terms. An alpha of 0 returns the input. Scratch has
// to hold 2 n floats, one half for the previous round and one for the new.
void RenderEngine::warpCepstrum (float* c, std::int32_t n, float alpha, float* scratch) noexcept
{
    if (n <= 0)
        return;
    float* d = scratch;
    float* next = scratch + n;
    std::fill (d, d + n, 0.0f);
    const float beta = 1.0f - alpha * alpha;
    for (std::int32_t k = n - 1; k >= 0; --k)
    {
        // With c = {1, 2} and alpha = 0.5, the first round gives {2, 0}; the second gives 1 + 0.5
        // * 2 = 2 and 0.75 * 2 + 0.5 * 0 = 1.5.
        next[0] = c[k] + alpha * d[0];
        if (n > 1)
            next[1] = beta * d[0] + alpha * d[1];
        // Has to run upwards, because next[m - 1] is the value this same round has just written.
        for (std::int32_t m = 2; m < n; ++m)
            next[m] = d[m - 1] + alpha * (d[m] - next[m - 1]);
        std::swap (d, next);
    }
    // After the last swap d points at the newest round, whichever half of scratch that is.
    std::memcpy (c, d, static_cast<std::size_t> (n) * sizeof (float));
}
} // namespace Tvk
