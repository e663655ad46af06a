/*
 * Passes shared owners through a locked queue to a single worker thread, so that a last reference
 * dropped there runs its destructor there and not on the caller's thread. The first drop starts
 * the worker; the static object's destructor asks it to end and joins it.
 */
#include "engine/BackgroundRelease.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace Zel::SynthRT::Resource
{
namespace
{
class ReleaseThread
{
public:
    ~ReleaseThread()
    {
        {
            const std::lock_guard lock (mutex);
            ending = true;
        }
        wake.notify_all();
        if (thread.joinable())
            thread.join();
    }

    void drop (std::shared_ptr<void> owner)
    {
        {
            const std::lock_guard lock (mutex);
            queue.push_back (std::move (owner));
            // Checked under the lock, so two first callers cannot both start a thread.
            if (! thread.joinable())
                thread = std::thread ([this] { run(); });
        }
        wake.notify_all();
    }

    void waitUntilIdle()
    {
        std::unique_lock lock (mutex);
        idle.wait (lock, [this] { return queue.empty() && ! releasing; });
    }

    std::size_t releasedCount()
    {
        const std::lock_guard lock (mutex);
        return released;
    }

private:
    void run()
    {
        pthread_setname_np (pthread_self(), "Frame release");
        std::unique_lock lock (mutex);
        for (;;)
        {
            // Ending does not cut the queue short: the wait then returns at once, and the loop
            // leaves only when nothing is queued.
            wake.wait (lock, [this] { return ending || ! queue.empty(); });
            if (queue.empty())
                return;
            auto owner = std::move (queue.front());
            queue.pop_front();
            releasing = true;
            // The destructor runs unlocked, so other callers need not wait for it and it may
            // itself call drop. Meanwhile releasing keeps waitUntilIdle blocked, though the queue
            // may already be empty.
            lock.unlock();
            owner.reset();
            lock.lock();
            releasing = false;
            ++released;
            if (queue.empty())
                idle.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<std::shared_ptr<void>> queue;
    bool ending = false, releasing = false;
    std::size_t released = 0;
    std::thread thread;
};

ReleaseThread& releaseThread()
{
    static ReleaseThread instance;
    return instance;
}
} // namespace

void BackgroundRelease::drop (std::shared_ptr<void> owner)
{
    if (owner != nullptr)
        releaseThread().drop (std::move (owner));
}

void BackgroundRelease::waitUntilIdle() { releaseThread().waitUntilIdle(); }

std::size_t BackgroundRelease::releasedCount() { return releaseThread().releasedCount(); }
} // namespace Zel::SynthRT::Resource
