#pragma once
#include <juce_core/juce_core.h>

namespace Zel::VoiceBank
{
/** One singer style of one voicebank, named by their guids (compared as exact text). */
struct SingerStyleKey
{
    juce::String vdefGuid;
    juce::String singerStyleGuid;

    bool operator== (const SingerStyleKey& other) const
    {
        return vdefGuid == other.vdefGuid && singerStyleGuid == other.singerStyleGuid;
    }
};
} // namespace Zel::VoiceBank
