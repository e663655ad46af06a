#include "settings/SettingsFiles.h"

namespace Zel::lrva
{
namespace
{
juce::File childCreatingFolder (const juce::String& name)
{
    const auto folder = getSettingsFolder();
    if (! folder.isDirectory())
        (void) folder.createDirectory(); // a failure shows later as a failed read or write
    return folder.getChildFile (name);
}
} // namespace

juce::File getSettingsFolder()
{
    const auto overridden = juce::SystemStats::getEnvironmentVariable ("LIRAVA_SETTINGS_DIR", {});
    if (overridden.isNotEmpty() && juce::File::isAbsolutePath (overridden))
        return juce::File (overridden);

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Tessaly")
        .getChildFile ("LiravaBeta");
}

juce::File getGlobalSettingsFile() { return childCreatingFolder ("global.dat"); }
juce::File getEditorSettingsFile() { return childCreatingFolder ("editor.dat"); }

bool replaceFileContent (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writer)
{
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    bool written = false;
    {
        juce::FileOutputStream out (temporary.getFile(), 8192);
        if (! out.openedOk())
            return false;

        written = writer (out);
        out.flush();
        written = written && out.getStatus().wasOk();
    }

    // The temporary file deletes itself when it is not moved into place.
    return written && temporary.overwriteTargetFileWithTemporary();
}

bool replaceFileContent (const juce::File& target, const juce::MemoryBlock& content)
{
    return replaceFileContent (target, [&content] (juce::OutputStream& out) { return out.write (content.getData(), content.getSize()); });
}

} // namespace Zel::lrva
