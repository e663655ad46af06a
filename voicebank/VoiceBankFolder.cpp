/*
 * Works out where the voicebanks live and creates that folder on request. An absolute path from
 * the environment wins over the default place.
 */
#include "voicebank/VoiceBankFolder.h"

#include <cstdlib>

namespace Zel::VoiceBank
{
const juce::String vendorFolderName { "Tessaly" };
const juce::String productFolderName { "LiravaBeta" };

juce::File getVoiceBankRootFolder (const juce::String& vendorFolder, const juce::String& productFolder)
{
    // A relative path would depend on the host's working folder; it counts as unset.
    if (const char* overridePath = std::getenv ("LIRAVA_VOICEBANK_ROOT"); overridePath != nullptr && *overridePath != 0)
    {
        const auto path = juce::String::fromUTF8 (overridePath);
        if (juce::File::isAbsolutePath (path))
            return juce::File (path);
    }

    // On macOS JUCE gives /Library here, so Application Support has to be added.
    return juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory)
        .getChildFile ("Application Support")
        .getChildFile (vendorFolder)
        .getChildFile (productFolder)
        .getChildFile ("voicebanks");
}

void ensureFolderExists (const juce::File& folder)
{
    // exists() is also true for a plain file of that name, and then no folder is created.
    if (folder.getFullPathName().isEmpty() || ! folder.exists())
        (void) folder.createDirectory();
}
} // namespace Zel::VoiceBank
