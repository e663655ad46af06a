#include "engine/EngineAudioPath.h"
#include "engine/EngineFactsHook.h"
#include "engine/EngineParameterIds.h"
#include "engine/SynthRTEngine.h"
#include <algorithm>
#include <utility>
#include <cmath>

namespace Zel
{
namespace
{
/** The synthesis frame: 160 samples at 32000 Hz. */
constexpr double framePeriodSeconds = 0.005;
} // namespace

static_assert ((size_t) EngineAudioPath::Parameter::count == SynthRT::kEngineParameterIds.size(),
               "one handle per engine parameter, in table order");

void EngineAudioPath::resolveParameters()
{
    const auto& frontend = engine.getFrontend();
    for (size_t i = 0; i < handles.size(); ++i)
        handles[i] = frontend.resolveParameter (*SynthRT::kEngineParameterIds[i]);
}

float EngineAudioPath::read (Parameter p, float fallback) const noexcept
{
    const float v = engine.getFrontend().parameterValue (handles[(size_t) p], fallback);
    return std::isfinite (v) ? v : fallback;
}

void EngineAudioPath::selectSingerStyle() noexcept
{
    if (engine.hasAudioResource())
        engine.selectSingerStyle (read (Parameter::singerStyle));
}

bool EngineAudioPath::beginSupply (LiravaResampleSupplyer::Inputs& in) noexcept
{
    const auto& resource = engine.getAudioThreadResource();
    if (resource == nullptr)
        return false;
    const auto* data = resource->modelData.get();
    const auto* frames = resource->preComputeData.get();
    if (! SynthRT::Resource::isComplete (data) || data->core == nullptr || frames == nullptr)
        return false;

    in.core = data->core;
    in.pitchModel = data->pitchModel;
    in.pitchGenerator = data->pitchGenerator;
    in.timbreModel = data->timbreModel;
    in.renderingEngine = data->renderingEngine;

    in.pitchFrames = frames->pitchFrames.data();
    in.pitchFloats = frames->pitchFrames.size();
    in.timbreFrames = frames->timbreFrames.data();
    in.timbreFloats = frames->timbreFrames.size();
    // A smoothed matrix of another shape would be read out of step: the frames then go unblended.
    in.smoothedTimbreFrames = frames->smoothedTimbreFrames.size() == frames->timbreFrames.size()
                                ? frames->smoothedTimbreFrames.data() : nullptr;

    // The snapshot, once per call, in this order.
    using P = LiravaResampleSupplyer::Parameters;
    static constexpr std::pair<Parameter, float P::*> snapshot[] = {
        { Parameter::pitchbendRange, &P::pitchbendRange }, { Parameter::pitchShift, &P::pitchShift },
        { Parameter::power, &P::power },                   { Parameter::air, &P::air },
        { Parameter::kero, &P::kero },                     { Parameter::fuzzy, &P::fuzzy },
        { Parameter::attack, &P::attack },                 { Parameter::timing, &P::timing },
        { Parameter::formant, &P::formant },               { Parameter::key, &P::key },
        { Parameter::tuning, &P::tuning },                 { Parameter::vibratoAuto, &P::vibratoAuto },
        { Parameter::vibratoManual, &P::vibratoManual },
    };
    for (const auto& [parameter, field] : snapshot)
        in.parameters.*field = read (parameter);

    in.pitchBendValue = engine.pitchBendValue.load (std::memory_order_relaxed);
    in.pitchSinger = engine.pitchGroup.load (std::memory_order_relaxed);
    in.timbreSinger = engine.timbreGroup.load (std::memory_order_relaxed);
    in.synthesisAllowed = engine.getFrontend().isSynthesisAllowed();
    in.keepVoicing = read (Parameter::keepVoicing) != 0.0f;
    return true;
}

bool EngineAudioPath::getPitchOverride (int row, float& pitchCents, float& autoVibratoCents) const noexcept
{
    const auto& resource = engine.getAudioThreadResource();
    const auto* user = resource != nullptr ? resource->userModificationData.get() : nullptr;
    if (user == nullptr || ! user->enabled || row < 0 || (size_t) row >= user->entries.size())
        return false;
    const auto& entry = user->entries[(size_t) row];
    if (! entry.valid)
        return false;
    pitchCents = entry.pitchCents;
    autoVibratoCents = entry.autoVibratoCents;
    return true;
}

void EngineAudioPath::prepare (double hostRate) noexcept
{
    fadeInLength = std::max (1, (int) std::lround (fadeInSeconds * hostRate));
    fadeInDone = fadeInLength;
    renderedRunning = false;
}

void EngineAudioPath::setSilenceShortcut (bool shouldSkip) noexcept
{
    silenceShortcut = shouldSkip;
    engine.resampler.setSilenceShortcut (shouldSkip);
    engine.frameSupplier.setRestShortcut (shouldSkip);
}

double EngineAudioPath::relocationTolerance (double lastBlockSeconds) noexcept
{
    return std::max (0.001, 1.5 * lastBlockSeconds);
}

void EngineAudioPath::startAfresh() noexcept
{
    engine.resampler.reset();
    engine.frameSupplier.dropLeftover();

    // Run ahead over the latency: what comes out of the pipeline first is then the audio of the new
    // position, latency-aligned, instead of what it held for the old one. The run starts on a frame
    // boundary of the part, so the frames that follow fall on the part's own grid.
    const double rate = (double) engine.hostSampleRate;
    if (rate <= 0.0 || engine.latencySamples <= 0)
    {
        fadeInDone = 0;
        return;
    }
    const double from = std::floor ((engine.positionSeconds - engine.latencySamples / rate) / framePeriodSeconds) * framePeriodSeconds;
    const int preRoll = (int) std::lround ((engine.positionSeconds - from) * rate);
    auto* scratch = engine.workBuffer.getWritePointer (0);
    const int piece = engine.workBuffer.getNumSamples();
    for (int done = 0; done < preRoll; done += piece)
    {
        engine.frameSupplier.setPosition (engine.positionSeconds - (double) (preRoll - done) / rate, true);
        engine.resampler.pull (scratch, std::min (piece, preRoll - done));
    }
    fadeInDone = 0;
}

void EngineAudioPath::runEffectChain (const float* dry, float* out, int numSamples) noexcept
{
    auto& chain = *engine.voiceEffectChain;
    for (int start = 0; start < numSamples;)
    {
        int end = start;
        bool settle = false;
        while (end < numSamples && ! settle)
        {
            // +0.0 only: what the pull gives for silence (a -0.0 is a signal's own).
            const bool zero = dry[end] == 0.0f && ! std::signbit (dry[end]);
            silentRun = zero ? silentRun + 1 : 0;
            settle = silentRun == settleRunLength;
            ++end;
        }
        chain.process (dry + start, out + start, end - start);
        if (settle)
        {
            chain.settleTails();
            silentRun = 0;
        }
        start = end;
    }
}

void EngineAudioPath::processBlock (float* out, float* copy, int n) noexcept
{
    if (n <= 0)
        return;

    if (liravaEngineFacts != nullptr)
    {
        const LiravaEngineFacts facts { engine.frameSupplier.getFramesSkipped(), blocksAtRest };
        if (liravaEngineFacts (&facts) == 1 && silenceShortcut)
            setSilenceShortcut (false);
    }

    const juce::ScopedNoDenormals noDenormals;
    const float presence = read (Parameter::presence);
    const float crossfade = std::sqrt (std::max (0.0f, presence) / 100.0f);
    const bool keepVoicing = read (Parameter::keepVoicing) != 0.0f;
    const float outputDb = (! engine.isPlaying && ! keepVoicing) ? -300.0f : read (Parameter::outGain);
    engine.voiceEffectChain->setPresence (presence);

    // Before the first preparation there is no work buffer: the voice waits for it.
    const bool running = engine.isPlaying || engine.isRecording;
    if (! engine.hasAudioResource() || ! engine.audioResourceHasFrames() || engine.workBuffer.getNumSamples() <= 0)
    {
        std::fill (out, out + n, 0.0f);
        if (copy != nullptr)
            std::fill (copy, copy + n, 0.0f);
        renderedRunning = false;
        return;
    }

    if (running)
    {
        const double rate = (double) engine.hostSampleRate;
        const bool moved = std::abs (engine.positionSeconds - expectedPositionSeconds) > relocationTolerance (lastBlockSeconds);
        if (! renderedRunning || moved)
            startAfresh();
        lastBlockSeconds = rate > 0.0 ? (double) n / rate : 0.0;
        expectedPositionSeconds = engine.positionSeconds + lastBlockSeconds;
    }
    renderedRunning = running;

    engine.frameSupplier.setPosition (running ? engine.positionSeconds : -1.0, running);
    engine.resampler.pull (out, n);

    // Nothing sung and every stage at rest: the chain, the crossfade, the gain and the fade would give
    // +0.0 for each sample, which the pull has already written, and leave the chain as it is. Only the
    // two smoothers may still be gliding (or circling their target in float), and they advance on
    // their own. A chain at rest has no tails to settle, so the two give the same bits.
    const bool silentPull = engine.resampler.lastPullWasSilent();
    if (silenceShortcut && silentPull && fadeInDone >= fadeInLength && engine.voiceEffectChain->isAtRest())
    {
        silentRun = (int) (((std::int64_t) silentRun + n) % settleRunLength);
        auto& presenceMix = engine.presenceMixSmoother;
        auto& outputGain = engine.outputGainSmoother;
        presenceMix.advance (crossfade, n);
        outputGain.advance (outputDb, n);
        ++blocksAtRest;
        if (copy != nullptr)
            std::copy (out, out + n, copy);
        return;
    }

    auto* dry = engine.workBuffer.getWritePointer (0);
    const int piece = engine.workBuffer.getNumSamples();
    for (int start = 0; start < n; start += piece)
    {
        const int len = std::min (piece, n - start);
        float* y = out + start;
        std::copy (y, y + len, dry);
        runEffectChain (dry, y, len);

        for (int i = 0; i < len; ++i)
        {
            const float c = engine.presenceMixSmoother.process (crossfade);
            const float mixed = dry[i] + c * (y[i] - dry[i]);
            const float g = engine.outputGainSmoother.process (outputDb);
            y[i] = mixed * std::exp (g * 0.11512925f); // 10^(g / 20), smoothed in dB
            if (fadeInDone < fadeInLength)
                y[i] *= (float) (fadeInDone++) / (float) fadeInLength;
            // The stages before reset themselves on a value that is not finite; none reaches the host.
            if (! std::isfinite (y[i]))
                y[i] = 0.0f;
        }
    }

    if (! engine.getFrontend().isSynthesisAllowed())
        std::fill (out, out + n, 0.0f);
    if (copy != nullptr)
        std::copy (out, out + n, copy);
}

} // namespace Zel
