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
    // A relative path would depend on the host's working folder; it counts as unset.
    if (const char* overridden = std::getenv (settingsFolderVariable); overridden != nullptr && *overridden != 0)
    {
        const auto path = juce::String (juce::CharPointer_UTF8 (overridden));
        if (juce::File::isAbsolutePath (path))
            return juce::File (path);
    }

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
