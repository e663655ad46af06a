/*
 * Carries resource requests to the hand-over, runs the message-thread timer that completes them,
 * and prepares the state the audio block uses. A request wakes the timer; its ticks run the
 * flagged update, poll the frontend and choose between a short and a long period. After an
 * adoption, the latency and style methods read the audio thread's resource. The latency also
 * depends on the tap count, bypass state and host rate left by prepareAudio, so preparation has to
 * come first.
 */
#include "engine/SynthRTEngine.h"
#include "engine/ResamplerPrototype.h"
#include <cmath>

namespace Zel
{

void SynthRTEngine::ISynthRTFrontend::storeInSequenceSlot (const lrva::Sequence& sequence,
                                                           const std::vector<TvkNote>& notes)
{
    // The record is copied before the lock is taken, which keeps that work out of the locked
    // section; record, notes and flag then change together.
    auto record = sequence;
    record.kind = SynthRT::SequenceKind::frontendSlot;
    const std::lock_guard<std::mutex> guard (sequenceSlot->lock);
    sequenceSlot->sequence = std::move (record);
    sequenceSlot->notes = notes;
    sequenceSlot->pending = true;
}

lrva::Sequence SynthRTEngine::ISynthRTFrontend::getSequenceSlotRecord() const
{
    const std::lock_guard<std::mutex> guard (sequenceSlot->lock);
    return sequenceSlot->sequence;
}

std::vector<TvkNote> SynthRTEngine::ISynthRTFrontend::takeSequenceSlotNotes()
{
    const std::lock_guard<std::mutex> guard (sequenceSlot->lock);
    sequenceSlot->pending = false;
    // Returns a copy and leaves the notes in place, so a repeated request with the same slot
    // record sings them again.
    return sequenceSlot->notes;
}

bool SynthRTEngine::ISynthRTFrontend::isSequenceSlotPending() const
{
    const std::lock_guard<std::mutex> guard (sequenceSlot->lock);
    return sequenceSlot->pending;
}

//==============================================================================
SynthRTEngine::SynthRTEngine (ISynthRTFrontend& f, const SynthRT::Resource::ICoreModelCalls& core)
    : voiceEffectChain (std::make_unique<VoiceEffectChain>()),
      frontend (f),
      handOver (engineLock, *this, [this] { triggerAsyncUpdate(); }, core)
{
    voiceEffectChain->prepare (44100.0);
    resampler.setSupplier (&frameSupplier);
    audioPath.resolveParameters();
    // Comes last, so the first tick finds the chain, supplier and parameters set up.
    setTimerPeriod (busyPeriodMs);
}

SynthRTEngine::~SynthRTEngine()
{
    // No update runs from here on, and no wake starts the timer again; the hand-over then stops
    // a running build job (it gets one second to notice) and shuts the pool down.
    {
        const std::lock_guard<std::mutex> guard (periodLock);
        // Set under periodLock, which setTimerPeriod also takes: a late wakeTimer either finishes
        // before this or sees the flag and does nothing.
        timerStopped = true;
        timerPeriodMs = 0;
        stopTimer();
    }
    asyncUpdatePending.store (false);
}

void SynthRTEngine::setTimerPeriod (int periodMs)
{
    const std::lock_guard<std::mutex> guard (periodLock);
    // An unchanged period returns early, because startTimer would restart the countdown and
    // frequent wakes could keep pushing the tick back.
    if (timerStopped || timerPeriodMs == periodMs)
        return;
    timerPeriodMs = periodMs;
    startTimer (periodMs);
}

int SynthRTEngine::getTimerPeriodMs() const
{
    const std::lock_guard<std::mutex> guard (periodLock);
    return timerPeriodMs;
}

void SynthRTEngine::wakeTimer()
{
    // Counted before the period is touched. A tick about to slow down either sees the new count
    // and stays short, or has already slowed, and the next line brings it back.
    wakes.fetch_add (1, std::memory_order_acq_rel);
    setTimerPeriod (busyPeriodMs);
}

void SynthRTEngine::timerCallback()
{
    // Read before any work is looked at, so a wake arriving during this tick shows up as a
    // difference at the end.
    const auto wakesBefore = wakes.load (std::memory_order_acquire);

    // The audio thread sets the flag only when it adopted or let go of something.
    auto busy = asyncUpdatePending.load (std::memory_order_acquire);
    // Runs after the flag was read into busy, since this call clears it.
    handleUpdateNowIfNeeded();
    // The poll stands on the left of the || so that it runs even when busy is already true.
    busy = frontend.pollWithEngineTimer() || busy;
    // A running build publishes soon; what it publishes the audio thread adopts within a block.
    busy = busy || handOver.getBuilder().getNumJobs() > 0;

    if (busy)
    {
        idleTicks = 0;
        setTimerPeriod (busyPeriodMs);
        return;
    }
    // With 25 ticks of 20 ms, the timer slows after about half a second of quiet; one busy tick
    // starts the count again.
    if (++idleTicks < idleTicksBeforeSlowing)
        return;

    // Not if a wake came since this tick began: its work would wait a long period.
    const std::lock_guard<std::mutex> guard (periodLock);
    if (timerStopped || timerPeriodMs == idlePeriodMs || wakes.load (std::memory_order_acquire) != wakesBefore)
        return;
    timerPeriodMs = idlePeriodMs;
    // Calls startTimer directly: setTimerPeriod would lock periodLock a second time, and that
    // mutex is not recursive.
    startTimer (idlePeriodMs);
}

void SynthRTEngine::handleUpdateNowIfNeeded()
{
    // The flag is cleared before the update runs, so a trigger that arrives meanwhile stays set
    // for the next tick.
    if (asyncUpdatePending.exchange (false, std::memory_order_acq_rel))
        handleAsyncUpdate();
}

void SynthRTEngine::handleAsyncUpdate()
{
    // Every block triggers the update; the hand-over tells the frontend only of a newly taken-over resource.
    handOver.handleAsyncUpdate();
}

void SynthRTEngine::requestRenderResource (std::shared_ptr<const RenderResource> current, const VoicebankSelection& selection,
                                           const lrva::Sequence& sequence, const std::vector<TvkNote>& notes)
{
    handOver.requestRenderResource (std::move (current), selection, sequence, notes);
    // Wakes only after the request is in, so a tick that already counts this wake can also find
    // its job.
    wakeTimer();
}

void SynthRTEngine::requestReleaseRenderResource()
{
    handOver.requestReleaseRenderResource();
    wakeTimer();
}

bool SynthRTEngine::messageThreadResourceHasData() const
{
    // The lock is recursive, so a caller that already holds it may call this.
    const std::lock_guard<std::recursive_timed_mutex> guard (engineLock);
    const auto resource = handOver.getMessageThreadResource();
    return resource != nullptr && ! resource->isPlaceholder && SynthRT::Resource::isComplete (resource->modelData.get())
        && resource->preComputeData != nullptr && ! resource->preComputeData->timbreFrames.empty();
}

//==============================================================================
int SynthRTEngine::workLengthFor (int maximumExpectedSamplesPerBlock) noexcept
{
    // Widened to 64 bits before multiplying, so a huge block size cannot overflow. A block of 512
    // gives 4096, 513 gives 4104, zero gives the 4096 floor, and the result is capped at 16777216.
    const auto eight = (std::int64_t) maximumExpectedSamplesPerBlock * 8;
    return eight >= 4097 ? (int) std::min<std::int64_t> (eight, 1 << 24) : 4096;
}

void SynthRTEngine::prepareAudio (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto rate32 = (float) sampleRate;
    const auto wholeRate = (int) sampleRate;

    isPlaying = false;
    hostSampleRate = rate32;
    audioPath.resolveParameters();

    voiceEffectChain->prepare (rate32);
    voiceEffectChain->setControlValues (0.5f, 0.7f);

    outputGainSmoother.prepareForOutput (rate32);
    presenceMixSmoother.prepareForOutput (rate32);
    outputMeter.prepare (rate32);

    const int workLength = workLengthFor (maximumExpectedSamplesPerBlock);

    // Compares the rate truncated to a whole number. When bypassed, no prototype is designed and
    // the resampler keeps its earlier preparation.
    const bool bypass = wholeRate == synthesisSampleRate;
    resampler.setBypassed (bypass);
    if (! bypass)
        resampler.prepare (synthesisSampleRate, wholeRate, designResamplerPrototype (rate32), resamplerPhases, workLength);
    resampler.setSupplier (&frameSupplier);

    // Old contents are neither kept nor cleared, and an allocation that is already large enough is
    // reused.
    workBuffer.setSize (1, workLength, false, false, true);
    audioPath.prepare (sampleRate);

    // Controllers go back to their middle positions: 64 of 0 to 127, and 8192 for an unbent 14-bit
    // pitch wheel.
    modulationControllerValue.store (64);
    pitchBendValue.store (8192);
    powerControllerValue.store (64);
    outputControllerValue.store (64);
}

//==============================================================================
int SynthRTEngine::computeLatencySamples (float coreSeconds, bool resamplerBypassed, int resamplerTaps, float hostRate) noexcept
{
    // With 357 taps this is (178 + 3) / 256000, about 0.000707 s. Added to a core latency of 0.01
    // s at 44100 Hz, the total is 472.18 and the result 472 samples.
    const float resamplerSeconds = resamplerBypassed ? 0.0f
                                                     : (float) ((resamplerTaps / 2) + 3) / (float) resamplerIntermediateRate;
    const float total = coreSeconds + resamplerSeconds;
    return (int) std::lround (total * hostRate);
}

bool SynthRTEngine::adoptNewRenderResource() noexcept
{
    return handOver.adoptNewRenderResource();
}

void SynthRTEngine::updateLatencyFromAudioResource() noexcept
{
    const auto& resource = getAudioThreadResource();
    if (resource == nullptr || resource->isPlaceholder || ! SynthRT::Resource::isComplete (resource->modelData.get()))
        return;

    const auto& data = *resource->modelData;
    const int rate = data.timbreInfo.sampleRate;
    const int coreLatency = data.core != nullptr ? data.core->renderEngineLatency (data.renderingEngine) : -1;
    // The rate is checked before it is used as a divisor below; a missing core counts as -1 and
    // ends here too.
    if (rate <= 0 || coreLatency < 0)
        return; // a core that cannot say leaves the previous figure

    engineLatencySeconds = (float) coreLatency / (float) rate;
    const bool bypassed = resampler.isBypassed();
    const int taps = resampler.getTapCount();
    latencySamples = computeLatencySamples (engineLatencySeconds, bypassed, taps, hostSampleRate);
    // The same resampler term as in computeLatencySamples, kept here in seconds; the two must
    // change together.
    totalLatencySeconds = engineLatencySeconds
                        + (bypassed ? 0.0f : (float) ((taps / 2) + 3) / (float) resamplerIntermediateRate);

    frontend.setLatencySamples (latencySamples);
    // The frontend gets the full delay in host samples above, but only the core's share in seconds
    // here.
    frontend.notifyLatencyUpdated (engineLatencySeconds);
}

//==============================================================================
const SynthRTEngine::SingerStyleEntry* SynthRTEngine::findSingerStyle (const SingerStyleEntry* table, int count,
                                                                      int styleId) noexcept
{
    // Holds the best lower id so far, so the table need not be sorted. For ids 30, 10, 20 and
    // styleId 25, 30 is passed over, 10 is taken, then 20 replaces it and is returned.
    const SingerStyleEntry* below = nullptr;
    for (int i = 0; i < count; ++i)
    {
        const auto& entry = table[i];
        if (entry.styleIndex == styleId)
            return &entry;
        if (entry.styleIndex < styleId && (below == nullptr || entry.styleIndex > below->styleIndex))
            below = &entry;
    }
    return below;
}

void SynthRTEngine::selectSingerStyle (float styleParameter) noexcept
{
    // Must precede the placeholder test, which is also true for a null resource and would then
    // reset the groups.
    if (! hasAudioResource())
        return;

    if (audioResourceIsPlaceholder())
    {
        timbreGroup.store (0);
        pitchGroup.store (0);
        currentStyleId.store (-1);
        return;
    }

    int count = 0;
    const auto* table = getAudioResourceStyles (count);
    // The cast drops the fraction, so 2.9 looks up style 2. When nothing matches, the previous
    // groups and style id stay.
    if (const auto* entry = findSingerStyle (table, count, (int) styleParameter))
    {
        timbreGroup.store (entry->timbreGroup);
        pitchGroup.store (entry->pitchGroup);
        currentStyleId.store (entry->styleIndex);
    }
}

} // namespace Zel
