#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace Zel
{
class SynthRTEngine;
namespace VoiceBank { class LoadingService; }
} // namespace Zel

namespace Zel::lrva
{
class MidiControlMap;
struct MidiBufferCommandQueue;

/** What the engine frontend sees of the plug-in instance that owns it. The processor implements
    it, so the engine needs nothing of the plug-in's headers. */
class IEngineFrontendHost
{
public:
    virtual ~IEngineFrontendHost() = default;

    virtual juce::AudioProcessorValueTreeState& getParameters() noexcept = 0;
    virtual juce::AudioProcessorValueTreeState& getPrivateParameters() noexcept = 0;
    virtual MidiControlMap& getMidiControlMap() noexcept = 0;
    virtual MidiBufferCommandQueue& getMidiCommandQueue() noexcept = 0;
    virtual SynthRTEngine& getEngine() noexcept = 0;
    virtual std::shared_ptr<VoiceBank::LoadingService> getLoadingService() const = 0;
    virtual juce::Value& getSelectedVoicebankGuid() noexcept = 0;
    virtual juce::Value& getSelectedSingerStyleGuid() noexcept = 0;

    /** Expires once the instance starts going; safe to copy on any thread. */
    virtual std::weak_ptr<const int> getLifetimeToken() const noexcept = 0;
    /** Message thread: shows the render state in the footer. */
    virtual void updateFooterFromEngine (bool generating, bool ready) = 0;

    /** True while the availability gate lets the engine sing. */
    virtual bool allowsSynthesis() const noexcept = 0;
    /** The latency the host was last told, and telling it another. */
    virtual int getReportedLatencySamples() const noexcept = 0;
    virtual void reportLatencySamples (int samples) = 0;
    /** Holds or releases the host's audio block. */
    virtual void suspendAudioProcessing (bool shouldSuspend) = 0;
    /** The voice the message thread's resource sings, each time that resource changes. */
    virtual void engineVoiceChanged (const juce::String& voicebankIdentifier) = 0;
};

} // namespace Zel::lrva
