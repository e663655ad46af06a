#pragma once
#include <juce_core/juce_core.h>

namespace Zel::VoiceBank
{
/** Maker and product folder names every caller passes to getVoiceBankRootFolder(). */
extern const juce::String vendorFolderName;
extern const juce::String productFolderName;

/** The machine-wide voicebank folder: <common application data>/Application Support/<vendor>/<product>/voicebanks.
    The environment variable LIRAVA_VOICEBANK_ROOT, when set and not empty, names the folder instead.
    Nothing is checked or created here. */
juce::File getVoiceBankRootFolder (const juce::String& vendorFolder, const juce::String& productFolder);

/** Creates the root folder when it is missing; a failure is ignored (callers then simply find nothing). */
void ensureFolderExists (const juce::File& folder);
} // namespace Zel::VoiceBank
