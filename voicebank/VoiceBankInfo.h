#pragma once
#include "voicebank/CheckedModelFiles.h"
#include "voicebank/SingerStyleInfo.h"

#include <juce_core/juce_core.h>

#include <map>

namespace Zel::VoiceBank
{
/** One voicebank of the catalogue, as the scan reads it from its definition. */
struct VoiceBankInfo
{
    int scanIndex = -1;
    int orderPosition = -1;
    juce::File definitionFile;
    juce::String name;
    juce::String identifier;
    juce::String guid;
    juce::String version;
    juce::String schemaVersion;
    juce::String tvkApiVersion;
    juce::File timbreModelFile;
    juce::File pitchModelFile;
    juce::File timingModelFile;
    juce::File vocoderModelFile;
    ModelHashes modelHashes; ///< what the model files were checked against
    juce::File imageFile;
    juce::File thumbnailFile;
    juce::File motionFile;
    juce::String text;
    juce::Array<SingerStyleInfo> singerStyles;
    std::map<int, juce::String> styleGuidByIndex;
    bool available = false;
};
} // namespace Zel::VoiceBank
