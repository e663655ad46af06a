#pragma once
#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Zel::lrva::Analytics
{
/**
    The time a batching destination schedules its attempts by, and the one place its thread
    waits. Any thread may wake the waiter early. Tests drive a hand-set clock, so hour-long
    back-off periods pass without waiting for them.
*/
class DispatchClock
{
public:
    virtual ~DispatchClock() = default;

    /** Monotonic milliseconds. */
    virtual juce::int64 nowMs() = 0;

    /** Blocks until nowMs() reaches deadlineMs or wake() is called (a wake() before the call counts). */
    virtual void waitUntil (juce::int64 deadlineMs) = 0;

    virtual void wake() = 0;
};

/** The steady system clock. */
class SystemDispatchClock : public DispatchClock
{
public:
    juce::int64 nowMs() override
    {
        using namespace std::chrono;
        return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
    }

    void waitUntil (juce::int64 deadlineMs) override
    {
        std::unique_lock<std::mutex> lock (mutex);
        const auto deadline = std::chrono::steady_clock::time_point (std::chrono::milliseconds (deadlineMs));
        condition.wait_until (lock, deadline, [this] { return woken; });
        woken = false;
    }

    void wake() override
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            woken = true;
        }
        condition.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool woken = false;
};
} // namespace Zel::lrva::Analytics
