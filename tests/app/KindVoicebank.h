#pragma once
// A voicebank for each rendering-engine kind, signed with the demo's key so the plug-in takes it.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <stdexcept>

#include "tools/voicebankwriter/KindVoiceBank.h"

namespace LiravaTest::KindVoicebank
{
inline juce::String guid (int engineType) { return Zel::VoiceBank::Writer::KindVoiceBank::guid (engineType); }
inline juce::String styleGuid (int engineType) { return Zel::VoiceBank::Writer::KindVoiceBank::styleGuid (engineType); }

/** The kind's voicebank below root; a failure is the test's. */
inline void write (int engineType, const juce::File& root)
{
    try
    {
        Zel::VoiceBank::Writer::KindVoiceBank::write (engineType, root);
    }
    catch (const std::exception& e)
    {
        FAIL() << "kind " << engineType << ": " << e.what();
    }
}
} // namespace LiravaTest::KindVoicebank
