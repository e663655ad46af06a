#pragma once
#include "voicebank/VoiceBankInfo.h"

#include <juce_core/juce_core.h>

#include <map>

namespace Zel::VoiceBank
{
/** The catalogue one scan publishes. voiceBankByGuid points into voiceBanks, so the results
    are never copied; a guid that occurs twice maps to the later record in display order. */
struct ScanResults
{
    ScanResults() = default;

    juce::Array<VoiceBankInfo> voiceBanks;
    std::map<juce::String, VoiceBankInfo*> voiceBankByGuid;

    /** Rebuilds voiceBankByGuid from voiceBanks in their present order. */
    void rebuildIndex()
    {
        voiceBankByGuid.clear();
        for (auto& info : voiceBanks)
            voiceBankByGuid[info.guid] = &info;
    }

    JUCE_DECLARE_NON_COPYABLE (ScanResults)
};
} // namespace Zel::VoiceBank
