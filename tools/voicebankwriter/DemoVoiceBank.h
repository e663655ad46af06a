#pragma once
#include "tools/voicebankwriter/VoiceBankFolderWriter.h"

#include <juce_core/juce_core.h>

namespace Zel::VoiceBank::Writer
{
/** The demo voicebank (docs/demo-voicebank.md): its key pair, its description and its folder. */
struct DemoVoiceBank
{
    static constexpr const char* guid = "5d0c7a3e-2b9f-4c61-8e4a-1f7b3d9c2a01";
    static constexpr const char* singingStyleGuid = "5d0c7a3e-2b9f-4c61-8e4a-1f7b3d9c2a11";
    static constexpr const char* straightStyleGuid = "5d0c7a3e-2b9f-4c61-8e4a-1f7b3d9c2a12";

    static VdefKeyPair keyPair();

    /** The voicebank with its three designed model files in place. */
    static VoiceBankSpec spec();

    /** Writes the voicebank below root (made when missing), with "order.txt" listing it and
        "default.txt" naming its singing style; returns the definition file. Throws
        std::runtime_error when the folder can't be written. */
    static juce::File write (const juce::File& root);
};
} // namespace Zel::VoiceBank::Writer
