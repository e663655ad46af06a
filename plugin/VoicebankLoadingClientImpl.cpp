#include "plugin/VoicebankLoadingClientImpl.h"
#include "plugin/PluginProcessor.h"

namespace Zel::lrva
{

VoicebankLoadingClientImpl::VoicebankLoadingClientImpl (SynthRTEngine& e, AudioPluginAudioProcessor& p)
    : engine (e), processor (p)
{
}

VoicebankLoadingClientImpl::~VoicebankLoadingClientImpl()
{
    stopTimer();
}

void VoicebankLoadingClientImpl::onSingerStyleLoaded (const VoiceBank::LoadedSingerStyle& style)
{
    const juce::ScopedLock sl (lock);

    if (! processor.isSelectingSingerStyleNow())
    {
        processor.getSelectedVoicebankGuid() = style.voicebankGuid;
        processor.getSelectedSingerStyleGuid() = style.singerStyleGuid;
    }

    processor.getLoadedVoicebankGuid().set (style.voicebankGuid);
    processor.getLoadedSingerStyleGuid().set (style.singerStyleGuid);
    // Applying the style to the engine comes with the engine's render-resource requests.
}

void VoicebankLoadingClientImpl::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Render-resource requests for a new sequence come with the engine's builder.
}

void VoicebankLoadingClientImpl::timerCallback()
{
    stopTimer();
}

} // namespace Zel::lrva
