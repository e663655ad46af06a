/*
 * Queues whole-file replacements and carries them out one after another on a single background
 * thread. A request enters the queue under the mutex, run moves the front one into current and
 * writes it with the mutex released, and findWaiting looks in both places, so a request stays
 * visible until its write has ended. The public functions all forward to one WriterThread, which
 * is built on first use and drains its queue when it is destroyed.
 */
#include "settings/SettingsFileWriter.h"

#include "settings/SettingsFiles.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace Zel::lrva
{
namespace
{
// One mutex guards every member below it. wake tells the thread about new work, a changed pause
// count or the end; idle tells waitUntilWritten that nothing is left.
class WriterThread
{
public:
    WriterThread()
    {
        // The temporary files' names come from JUCE's shared generator: made first, it is
        // destroyed after this object, whose end still writes.
        (void) juce::Random::getSystemRandom();
    }

    ~WriterThread()
    {
        {
            const std::lock_guard lock (mutex);
            ending = true;
        }
        wake.notify_all();
        // Without a request the thread was never started and there is nothing to join.
        if (thread.joinable())
            thread.join();
    }

    void replaceLater (const juce::File& target, juce::MemoryBlock content)
    {
        {
            const std::lock_guard lock (mutex);
            bool replaced = false;
            for (auto& request : queue)
                if (request.first == target)
                {
                    // The newer bytes take over the old place in the queue: requests A1, B1, A2
                    // leave A2, B1. The queue thus holds at most one entry per file.
                    request.second = std::move (content);
                    replaced = true;
                    break;
                }
            if (! replaced)
                queue.emplace_back (target, std::move (content));
            // Started under the mutex, so two first callers cannot both start it; run then blocks
            // on the mutex until this block ends.
            if (! thread.joinable())
                thread = std::thread ([this] { run(); });
        }
        wake.notify_all();
    }

    bool findWaiting (const juce::File& target, juce::MemoryBlock& content)
    {
        const std::lock_guard lock (mutex);
        // The newest request for a file is the waiting one, else the one being written.
        for (const auto& request : queue)
            if (request.first == target)
            {
                content = request.second;
                return true;
            }
        if (writing && current.first == target)
        {
            content = current.second;
            return true;
        }
        return false;
    }

    void waitUntilWritten()
    {
        std::unique_lock lock (mutex);
        // An empty queue is not enough: run takes a request out before writing it, and writing
        // covers that gap. With requests waiting, this also blocks for as long as a pause is held.
        idle.wait (lock, [this] { return queue.empty() && ! writing; });
    }

    void pause (int delta)
    {
        {
            const std::lock_guard lock (mutex);
            // A count rather than a flag, so overlapping pauses hold until the last one is gone.
            pauses += delta;
        }
        wake.notify_all();
    }

private:
    void run()
    {
        // Linux allows 15 characters before the terminator and refuses longer names; this one has
        // 14.
        pthread_setname_np (pthread_self(), "Settings write");
        std::unique_lock lock (mutex);
        for (;;)
        {
            // ending overrides a pause, so requests held back by one are still written at the end.
            wake.wait (lock, [this] { return ending || (pauses == 0 && ! queue.empty()); });
            // The wait passes with an empty queue only when ending is set, so the thread leaves
            // only once everything is written.
            if (queue.empty())
                return;
            current = std::move (queue.front());
            queue.pop_front();
            writing = true;
            // Released for the slow disk write, so callers can queue and look up requests
            // meanwhile.
            lock.unlock();
            // Only this thread changes current while writing is set.
            (void) replaceFileContent (current.first, current.second);
            lock.lock();
            writing = false;
            current = {};
            if (queue.empty())
                idle.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<std::pair<juce::File, juce::MemoryBlock>> queue;
    std::pair<juce::File, juce::MemoryBlock> current;
    bool ending = false, writing = false;
    int pauses = 0;
    std::thread thread;
};

WriterThread& writerThread()
{
    static WriterThread instance;
    return instance;
}
} // namespace

void SettingsFileWriter::replaceLater (const juce::File& target, juce::MemoryBlock content)
{
    writerThread().replaceLater (target, std::move (content));
}

bool SettingsFileWriter::findWaiting (const juce::File& target, juce::MemoryBlock& content)
{
    return writerThread().findWaiting (target, content);
}

void SettingsFileWriter::waitUntilWritten() { writerThread().waitUntilWritten(); }

SettingsFileWriter::ScopedPause::ScopedPause() { writerThread().pause (1); }

SettingsFileWriter::ScopedPause::~ScopedPause() { writerThread().pause (-1); }
} // namespace Zel::lrva
