#pragma once
#include "voicebank/ScanResults.h"
#include "voicebank/VdefFormat.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <memory>

namespace Zel::VoiceBank::VoiceBankScanner
{
/** Line index of each text line of "order.txt" (lines untrimmed; a repeated line keeps its last index).
    Empty when the file is missing or is not a regular file. */
std::map<juce::String, int> readOrderPositions (const juce::File& orderFile);

/** Whether a voicebank "version" text has the same first two parts as "4.0.0". */
bool passesVersionGate (const juce::String& version);

/** Display order: natural name order, then the voicebanks listed in "order.txt" first in list order. */
void sortForDisplay (juce::Array<VoiceBankInfo>& voiceBanks);

struct Callbacks
{
    std::function<bool()> shouldExit;            ///< polled before each file; true abandons the scan
    std::function<void (double)> progress;       ///< accepted so far / definition files found
};

/** Reads every ".vdef" below root/"definition" and builds the catalogue, creating the root when it
    is missing. Files that fail to read, decode, validate, pass the version gate or the model-file
    hashes are skipped. Null when the scan was asked to exit. */
std::unique_ptr<ScanResults> scan (const juce::File& root, const VdefFormat::Keys& keys, const Callbacks& callbacks);
} // namespace Zel::VoiceBank::VoiceBankScanner
