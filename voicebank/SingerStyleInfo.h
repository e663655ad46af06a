#pragma once
#include <juce_core/juce_core.h>

namespace Zel::VoiceBank
{
/** One singer style of a voicebank: a group inside each of the timbre, pitch and timing models. */
struct SingerStyleInfo
{
    int index = -1;
    juce::String name;
    juce::String guid;
    juce::File imageFile;
    juce::File motionFile;
    int timbreGroup = -1;
    int pitchGroup = -1;
    int timingGroup = -1;
    juce::String voiceBankGuid;
};
} // namespace Zel::VoiceBank
