#include "engine/LiravaResampleSupplyer.h"
#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Zel
{
namespace Core = SynthRT::Resource::Core;

namespace
{
constexpr float synthesisRate = 32000.0f;

/** Stopped frames counted from the stop: one second, deep inside the stop's silence. */
constexpr int stoppedFramesLimit = 200;

/** Silent calls beyond the core's latency before a rest begins: 0.2 s for what its networks and
    feedback still hold of the frames before. */
constexpr int restSettleFrames = 40;

/** A 10 Hz smoother at the synthesis rate: theta = pi 10 / 32000. */
constexpr double smootherTheta = 3.14159265358979323846 * 10.0 / 32000.0;

/** What reaches the resampler: the core's value clamped, a value that is not finite as silence. A
    silenced call gives -0.0 where the core's samples were negative; + 0.0f makes every zero +0.0, so a
    skipped call's zeros are the same bits and the stages after see a silence as silence. */
float mended (float x) noexcept { return std::isfinite (x) ? std::clamp (x, -2.0f, 2.0f) + 0.0f : 0.0f; }

double roundHalfAway (double x) noexcept { return x < 0.0 ? -std::floor (-x + 0.5) : std::floor (x + 0.5); }

/** Truncation toward zero that stays defined for any host time (NaN and far-off positions pin to the ends). */
int truncateToInt (double x) noexcept
{
    constexpr double limit = 1073741824.0; // 2^30 samples: far past the end of any part
    if (! (x > -limit))
        return x != x ? 0 : -(int) limit;
    return x < limit ? (int) x : (int) limit;
}
} // namespace

LiravaResampleSupplyer::LiravaResampleSupplyer (ISource& s)
    : source (s),
      frameBuffer ((size_t) frameBufferSize, 0.0f),
      pitchBuffer ((size_t) frameBufferSize, 0.0f),
      leftover ((size_t) leftoverCapacity, 0.0f)
{
    pitchShiftSmoother.prepare (smootherTheta);
    airGainSmoother.prepare (smootherTheta);
    outputEnvelope.prepare (synthesisRate, 0.001f, 0.02f, true);
}

LiravaResampleSupplyer::Derived LiravaResampleSupplyer::derive (const Parameters& p, std::int32_t bendValue,
                                                                float timbreSampleRate) noexcept
{
    Derived d;
    const float bend = bendValue >= 8192 ? (float) (bendValue - 8192) / 8191.0f : (float) (bendValue - 8192) / 8192.0f;
    d.bendCents = p.pitchbendRange * 100.0f * bend;
    d.control = std::clamp ((p.power - 50.0f) / 50.0f, -1.0f, 1.0f);

    const float airDb = p.air < 50.0f ? -24.0f * (1.0f - p.air / 50.0f) : 12.0f * (p.air - 50.0f) / 50.0f;
    d.airGain = std::pow (10.0f, 0.05f * airDb);
    d.airAmount = (p.air - 50.0f) / 50.0f;

    d.noiseAmount = p.fuzzy / 100.0f;
    d.blend = 1.0f + 0.5f * (p.attack - 50.0f) / 50.0f;
    d.timingOffset = (p.timing / -1000.0f) * timbreSampleRate;
    d.formantShift = (std::trunc (p.formant) - 50.0f) * 0.3f / 50.0f;
    d.keyCents = std::trunc (p.key) * 100.0f;

    const float ratio = p.tuning / 440.0f;
    d.tuningCents = ratio < FLT_MIN ? -151200.0f : 1200.0f * std::log2 (ratio);
    d.autoVibratoScale = std::exp ((p.vibratoAuto - 50.0f) * 3.0f / 50.0f);
    return d;
}

float LiravaResampleSupplyer::finalPitch (const Core::PitchFrameOutput& step, float shift, float kero,
                                          float autoVibratoScale, float offsetCents) noexcept
{
    float pitch = (step.pitchCents - step.autoVibratoCents - step.manualVibratoCents)
                + step.autoVibratoCents * autoVibratoScale + step.manualVibratoCents + shift;
    if (kero >= 0.05f)
        pitch = (float) roundHalfAway ((double) pitch / (double) kero) * kero;
    pitch += offsetCents;
    return std::clamp (pitch, minimumPitchCents, maximumPitchCents);
}

void LiravaResampleSupplyer::silence (int numSamples, float* dest) noexcept
{
    std::fill (dest, dest + numSamples, 0.0f);
}

void LiravaResampleSupplyer::supply (int numSamples, float* dest) noexcept
{
    Inputs in;
    if (! source.beginSupply (in) || in.core == nullptr)
    {
        if (numSamples > 0)
            silence (numSamples, dest);
        return;
    }

    const auto& core = *in.core;
    Core::PitchModelInfo pitchInfo;
    Core::TimbreModelInfo timbreInfo;
    const bool infoOk = core.getPitchModelInfo (in.pitchModel, pitchInfo) == 0
                     && core.getTimbreModelInfo (in.timbreModel, timbreInfo) == 0;
    // Kept for the core's sake (its answers are not used here): the latency is taken on adoption.
    (void) core.pitchGeneratorDelay (in.pitchGenerator);
    const int renderLatency = core.renderEngineLatency (in.renderingEngine);

    const int hop = timbreInfo.hop;
    const int timbreDim = timbreInfo.dim;
    const int pitchDim = pitchInfo.dim;
    const int lead = std::clamp (timbreInfo.leadColumns, 0, std::max (timbreDim, 0));

    // Shapes that would read or write past a buffer are a damaged resource: silence, nothing rendered.
    const bool shapesOk = infoOk && hop > 0 && hop <= breathOffset && timbreInfo.sampleRate > 0
                       && timbreDim > 0 && timbreDim <= frameBufferSize && pitchDim > 0 && pitchDim <= frameBufferSize
                       && in.timbreFrames != nullptr && in.pitchFrames != nullptr;
    const int frameCount = shapesOk ? (int) std::min<std::size_t> (in.timbreFloats / (std::size_t) timbreDim, 1u << 30) : 0;
    const int pitchRows = shapesOk ? (int) std::min<std::size_t> (in.pitchFloats / (std::size_t) pitchDim, 1u << 30) : 0;
    if (frameCount <= 0 || pitchRows <= 0)
    {
        if (numSamples > 0)
            silence (numSamples, dest);
        return;
    }

    if (numSamples <= 0)
        return;

    const auto& p = in.parameters;
    const auto d = derive (p, in.pitchBendValue, (float) timbreInfo.sampleRate);
    const float offsetCents = d.bendCents + d.tuningCents + d.keyCents;
    const std::int32_t pitchSinger = std::min (pitchInfo.singerCount - 1, in.pitchSinger);
    const std::int32_t timbreSinger = std::min (timbreInfo.singerCount - 1, in.timbreSinger);
    const float* smoothed = in.smoothedTimbreFrames != nullptr ? in.smoothedTimbreFrames : in.timbreFrames;
    // A rule-based pitch generator's step costs next to nothing: it goes on through a rest, so it
    // comes out of it where running leaves it. A network one is kept aside and returned with the engine.
    const bool pitchRunsThrough = pitchInfo.isHeuristic != 0;

    // Leftover of the last call first.
    const int end = std::min (leftoverCount, numSamples);
    for (int i = 0; i < end; ++i)
        dest[i] = mended (leftover[(size_t) i]);
    std::copy (leftover.begin() + end, leftover.begin() + leftoverCount, leftover.begin());
    leftoverCount -= end;

    const int frames = (numSamples - end + hop - 1) / hop;
    const float gate = in.synthesisAllowed ? 1.0f : 0.0f;
    const double framePeriod = (double) hop / (double) timbreInfo.sampleRate;
    const double startFrame = playPositionSeconds / framePeriod;

    float render[renderBufferSize];
    float* frame = frameBuffer.data();
    float* pitchFrame = pitchBuffer.data();

    // Another engine or generator: nothing is known of the frame it holds, and nothing was kept.
    if (in.renderingEngine != restEngine || in.pitchGenerator != restGenerator)
    {
        restEngine = in.renderingEngine;
        restGenerator = in.pitchGenerator;
        lastFrameSilences = false;
        silentCalls = 0;
        resting = false;
    }

    for (int k = 0; k < frames; ++k)
    {
        const double at = ((double) k + startFrame) * (double) hop + (double) end;
        const float position = (float) truncateToInt (at) + d.timingOffset;
        const int wholePosition = truncateToInt ((double) position);
        const int frameIndex = (int) roundHalfAway ((double) wholePosition / (double) hop);
        const int row = std::clamp (frameIndex, 0, frameCount - 1);

        // A settled smoother gives the same value and leaves itself as it is, sample after sample.
        float shift = 0.0f;
        if (pitchShiftSmoother.isSettledAt (p.pitchShift))
            shift = (float) pitchShiftSmoother.process (p.pitchShift);
        else
            for (int i = 0; i < hop; ++i)
                shift = (float) pitchShiftSmoother.process (p.pitchShift);

        // The acoustic frame: lead columns as computed, the rest blended with the smoothed frame by Attack
        // (all zeros while stopped and before the part when there is no silence to tell of). With the
        // silence in the lead columns the rest is wanted only by a call that is made, so it waits.
        const float* a = in.timbreFrames + (std::size_t) row * (std::size_t) timbreDim;
        const float* b = smoothed + (std::size_t) row * (std::size_t) timbreDim;
        const bool zeroFrame = frameIndex < 0 && ! (transportRunning && lead > 6);
        const auto fillColumns = [&] {
            for (int j = lead; j < timbreDim; ++j)
                frame[j] = zeroFrame ? 0.0f : b[j] + (a[j] - b[j]) * d.blend;
        };
        for (int j = 0; j < lead; ++j)
            frame[j] = zeroFrame ? 0.0f : a[j];
        const bool columnsWait = lead > 6;
        if (! columnsWait)
            fillColumns();

        if (frameIndex < 0 && transportRunning && lead > 6)
        {
            // Before the part while the transport runs (the run-ahead after a relocation, a count-in):
            // the first frame's timbre, and the renderer told it is deep inside a silence, so nothing
            // sounds before the part and nothing of a made-up timbre rings into its start.
            frame[0] = 0.0f;
            frame[5] = 1000000.0f;
            frame[6] = 1.0f;
        }
        else if (frameIndex < 0)
        {
            if (! transportRunning && ! in.keepVoicing && lead > 6)
            {
                // Stopped: a silence that began at the stop, so the voice rings out and then rests.
                // KeepVoicing keeps the voice sounding while stopped: the frame stays as it is.
                frame[5] = 1000000.0f;
                frame[6] = (float) ((double) stoppedFrames * framePeriod);
            }
        }
        if (frameIndex < 0 && ! transportRunning && ! in.keepVoicing)
            stoppedFrames = std::min (stoppedFrames + 1, stoppedFramesLimit);
        else
            stoppedFrames = 0;

        if (lead > 0 && frameIndex >= frameCount)
        {
            // Past the end of the part: the renderer is told so, and for how long.
            const int q = wholePosition / hop;
            frame[0] = 0.0f;
            if (timbreDim > 5)
                frame[5] = 1000000.0f;
            if (timbreDim > 6)
                frame[6] = (float) ((double) (q - frameCount) * framePeriod);
        }

        // A call after a frame that silences it renders zeros; when this frame silences the next call
        // too, the call changes nothing that counts but the state, which the rest puts back at its end.
        // The rest begins only once the calls in it have rendered silence for longer than the core
        // holds frames in flight, so the state it keeps (and goes back to) carries nothing sung.
        const bool silences = lead > 6 && core.silencesNextFrame (frame);
        silentCalls = lastFrameSilences ? std::min (silentCalls + 1, 1 << 20) : 0;
        const int settle = std::clamp (renderLatency, 0, 1 << 16) / hop + restSettleFrames;
        float pitch = 0.0f;
        const bool restFrame = restsAllowed && silences && silentCalls > settle;
        if (restFrame && ! resting)
            resting = core.renderEngineState (in.renderingEngine, false) == 0
                   && (pitchRunsThrough || core.pitchGeneratorState (in.pitchGenerator, false) == 0);
        else if (resting && ! restFrame)
        {
            (void) core.renderEngineState (in.renderingEngine, true);
            if (! pitchRunsThrough)
                (void) core.pitchGeneratorState (in.pitchGenerator, true);
            resting = false;
        }
        lastFrameSilences = silences;

        const bool skipped = resting && restShortcut;
        if (skipped)
            ++framesSkipped;
        if (! skipped || pitchRunsThrough)
        {
            const int pitchRow = std::min (row, pitchRows - 1);
            std::copy_n (in.pitchFrames + (std::size_t) pitchRow * (std::size_t) pitchDim, pitchDim, pitchFrame);
            Core::PitchFrameInput pitchIn;
            pitchIn.frame = pitchFrame;
            pitchIn.control = d.control;
            pitchIn.noiseAmount = d.noiseAmount;
            pitchIn.singer = pitchSinger;
            pitchIn.vibratoDepth = p.vibratoManual;
            Core::PitchFrameOutput step {};
            (void) core.pitchGeneratorStep (in.pitchGenerator, pitchIn, step);

            float overridePitch = 0.0f, overrideVibrato = 0.0f;
            if (source.getPitchOverride (row, overridePitch, overrideVibrato))
            {
                step.pitchCents = overridePitch;
                step.autoVibratoCents = overrideVibrato;
            }
            pitch = finalPitch (step, shift, p.kero, d.autoVibratoScale, offsetCents);
        }
        if (! skipped)
        {
            if (columnsWait)
                fillColumns();
            std::fill (render, render + renderBufferSize, 0.0f);
            Core::RenderFrameInput renderIn;
            renderIn.frame = frame;
            renderIn.pitchCents = pitch;
            renderIn.control = d.control;
            renderIn.singer = timbreSinger;
            renderIn.formantShift = d.formantShift;
            renderIn.airAmount = d.airAmount;
            (void) core.renderFrame (in.renderingEngine, renderIn, render);
        }

        const int base = end + k * hop;
        const bool airSettled = airGainSmoother.isSettledAt (d.airGain);
        const float settledAir = airSettled ? (float) airGainSmoother.process (d.airGain) : 0.0f;
        if (skipped && airSettled && outputEnvelope.isHeldBy (0.0f))
        {
            // Zeros through a settled gain into a follower that holds on silence: +0.0 out, and
            // nothing moves.
            const int inside = std::clamp (numSamples - base, 0, hop);
            const int over = std::min (hop - inside, leftoverCapacity - leftoverCount);
            std::fill (dest + base, dest + base + inside, 0.0f);
            std::fill (leftover.begin() + leftoverCount, leftover.begin() + leftoverCount + over, 0.0f);
            leftoverCount += over;
            voicingLevel = outputEnvelope.value;
            continue;
        }
        if (skipped)
            std::fill (render, render + renderBufferSize, 0.0f);
        for (int i = 0; i < hop; ++i)
        {
            const float breath = render[breathOffset + i] * (airSettled ? settledAir : (float) airGainSmoother.process (d.airGain));
            const float voiced = render[i] + breath;
            const float sample = voiced * gate;
            const int index = base + i;
            if (index < numSamples)
                dest[index] = mended (sample);
            else if (leftoverCount < leftoverCapacity)
                leftover[(size_t) leftoverCount++] = sample;
            outputEnvelope.process (voiced);
        }
        voicingLevel = outputEnvelope.value;
    }
}

} // namespace Zel
