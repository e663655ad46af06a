#pragma once
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace Zel::lrva
{
/**
    Watches a list of files and reports, on the message thread, each that appears, changes or
    disappears. Subclasses implement fileChanged; the finer hooks are optional.

    Where the system tells when a watched file's folder changes (inotify, heard by the message
    loop), a poll runs only then and nothing ticks while nothing changes. Where it cannot (no message
    loop, no descriptors or watches left, a folder not there yet, gone, or its queue overflowed) a
    timer polls every pollingPeriodMs, and hands back to the system's word once every folder can be
    watched again.

    The descriptor's callback and the timer go through a guard that outlives the monitor: a
    subclass calls stopWatching first in its destructor, and from then on no hook is reached, on
    whichever thread the monitor is destroyed.
*/
class FileChangeMonitor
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

    /** How changes are noticed. */
    enum class Noticing
    {
        systemNotices, ///< the system's folder notices, the timer only where they fail
        timerOnly      ///< the timer polls (as where the system cannot tell)
    };

    /** Watches nothing until startWatching; the timer (where needed) has the given period. */
    explicit FileChangeMonitor (int pollingPeriodMs, Noticing noticing = Noticing::systemNotices);
    virtual ~FileChangeMonitor();

    /** Hooks may run from here on, on the message thread: call it once the object is whole (at
        the end of the most derived constructor, or later). On the message thread the watching
        starts at once; elsewhere the start is posted there, and it does nothing once watching
        stopped. Files changed since they were added are looked at once when it starts. */
    void startWatching();

    /** No hook is called from here on, and none is running when this returns (one running on
        another thread is waited for). For a subclass's destructor; safe to call twice. */
    void stopWatching();

    /** Watches a file; a file already in the list is not added twice. */
    void addFile (const juce::File& file);

    /** Stops watching a file (the last matching entry). */
    void removeFile (const juce::File& file);

    /** One look at every watched file, in the order they were added. Message thread. */
    void poll();

    /** Called once per detected change, with the entry already refreshed. */
    virtual void fileChanged (WatchedFile& entry, ChangeKind kind) = 0;
    virtual void modificationTimeChanged (WatchedFile& entry, juce::int64 oldTimeMs, juce::int64 newTimeMs);
    virtual void fileCreated (WatchedFile& entry);
    virtual void fileDeleted (WatchedFile& entry);
    virtual void sizeChanged (WatchedFile& entry, juce::int64 oldSize, juce::int64 newSize);

    /** A copy of the watched entries, for inspection. */
    juce::Array<WatchedFile> getWatchedFiles() const;

    int getPollingPeriodMs() const noexcept { return intervalMs; }

    /** Whether the timer polls now (the system's notices are not heard for every folder). */
    bool isPollingWithTimer() const;

    /** Whether the system's notices are heard for every watched file's folder. */
    bool isWatchingWithoutTimer() const;

    /** Modification time in milliseconds (sub-second part included), size and identity of a file;
        all 0 when it cannot be examined. */
    static void readFileStatus (const juce::File& file, juce::int64& modifiedMs, juce::int64& size, juce::int64& fileId);

    struct Guard;

private:
    juce::Array<WatchedFile> watchedFiles;
    juce::CriticalSection lock;
    int intervalMs;
    std::shared_ptr<Guard> guard;

    /** The guard, copied under the list's lock; null once watching stopped. */
    std::shared_ptr<Guard> currentGuard() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileChangeMonitor)
};
} // namespace Zel::lrva
