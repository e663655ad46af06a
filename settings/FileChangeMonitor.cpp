#include "settings/FileChangeMonitor.h"

#include <cerrno>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zel::lrva
{
namespace
{
// Settings files are written in place, replaced by a rename, created and deleted; a change of
// time alone (a touch) counts too. The folder going or moving ends what its watch can tell.
constexpr std::uint32_t folderEvents = IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM
                                     | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
} // namespace

/** What the message loop's descriptor callback and the fallback timer reach instead of the monitor:
    it lives on after the monitor (until the message thread lets go of it), and its mutex is held
    while a hook runs, so the monitor's stopWatching waits for a running one and no later one
    reaches it. It is only ever destroyed on the message thread (or with no message loop left),
    since a JUCE timer's callback may still be on its way after stopTimer returns. */
struct FileChangeMonitor::Guard : private juce::Timer
{
    Guard (FileChangeMonitor& monitor, Noticing noticing) : owner (&monitor), intervalMs (monitor.intervalMs)
    {
        // Only the message loop can hear the descriptor; without one, the timer polls.
        if (noticing == Noticing::systemNotices && juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        {
            notifyFd = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
            if (notifyFd < 0)
                logFallback ("no change notices", errno);
        }
    }

    ~Guard() override
    {
        stopTimer();
        unregister();
        if (notifyFd >= 0)
            ::close (notifyFd);
    }

    /** Message thread (or none left): the descriptor's callback registered and every folder
        watched; the callback holds the guard weakly, so the monitor's reference decides its life.
        A change since the files were added gets one look, as a notice would have brought. */
    void start (const std::shared_ptr<Guard>& self)
    {
        const std::lock_guard<std::recursive_mutex> held (mutex);
        if (owner == nullptr || started)
            return;
        started = true;

        if (notifyFd >= 0)
        {
            juce::LinuxEventLoop::registerFdCallback (notifyFd, [watched = std::weak_ptr<Guard> (self)] (int)
                                                      {
                                                          if (const auto alive = watched.lock())
                                                              alive->onNotices();
                                                      });
            registered = true;
        }
        if (! watchEveryFolder())
            startTimer (intervalMs);
        owner->poll();
    }

    /** The monitor is going: no hook after this returns. Any thread; the descriptor's callback is
        unregistered here on the message thread, else when the guard goes (on that thread). */
    void detach()
    {
        {
            const std::lock_guard<std::recursive_mutex> held (mutex);
            owner = nullptr;
            stopTimer();
        }
        if (registered && (juce::MessageManager::getInstanceWithoutCreating() == nullptr || juce::MessageManager::existsAndIsCurrentThread()))
            unregister();
    }

    /** A watch on the file's folder, or the timer until one can be made. */
    void watchFolderOf (const juce::File& file)
    {
        const std::lock_guard<std::recursive_mutex> held (mutex);
        // Before the start, the start watches every folder.
        if (owner != nullptr && started && ! tryWatchFolder (file.getParentDirectory()))
            startTimer (intervalMs);
    }

    bool isTimerOn()
    {
        const std::lock_guard<std::recursive_mutex> held (mutex);
        return isTimerRunning();
    }

    bool hearsEveryFolder()
    {
        const std::lock_guard<std::recursive_mutex> held (mutex);
        return notifyFd >= 0 && owner != nullptr && started && ! isTimerRunning();
    }

private:
    void unregister()
    {
        if (registered.exchange (false))
            juce::LinuxEventLoop::unregisterFdCallback (notifyFd);
    }

    bool tryWatchFolder (const juce::File& folder)
    {
        if (notifyFd < 0 || folder == juce::File())
            return false;

        const auto path = folder.getFullPathName();
        if (folderWatches.count (path) != 0)
            return true;

        const auto watch = ::inotify_add_watch (notifyFd, path.toRawUTF8(), folderEvents);
        if (watch < 0)
        {
            // A folder not made yet is polled until it is; anything else is worth telling.
            if (errno != ENOENT && errno != ENOTDIR)
                logFallback ("no change notices for " + path, errno);
            return false;
        }
        folderWatches[path] = watch;
        return true;
    }

    void logFallback (const juce::String& what, int error)
    {
        if (std::exchange (loggedFallback, true))
            return;
        juce::Logger::writeToLog ("Settings files: " + what + " (" + juce::String (std::strerror (error))
                                  + "); polling every " + juce::String (intervalMs) + " ms instead");
    }

    /** Watches every file's folder it can; true when none is left to the timer. */
    bool watchEveryFolder()
    {
        auto all = notifyFd >= 0;
        for (const auto& entry : owner->getWatchedFiles())
            if (! tryWatchFolder (entry.path.getParentDirectory()))
                all = false;
        return all;
    }

    void timerCallback() override
    {
        const std::lock_guard<std::recursive_mutex> held (mutex);
        if (owner == nullptr)
            return;
        // Watched first, then looked at: nothing that happens in between goes unheard.
        if (watchEveryFolder())
            stopTimer();
        owner->poll();
    }

    void onNotices()
    {
        const std::lock_guard<std::recursive_mutex> held (mutex);
        if (notifyFd < 0)
            return;

        // Drained whole: the loop calls again while anything is left unread.
        auto lostFolder = false;
        alignas (inotify_event) char buffer[4096];
        for (;;)
        {
            const auto got = ::read (notifyFd, buffer, sizeof (buffer));
            if (got <= 0)
            {
                if (got < 0 && errno == EINTR)
                    continue;
                break;
            }
            for (ssize_t at = 0; at + (ssize_t) sizeof (inotify_event) <= got;)
            {
                const auto& event = *reinterpret_cast<const inotify_event*> (buffer + at);
                if ((event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0)
                {
                    forgetWatch (event.wd);
                    lostFolder = true;
                }
                at += (ssize_t) (sizeof (inotify_event) + event.len);
            }
        }

        if (owner == nullptr)
            return;

        // A folder gone or moved tells nothing more of the files that were in it: the timer
        // polls until it can be watched again. An overflowed queue lost only events: one look
        // below catches up.
        if (lostFolder && ! watchEveryFolder())
            startTimer (intervalMs);
        owner->poll();
    }

    void forgetWatch (int watch)
    {
        for (auto it = folderWatches.begin(); it != folderWatches.end(); ++it)
        {
            if (it->second == watch)
            {
                ::inotify_rm_watch (notifyFd, watch); // a moved folder's watch would follow it elsewhere
                folderWatches.erase (it);
                return;
            }
        }
    }

    std::recursive_mutex mutex; // recursive: a hook may add or remove files
    FileChangeMonitor* owner;
    const int intervalMs;
    int notifyFd = -1;
    bool started = false;
    std::atomic<bool> registered { false };
    bool loggedFallback = false;
    std::map<juce::String, int> folderWatches; ///< folder path -> watch descriptor
};

FileChangeMonitor::FileChangeMonitor (int pollingPeriodMs, Noticing noticing)
    : intervalMs (pollingPeriodMs),
      guard (std::make_shared<Guard> (*this, noticing))
{
}

void FileChangeMonitor::startWatching()
{
    const auto current = currentGuard();
    if (current == nullptr)
        return;

    // JUCE's run loop takes descriptor callbacks on the message thread: a registration from
    // another thread races its listeners there.
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages == nullptr || messages->isThisTheMessageThread())
    {
        current->start (current);
        return;
    }
    juce::MessageManager::callAsync ([weak = std::weak_ptr<Guard> (current)]
    {
        if (const auto locked = weak.lock())
            locked->start (locked);
    });
}

FileChangeMonitor::~FileChangeMonitor()
{
    stopWatching();
}

void FileChangeMonitor::stopWatching()
{
    std::shared_ptr<Guard> last;
    {
        const juce::ScopedLock sl (lock);
        last = std::move (guard);
    }
    if (last == nullptr)
        return;

    last->detach();

    // Let go on the message thread, where no timer callback of the guard can be on its way.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr && ! juce::MessageManager::existsAndIsCurrentThread())
        juce::MessageManager::callAsync ([keep = std::move (last)]() mutable { keep.reset(); });
}

std::shared_ptr<FileChangeMonitor::Guard> FileChangeMonitor::currentGuard() const
{
    const juce::ScopedLock sl (lock);
    return guard;
}

bool FileChangeMonitor::isPollingWithTimer() const
{
    const auto current = currentGuard();
    return current != nullptr && current->isTimerOn();
}

bool FileChangeMonitor::isWatchingWithoutTimer() const
{
    const auto current = currentGuard();
    return current != nullptr && current->hearsEveryFolder();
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
    std::shared_ptr<Guard> current;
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
        current = guard;
    }

    // Outside the list's lock: a running poll holds the guard's mutex, then takes that lock.
    if (current != nullptr && file != juce::File())
        current->watchFolderOf (file);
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

void FileChangeMonitor::poll()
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
