#include "engine/HelperThread.h"

#include <chrono>
#include <system_error>

namespace Zel::SynthRT::Resource
{
HelperThread::~HelperThread()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

bool HelperThread::start()
{
    if (started)
        return thread.joinable();
    started = true;
    try
    {
        thread = std::thread ([this] { loop(); });
    }
    catch (const std::system_error&)
    {
        // No thread to be had: the caller runs every task itself.
    }
    return thread.joinable();
}

void HelperThread::runTasks (void* helper, std::int32_t count, Task task, void* taskContext)
{
    static_cast<HelperThread*> (helper)->run (count, task, taskContext);
}

void HelperThread::takeTasks() noexcept
{
    for (auto i = next.fetch_add (1); i < count; i = next.fetch_add (1))
        task (taskContext, i);
}

void HelperThread::run (std::int32_t n, Task t, void* context)
{
    if (n <= 0 || t == nullptr)
        return;
    if (n == 1 || ! start())
    {
        for (std::int32_t i = 0; i < n; ++i)
            t (context, i);
        return;
    }
    {
        const std::lock_guard<std::mutex> guard (lock);
        task = t;
        taskContext = context;
        count = n;
        next.store (0);
        offered = true;
        taken = false;
        offers.fetch_add (1, std::memory_order_release);
    }
    wake.notify_one();
    takeTasks();

    std::unique_lock<std::mutex> guard (lock);
    // A helper that has not woken yet finds nothing left: take the offer back instead of waiting for it.
    if (! taken)
        offered = false;
    finished.wait (guard, [this] { return ! offered; });
}

void HelperThread::loop()
{
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        if (! stopping && ! (offered && ! taken))
        {
            // Offers of one call come a slice apart: watch for the next one for a while, then sleep.
            const auto seen = offers.load (std::memory_order_acquire);
            guard.unlock();
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (2);
            while (offers.load (std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            guard.lock();
        }
        wake.wait (guard, [this] { return stopping || (offered && ! taken); });
        if (stopping)
            return;
        taken = true;
        guard.unlock();
        takeTasks();
        guard.lock();
        offered = false;
        finished.notify_one();
    }
}
} // namespace Zel::SynthRT::Resource
