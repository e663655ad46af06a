#include "settings/SettingsFiles.h"

#include <cstdlib>

namespace Zel::lrva
{
namespace
{
juce::File childOfSettingsFolder (const char* name)
{
    auto folder = getSettingsFolder();

    // A folder that cannot be made is not reported: the later open or write fails instead.
    if (! folder.isDirectory())
        folder.createDirectory();

    return folder.getChildFile (name);
}
} // namespace

juce::File getSettingsFolder()
{
    if (const char* overridden = std::getenv (settingsFolderVariable); overridden != nullptr && *overridden != 0)
        return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (juce::CharPointer_UTF8 (overridden)));

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (settingsFolderSubPath);
}

juce::File getGlobalSettingsFile()
{
    return childOfSettingsFolder ("global.dat");
}

juce::File getEditorSettingsFile()
{
    return childOfSettingsFolder ("editor.dat");
}
} // namespace Zel::lrva
