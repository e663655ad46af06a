#include "engine/SynthRTEngine.h"
#include "engine/ResamplerPrototype.h"
#include <cmath>

namespace Zel
{

namespace
{
constexpr std::uint64_t offeredBit = 1ull << 63;
constexpr std::uint64_t placeholderBit = 1ull << 62;
constexpr std::uint64_t completeBit = 1ull << 61;
constexpr std::uint64_t fieldMask = (1ull << 30) - 1;
} // namespace

SynthRTEngine::SynthRTEngine (ISynthRTFrontend& f)
    : voiceEffectChain (std::make_unique<VoiceEffectChain>()),
      frontend (f)
{
    voiceEffectChain->prepare (44100.0);
    resampler.setSupplier (&frameSupplier);
    startTimer (20);
}

SynthRTEngine::~SynthRTEngine()
{
    stopTimer();
    // A running build job gets one second to notice the stop request.
    buildPool.removeAllJobs (true, 1000);
}

void SynthRTEngine::timerCallback()
{
    handleUpdateNowIfNeeded();
}

void SynthRTEngine::handleUpdateNowIfNeeded()
{
    if (asyncUpdatePending.exchange (false, std::memory_order_acq_rel))
        handleAsyncUpdate();
}

void SynthRTEngine::handleAsyncUpdate()
{
    const std::lock_guard<std::recursive_timed_mutex> guard (engineLock);

    // Every block triggers the update; only a newly adopted resource is news for the message thread.
    const auto packed = pendingResource.exchange (0, std::memory_order_acq_rel);
    if (packed == 0)
        return;

    messageThreadResourceInfo = unpack (packed);
    messageThreadResourceSet = true;
    frontend.notifyRenderResourceForMessageThreadIsChanged();
}

//==============================================================================
int SynthRTEngine::workLengthFor (int maximumExpectedSamplesPerBlock) noexcept
{
    const auto eight = (std::int64_t) maximumExpectedSamplesPerBlock * 8;
    return eight >= 4097 ? (int) std::min<std::int64_t> (eight, 1 << 24) : 4096;
}

void SynthRTEngine::prepareAudio (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto rate32 = (float) sampleRate;
    const auto wholeRate = (int) sampleRate;

    isPlaying = false;
    hostSampleRate = rate32;

    voiceEffectChain->prepare (rate32);
    voiceEffectChain->setControlValues (0.5f, 0.7f);

    outputGainSmoother.prepareForOutput (rate32);
    presenceMixSmoother.prepareForOutput (rate32);
    outputMeter.prepare (rate32);

    const int workLength = workLengthFor (maximumExpectedSamplesPerBlock);

    const bool bypass = wholeRate == synthesisSampleRate;
    resampler.setBypassed (bypass);
    if (! bypass)
        resampler.prepare (synthesisSampleRate, wholeRate, designResamplerPrototype (rate32), resamplerPhases, workLength);
    resampler.setSupplier (&frameSupplier);

    workBuffer.setSize (1, workLength, false, false, true);

    modulationControllerValue.store (64);
    pitchBendValue.store (8192);
    powerControllerValue.store (64);
    outputControllerValue.store (64);
}

//==============================================================================
std::uint64_t SynthRTEngine::pack (const RenderResourceInfo& info) noexcept
{
    std::uint64_t packed = offeredBit;
    if (info.placeholder) packed |= placeholderBit;
    if (info.complete) packed |= completeBit;
    packed |= (std::uint64_t) juce::jlimit (0, (int) fieldMask, info.coreLatencySamples);
    packed |= (std::uint64_t) juce::jlimit (0, (int) fieldMask, info.timbreModelSampleRate) << 30;
    return packed;
}

SynthRTEngine::RenderResourceInfo SynthRTEngine::unpack (std::uint64_t packed) noexcept
{
    RenderResourceInfo info;
    info.placeholder = (packed & placeholderBit) != 0;
    info.complete = (packed & completeBit) != 0;
    info.coreLatencySamples = (int) (packed & fieldMask);
    info.timbreModelSampleRate = (int) ((packed >> 30) & fieldMask);
    return info;
}

void SynthRTEngine::offerRenderResource (const RenderResourceInfo& info) noexcept
{
    offeredResource.store (pack (info), std::memory_order_release);
}

int SynthRTEngine::computeLatencySamples (float coreSeconds, bool resamplerBypassed, int resamplerTaps, float hostRate) noexcept
{
    const float resamplerSeconds = resamplerBypassed ? 0.0f
                                                     : (float) ((resamplerTaps / 2) + 3) / (float) resamplerIntermediateRate;
    const float total = coreSeconds + resamplerSeconds;
    return (int) std::lround (total * hostRate);
}

bool SynthRTEngine::adoptNewestRenderResource() noexcept
{
    if (! frontend.isRenderResourceSwapAllowed() || offeredResource.load (std::memory_order_acquire) == 0)
        return false;

    const auto packed = offeredResource.exchange (0, std::memory_order_acq_rel);
    if (packed == 0)
        return false;

    audioResourceInfo = unpack (packed);
    audioResourceAdopted = true;
    frontend.notifyRenderResourceForAudioThreadIsChanged();
    pendingResource.store (packed, std::memory_order_release);
    triggerAsyncUpdate();

    if (audioResourceInfo.placeholder || ! audioResourceInfo.complete || audioResourceInfo.timbreModelSampleRate <= 0)
        return true;

    engineLatencySeconds = (float) audioResourceInfo.coreLatencySamples / (float) audioResourceInfo.timbreModelSampleRate;
    const bool bypassed = resampler.isBypassed();
    const int taps = resampler.getTapCount();
    latencySamples = computeLatencySamples (engineLatencySeconds, bypassed, taps, hostSampleRate);
    totalLatencySeconds = engineLatencySeconds
                        + (bypassed ? 0.0f : (float) ((taps / 2) + 3) / (float) resamplerIntermediateRate);

    frontend.setLatencySamples (latencySamples);
    frontend.notifyLatencyUpdated (engineLatencySeconds);
    return true;
}

//==============================================================================
const SynthRTEngine::SingerStyleEntry* SynthRTEngine::findSingerStyle (const SingerStyleEntry* table, int count,
                                                                      int styleId) noexcept
{
    const SingerStyleEntry* below = nullptr;
    for (int i = 0; i < count; ++i)
    {
        const auto& entry = table[i];
        if (entry.styleId == styleId)
            return &entry;
        if (entry.styleId < styleId && (below == nullptr || entry.styleId > below->styleId))
            below = &entry;
    }
    return below;
}

void SynthRTEngine::selectSingerStyle (float styleParameter) noexcept
{
    if (! audioResourceAdopted)
        return;

    if (audioResourceInfo.placeholder)
    {
        timbreGroup.store (0);
        pitchGroup.store (0);
        currentStyleId.store (-1);
        return;
    }

    int count = 0;
    const auto* table = getAudioResourceStyles (count);
    if (const auto* entry = findSingerStyle (table, count, (int) styleParameter))
    {
        timbreGroup.store (entry->timbreGroup);
        pitchGroup.store (entry->pitchGroup);
        currentStyleId.store (entry->styleId);
    }
}

} // namespace Zel
