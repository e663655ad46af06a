#pragma once
#include "tools/modelwriter/TimbreModelWriter.h"
#include "tools/voicebankwriter/VoiceBankFolderWriter.h"

#include <juce_core/juce_core.h>

namespace Zel::VoiceBank::Writer
{
/**
    A voicebank whose voice renders with the core's engine of a given kind: the demo voice for
    kind 0; for kinds 1 and 2 a timbre model of that engine type from the writer (random weights,
    its phoneme table holding "k" and "a"), a network pitch model, a timing model and the
    voicebank's own vocoder, signed with the demo's key like the demo.
*/
struct KindVoiceBank
{
    static juce::String guid (int engineType);
    /** The style selected first. */
    static juce::String styleGuid (int engineType);

    /** A timbre model of the engine type whose every network fits the frames the render path hands
        it, so that the core's rendering engine renders from it (random weights). Kinds 1 and 2. */
    static Tvk::Writer::TimbreModelSpec vocoderTimbreSpec (int engineType);

    /** Writes the voicebank below root (made when missing), listed in "order.txt" and named in
        "default.txt"; returns its definition file. Throws std::runtime_error when it can't be written. */
    static juce::File write (int engineType, const juce::File& root);
};
} // namespace Zel::VoiceBank::Writer
