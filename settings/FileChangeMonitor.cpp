#include "settings/FileChangeMonitor.h"

namespace Zel::lrva
{

FileChangeMonitor::FileChangeMonitor (int pollPeriodMs)
{
    startTimer (pollPeriodMs);
}

FileChangeMonitor::~FileChangeMonitor()
{
    stopTimer();
}

FileChangeMonitor::Entry FileChangeMonitor::snapshot (const juce::File& file)
{
    Entry e;
    e.file = file;
    e.exists = file.existsAsFile();
    e.modificationTimeMs = e.exists ? file.getLastModificationTime().toMilliseconds() : 0;
    e.sizeInBytes = e.exists ? file.getSize() : 0;
    return e;
}

void FileChangeMonitor::watch (const juce::File& file)
{
    const juce::ScopedLock sl (lock);
    if (! isWatching (file))
        entries.add (snapshot (file));
}

bool FileChangeMonitor::isWatching (const juce::File& file) const
{
    const juce::ScopedLock sl (lock);
    for (const auto& e : entries)
        if (e.file == file)
            return true;
    return false;
}

void FileChangeMonitor::timerCallback()
{
    juce::Array<Entry> changed;
    {
        const juce::ScopedLock sl (lock);
        for (auto& e : entries)
        {
            const auto now = snapshot (e.file);
            if (now.exists != e.exists || now.sizeInBytes != e.sizeInBytes || now.modificationTimeMs != e.modificationTimeMs)
            {
                e = now;
                changed.add (now);
            }
        }
    }

    for (const auto& e : changed)
        fileChanged (e);
}

} // namespace Zel::lrva
