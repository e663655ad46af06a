#pragma once
#include <memory>
#include <mutex>

namespace Zel::lrva
{
/**
    Lets the tasks an object posts to another thread use the object only while it lives. A task
    holds a Key and runs its work through it; the owner closes the gate first thing in its
    destructor. close() waits for work running on another thread to end, and no work starts after
    it, whichever thread the owner is destroyed on and however late the task comes.

    The work must not destroy the owner, nor wait for the thread that is destroying it.
*/
class TaskGate
{
    struct State
    {
        std::mutex mutex;
        bool open = true;
    };

public:
    class Key
    {
    public:
        /** Runs work unless the gate is closed, holding the gate meanwhile; true when it ran. */
        template <typename Work>
        bool run (Work&& work) const
        {
            const std::lock_guard<std::mutex> held (state->mutex);
            if (! state->open)
                return false;
            work();
            return true;
        }

    private:
        friend class TaskGate;
        explicit Key (std::shared_ptr<State> s) : state (std::move (s)) {}
        std::shared_ptr<State> state;
    };

    TaskGate() = default;
    ~TaskGate() { close(); }

    /** For a task to hold; any thread. */
    Key key() const { return Key (state); }

    /** No work starts after this returns, and none is running (one on another thread is waited for). */
    void close()
    {
        const std::lock_guard<std::mutex> held (state->mutex);
        state->open = false;
    }

private:
    const std::shared_ptr<State> state = std::make_shared<State>();

    TaskGate (const TaskGate&) = delete;
    TaskGate& operator= (const TaskGate&) = delete;
};
} // namespace Zel::lrva
