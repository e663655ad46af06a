#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Zel::SynthRT::Resource
{
/**
    A second thread for the independent tasks a core call hands out (the pitch
    model's decoder beside its sequence network), so that a build uses two
    cores. The calling thread takes tasks too; the helper starts with the first
    call of more than one task and sleeps in between. One caller at a time.
*/
class HelperThread
{
public:
    using Task = void (*) (void* taskContext, std::int32_t index);

    HelperThread() = default;
    ~HelperThread();

    /** Runs task (taskContext, i) once for each i in [0, count), here and on the helper; returns once all
        have returned. Without a helper (it could not start) all run here. Tasks must not throw. */
    void run (std::int32_t count, Task task, void* taskContext);

    /** Calls of run that handed tasks to the helper thread (for tests). */
    std::uint32_t offersMade() const noexcept { return offers.load(); }

    /** run as the core's task runner, with the helper as its context. */
    static void runTasks (void* helper, std::int32_t count, Task task, void* taskContext);

    HelperThread (const HelperThread&) = delete;
    HelperThread& operator= (const HelperThread&) = delete;

private:
    bool start();
    void loop();
    void takeTasks() noexcept;

    std::mutex lock;
    std::condition_variable wake, finished;
    std::thread thread;
    bool started = false, stopping = false;
    // The tasks handed out: offered until the helper takes them or the caller has run them all.
    bool offered = false, taken = false;
    Task task = nullptr;
    void* taskContext = nullptr;
    std::int32_t count = 0;
    std::atomic<std::int32_t> next { 0 };
    // Bumped with each offer: the helper watches it for a moment before it sleeps, so that it stays on its
    // core between the offers of one core call (a woken thread may be put on the caller's core instead).
    std::atomic<std::uint32_t> offers { 0 };
};
} // namespace Zel::SynthRT::Resource
