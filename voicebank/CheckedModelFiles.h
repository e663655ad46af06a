#pragma once
#include <juce_core/juce_core.h>

#include <memory>

namespace Zel::VoiceBank
{
/** The bytes of a model file that passed its definition's hash check: what the engine loads, so
    the file is not read again between the check and the load. */
using CheckedContent = std::shared_ptr<const juce::MemoryBlock>;

/** One value per model file a definition names, in the definition's order. */
template <typename Value>
struct PerModelFile
{
    Value timbre {}, pitch {}, timing {}, vocoder {};
};

/** The "hash" texts of a definition's model entries (empty for an entry that is not there). */
using ModelHashes = PerModelFile<juce::String>;

/** The checked contents of a loaded definition's model files (null for a file not read). */
using ModelContents = PerModelFile<CheckedContent>;
} // namespace Zel::VoiceBank
