#pragma once
#include "voicebank/LoadingService.h"
#include <juce_events/juce_events.h>

class AudioPluginAudioProcessor;
namespace Zel { class SynthRTEngine; }

namespace Zel::lrva
{

/** The processor's client of the voicebank loading service: a loaded singer style and every new
    sequence reach the engine through it. */
class VoicebankLoadingClientImpl : public VoiceBank::LoadingService::LoadingClient,
                                   public juce::ChangeListener,
                                   private juce::Timer
{
public:
    VoicebankLoadingClientImpl (SynthRTEngine& engine, AudioPluginAudioProcessor& processor);
    ~VoicebankLoadingClientImpl() override;

    /** Records the loaded pair; writes the selection back unless the processor itself asked for this load. */
    void onSingerStyleLoaded (const VoiceBank::LoadedSingerStyle& style) override;

    /** A new sequence was stored. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

private:
    void timerCallback() override;

    SynthRTEngine& engine;
    AudioPluginAudioProcessor& processor;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoicebankLoadingClientImpl)
};

} // namespace Zel::lrva
