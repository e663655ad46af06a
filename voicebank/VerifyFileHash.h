#pragma once
#include <juce_core/juce_core.h>

#include <functional>

#include "voicebank/CheckedModelFiles.h"

namespace Zel::VoiceBank
{
/** MD5 of a regular file's whole content as 32 lower-case hexadecimal digits;
    empty for anything that is not a readable regular file (folders, pipes and devices included). */
juce::String md5OfRegularFile (const juce::File& file, const std::function<bool()>& shouldStop = {});

/** Whether the file at `path` is a regular file whose MD5 text equals `expectedHash` exactly
    (case-sensitive: an upper-case hash never matches). */
bool verifyFileHash (const juce::String& path, const juce::String& expectedHash);
bool verifyFileHash (const juce::File& file, const juce::String& expectedHash,
                     const std::function<bool()>& shouldStop = {});

/** Reads a regular file once, whole, and gives back its bytes when their MD5 text equals
    `expectedHash` (as verifyFileHash compares it); null for anything else, a stopped read
    included. The bytes returned are the ones checked. */
CheckedContent readCheckedFile (const juce::File& file, const juce::String& expectedHash,
                                const std::function<bool()>& shouldStop = {});
} // namespace Zel::VoiceBank
