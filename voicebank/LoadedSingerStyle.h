#pragma once
#include "voicebank/SingerStyleInfo.h"
#include "voicebank/VoiceBankInfo.h"

#include <juce_core/juce_core.h>

namespace Zel::VoiceBank
{
/** A loaded singer style as the loading clients receive it. The unload record has every text
    and file empty, every number 0, no styles and isEmpty set. */
struct LoadedSingerStyle
{
    juce::String voiceBankName;
    juce::String voiceBankIdentifier;
    juce::String voiceBankGuid;
    juce::String singerStyleName;
    juce::String singerStyleGuid;
    int singerStyleIndex = 0;
    juce::File timbreModelFile;
    int timbreGroup = 0;
    juce::File pitchModelFile;
    int pitchGroup = 0;
    juce::File timingModelFile;
    int timingGroup = 0;
    juce::File vocoderModelFile;
    ModelHashes modelHashes;     ///< what each model file is to be checked against when it is loaded
    ModelContents modelContents; ///< the checked bytes of the model files, when they were read already
    juce::File singerStyleImageFile;
    juce::File singerStyleMotionFile;
    juce::Array<SingerStyleInfo> singerStyles;
    bool isEmpty = false;

    /** The record of one style of a voicebank; model files come from the voicebank. */
    static LoadedSingerStyle fromRecords (const VoiceBankInfo& info, const SingerStyleInfo& style)
    {
        LoadedSingerStyle loaded;
        loaded.voiceBankName = info.name;
        loaded.voiceBankIdentifier = info.identifier;
        loaded.voiceBankGuid = info.guid;
        loaded.singerStyleName = style.name;
        loaded.singerStyleGuid = style.guid;
        loaded.singerStyleIndex = style.index;
        loaded.timbreModelFile = info.timbreModelFile;
        loaded.timbreGroup = style.timbreGroup;
        loaded.pitchModelFile = info.pitchModelFile;
        loaded.pitchGroup = style.pitchGroup;
        loaded.timingModelFile = info.timingModelFile;
        loaded.timingGroup = style.timingGroup;
        loaded.vocoderModelFile = info.vocoderModelFile;
        loaded.modelHashes = info.modelHashes;
        loaded.singerStyleImageFile = style.imageFile;
        loaded.singerStyleMotionFile = style.motionFile;
        loaded.singerStyles = info.singerStyles;
        return loaded;
    }

    static LoadedSingerStyle unload()
    {
        LoadedSingerStyle record;
        record.isEmpty = true;
        return record;
    }
};
} // namespace Zel::VoiceBank
