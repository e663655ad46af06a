#include "util/FileSetAside.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Zel::Utility
{
juce::File setAsideName (const juce::File& file, int number)
{
    const auto name = file.getFileName();
    return file.getSiblingFile (number <= 1 ? name + ".unreadable" : name + "(" + juce::String (number) + ").unreadable");
}

juce::File setAsideUnreadable (const juce::File& file, const juce::String& why)
{
    const auto from = file.getFullPathName();

    // rename() would replace a file another process made under the chosen name meanwhile.
    for (int number = 1; number <= 1000; ++number)
    {
        const auto target = setAsideName (file, number);

        const auto to = target.getFullPathName();
        bool moved = ::renameat2 (AT_FDCWD, from.toRawUTF8(), AT_FDCWD, to.toRawUTF8(), RENAME_NOREPLACE) == 0;

        // A file system without the flag: a hard link fails on a taken name too.
        if (! moved && (errno == EINVAL || errno == ENOSYS) && ::link (from.toRawUTF8(), to.toRawUTF8()) == 0)
        {
            moved = true;
            ::unlink (from.toRawUTF8());
        }

        if (moved)
        {
            juce::Logger::writeToLog (from + ": " + why + " It is set aside as " + target.getFullPathName() + ".");
            return target;
        }

        if (errno != EEXIST)
            break;
    }

    juce::Logger::writeToLog (from + ": " + why + " It could not be set aside, and is left as it is.");
    return {};
}
} // namespace Zel::Utility
