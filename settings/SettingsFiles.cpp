/*
 * Locates the per-user settings files, replaces them through a temporary sibling and a rename, and
 * provides the lock that keeps writers apart. The replace functions take no lock themselves: a
 * caller that reads, changes and writes back has to hold a SettingsFileLock over the whole
 * sequence, or it may lose another writer's change. Failures come back as false or as an unlocked
 * lock object, and no function here logs them.
 */
#include "settings/SettingsFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Zel::lrva
{
namespace
{
// Writers of other instances hold the lock for a few milliseconds; give up well before a
// user would notice the message thread waiting.
constexpr int lockTimeoutMs = 2000;

// Makes the folder as a side effect, unlike getSettingsFolder, which only works out the path.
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
        // The stream has a block of its own so that the file is closed before it is moved over the
        // target.
        juce::FileOutputStream out (temporary.getFile(), 8192);
        if (! out.openedOk())
            return false;

        written = writer (out);
        // Up to 8192 bytes may still sit in the buffer, and an error in writing them shows in the
        // status only after this flush.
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

bool replaceFilePrivately (const juce::File& file, const juce::MemoryBlock& bytes)
{
    auto& random = juce::Random::getSystemRandom();

    // Another round is taken only when the random name already exists; any other failure to open
    // ends the call.
    for (int attempt = 0; attempt < 8; ++attempt)
    {
        // For "editor.dat" this gives a name such as "editor_temp1a2b3c.dat". It has to be in the
        // same folder, because rename cannot cross file systems.
        const auto temp = file.getSiblingFile (file.getFileNameWithoutExtension() + "_temp"
                                               + juce::String::toHexString (random.nextInt())
                                               + file.getFileExtension());
        const auto tempPath = temp.getFullPathName();
        // O_EXCL refuses a name that exists, links included, so no other file is opened by
        // mistake. The mode applies from creation on, leaving no moment with wider access.
        const int descriptor = ::open (tempPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);

        if (descriptor < 0)
        {
            if (errno == EEXIST)
                continue;

            return false;
        }

        auto* data = static_cast<const char*> (bytes.getData());
        size_t remaining = bytes.getSize();
        bool ok = true;

        while (ok && remaining > 0)
        {
            const auto written = ::write (descriptor, data, remaining);

            // Interrupted before any byte was written: the same range is tried again.
            if (written < 0 && errno == EINTR)
                continue;

            // A result of 0 counts as failure, since the loop would otherwise never end.
            ok = written > 0;

            if (ok)
            {
                // write may take only part: if 60 of 100 bytes went out, the next round starts at
                // byte 60 with 40 remaining.
                data += written;
                remaining -= (size_t) written;
            }
        }

        // Flushed before the rename, so that after a crash the target's name does not stand for
        // content that never reached the disk.
        ok = ok && ::fsync (descriptor) == 0;
        // close is the left operand so that it runs even after a failure and the descriptor is not
        // leaked.
        ok = (::close (descriptor) == 0) && ok;
        ok = ok && std::rename (tempPath.toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;

        if (! ok)
            ::unlink (tempPath.toRawUTF8());

        return ok;
    }

    return false;
}

SettingsFileLock::SettingsFileLock (const juce::File& file) : SettingsFileLock (file, lockTimeoutMs) {}

SettingsFileLock::SettingsFileLock (const juce::File& file, int timeoutMs)
{
    // The lock sits on a separate file because each replacement puts a new file behind the
    // settings file's name; a lock on that file itself would stay with the old one.
    const auto lockPath = file.getFullPathName() + ".lock";
    descriptor = ::open (lockPath.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

    if (descriptor < 0)
        return;

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    for (;;)
    {
        // flock belongs to the open file description, so two lock objects in one process exclude
        // each other just as two processes do.
        if (::flock (descriptor, LOCK_EX | LOCK_NB) == 0)
        {
            locked = true;
            return;
        }

        if (errno != EWOULDBLOCK && errno != EINTR)
            return;

        // Tested after the attempt, so a timeout of 0 still gets one try.
        if (juce::Time::getMillisecondCounter() >= deadline)
            return;

        juce::Thread::sleep (1);
    }
}

// The lock file is left in place: if it were deleted, a waiter holding the old one open and a
// newcomer creating a new one could both hold a lock.
SettingsFileLock::~SettingsFileLock()
{
    if (descriptor >= 0)
    {
        if (locked)
            ::flock (descriptor, LOCK_UN);

        ::close (descriptor);
    }
}
} // namespace Zel::lrva
