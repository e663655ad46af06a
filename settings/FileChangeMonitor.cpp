#include "settings/FileChangeMonitor.h"

#include <sys/stat.h>

namespace Zel::lrva
{
FileChangeMonitor::FileChangeMonitor (int pollingPeriodMs)
    : intervalMs (pollingPeriodMs)
{
    startTimer (intervalMs);
}

FileChangeMonitor::~FileChangeMonitor()
{
    stopTimer();
}

void FileChangeMonitor::readFileStatus (const juce::File& file, juce::int64& modifiedMs, juce::int64& size, juce::int64& fileId)
{
    modifiedMs = 0;
    size = 0;
    fileId = 0;

    // juce::File only reports whole seconds here; two writes within one second must still differ.
    struct stat info {};
    if (file.getFullPathName().isEmpty() || ::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return;

    modifiedMs = (juce::int64) info.st_mtim.tv_sec * 1000 + (juce::int64) info.st_mtim.tv_nsec / 1000000;
    size = (juce::int64) info.st_size;
    // Settings files are replaced by a rename. The file system's clock is coarse (a few ms), so
    // two such writes can leave time and size alike; the new file's inode still differs.
    fileId = (juce::int64) (((juce::uint64) info.st_dev << 40) ^ (juce::uint64) info.st_ino);
}

void FileChangeMonitor::addFile (const juce::File& file)
{
    const juce::ScopedLock sl (lock);

    for (const auto& entry : watchedFiles)
        if (entry.path == file)
            return;

    WatchedFile entry;
    entry.path = file;
    entry.exists = file.exists();

    if (entry.exists)
        readFileStatus (file, entry.lastModifiedMs, entry.size, entry.fileId);

    watchedFiles.add (entry);
}

void FileChangeMonitor::removeFile (const juce::File& file)
{
    const juce::ScopedLock sl (lock);

    for (int i = watchedFiles.size(); --i >= 0;)
    {
        if (watchedFiles.getReference (i).path == file)
        {
            watchedFiles.remove (i);
            return;
        }
    }
}

juce::Array<FileChangeMonitor::WatchedFile> FileChangeMonitor::getWatchedFiles() const
{
    const juce::ScopedLock sl (lock);
    return watchedFiles;
}

void FileChangeMonitor::timerCallback()
{
    const juce::ScopedLock sl (lock);

    for (auto& entry : watchedFiles)
    {
        const bool existsNow = entry.path != juce::File() && entry.path.exists();
        juce::int64 timeNow = 0, sizeNow = 0, idNow = 0;

        if (existsNow)
            readFileStatus (entry.path, timeNow, sizeNow, idNow);

        if (! entry.exists && ! existsNow)
            continue;

        if (entry.exists && existsNow && timeNow == entry.lastModifiedMs && sizeNow == entry.size && idNow == entry.fileId)
            continue;

        const bool existedBefore = entry.exists;
        const auto oldTime = entry.lastModifiedMs;
        const auto oldSize = entry.size;
        const auto oldId = entry.fileId;

        entry.exists = existsNow;
        entry.lastModifiedMs = timeNow;
        entry.size = sizeNow;
        entry.fileId = idNow;

        if (existedBefore && existsNow)
        {
            if (timeNow != oldTime)
            {
                fileChanged (entry, ChangeKind::modified);
                modificationTimeChanged (entry, oldTime, timeNow);
            }
            else if (idNow != oldId && sizeNow == oldSize)
            {
                fileChanged (entry, ChangeKind::modified); // replaced within one tick of the file system's clock
            }

            if (sizeNow != oldSize)
            {
                fileChanged (entry, ChangeKind::sizeChanged);
                sizeChanged (entry, oldSize, sizeNow);
            }
        }
        else if (existedBefore)
        {
            fileChanged (entry, ChangeKind::deleted);
            fileDeleted (entry);
        }
        else
        {
            fileChanged (entry, ChangeKind::created);
            fileCreated (entry);
        }
    }
}

void FileChangeMonitor::modificationTimeChanged (WatchedFile&, juce::int64, juce::int64) {}
void FileChangeMonitor::fileCreated (WatchedFile&) {}
void FileChangeMonitor::fileDeleted (WatchedFile&) {}
void FileChangeMonitor::sizeChanged (WatchedFile&, juce::int64, juce::int64) {}
} // namespace Zel::lrva
