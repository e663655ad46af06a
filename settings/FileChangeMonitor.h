#pragma once
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

namespace Zel::lrva
{
/**
    Polls a list of files on the message thread and reports each that appears, changes or
    disappears. Subclasses implement fileChanged; the finer hooks are optional.
*/
class FileChangeMonitor : public juce::Timer
{
public:
    /** One watched file and what was seen of it at the last look. */
    struct WatchedFile
    {
        juce::File path;
        juce::int64 lastModifiedMs = 0; ///< milliseconds since 1970; 0 while missing
        juce::int64 size = 0;           ///< bytes; 0 while missing
        juce::int64 fileId = 0;         ///< device and inode; a file replaced by a rename gets a new one
        bool exists = false;
    };

    enum class ChangeKind
    {
        created = 0,
        modified = 1,
        deleted = 2,
        sizeChanged = 3
    };

    /** Starts polling at once with the given period. */
    explicit FileChangeMonitor (int pollingPeriodMs);
    ~FileChangeMonitor() override;

    /** Watches a file; a file already in the list is not added twice. */
    void addFile (const juce::File& file);

    /** Stops watching a file (the last matching entry). */
    void removeFile (const juce::File& file);

    /** One poll of every watched file, in the order they were added. */
    void timerCallback() override;

    /** Called once per detected change, with the entry already refreshed. */
    virtual void fileChanged (WatchedFile& entry, ChangeKind kind) = 0;
    virtual void modificationTimeChanged (WatchedFile& entry, juce::int64 oldTimeMs, juce::int64 newTimeMs);
    virtual void fileCreated (WatchedFile& entry);
    virtual void fileDeleted (WatchedFile& entry);
    virtual void sizeChanged (WatchedFile& entry, juce::int64 oldSize, juce::int64 newSize);

    /** A copy of the watched entries, for inspection. */
    juce::Array<WatchedFile> getWatchedFiles() const;

    int getPollingPeriodMs() const noexcept { return intervalMs; }

    /** Modification time in milliseconds (sub-second part included), size and identity of a file;
        all 0 when it cannot be examined. */
    static void readFileStatus (const juce::File& file, juce::int64& modifiedMs, juce::int64& size, juce::int64& fileId);

private:
    juce::Array<WatchedFile> watchedFiles;
    juce::CriticalSection lock;
    int intervalMs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileChangeMonitor)
};
} // namespace Zel::lrva
