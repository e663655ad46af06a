#pragma once
#include <cstdint>
#include <exception>

namespace Tvk
{
/**
    The caller's way of running independent tasks, maybe at once on several
    threads: run calls task (taskContext, i) once for each i in [0, count) and
    returns once all have returned. The core starts no threads of its own.
*/
struct TaskRunner
{
    using Task = void (*) (void* taskContext, std::int32_t index);
    void (*run) (void* context, std::int32_t count, Task task, void* taskContext) = nullptr;
    void* context = nullptr;
};

/**
    Runs a () and b (), which share nothing they write, through runner (one
    after the other without one), then rethrows the first failure. A task the
    runner left out runs here, so both have run whatever the runner does.
*/
template <typename A, typename B>
void runBoth (const TaskRunner& runner, A&& a, B&& b)
{
    struct Pair
    {
        A& a;
        B& b;
        bool ran[2] = { false, false };
        std::exception_ptr failed[2] {};

        void runOne (std::int32_t index) noexcept
        {
            if (index < 0 || index > 1 || ran[index])
                return;
            ran[index] = true;
            try
            {
                if (index == 0)
                    a();
                else
                    b();
            }
            catch (...)
            {
                failed[index] = std::current_exception();
            }
        }
    } pair { a, b };

    if (runner.run != nullptr)
        runner.run (runner.context, 2, [] (void* p, std::int32_t index) { static_cast<Pair*> (p)->runOne (index); }, &pair);
    pair.runOne (0);
    pair.runOne (1);
    for (const auto& failure : pair.failed)
        if (failure)
            std::rethrow_exception (failure);
}

/**
    A frame prediction done a slice at a time, so that its caller can stop
    between slices. The slices run the very steps of one whole prediction, with
    the networks' state carried from slice to slice, so the frames do not
    depend on where the slices fall.
*/
class FrameJob
{
public:
    virtual ~FrameJob() = default;

    /**
        Runs the next slice: about frames frame steps of the networks (the
        phoneme-level setup is one slice, copies count at a sixteenth).
        True once the prediction is complete; throws on failure as the
        one-call prediction does.
    */
    virtual bool advance (std::int64_t frames) = 0;

    /**
        Only frames [first, end) are wanted, told before the first slice: a job
        whose networks see a bounded stretch of frames may leave the network
        columns of the others zero and skip their steps; the wanted frames stay
        the whole prediction's, bit for bit. By default every frame is made.
    */
    virtual void keepFrames (std::int64_t /* first */, std::int64_t /* end */) {}

    /**
        Told before the first slice: a job may hand slices of its work that are
        truly independent (each writes only its own state and rows) to runner,
        so that they run side by side; the frames stay bit for bit the same.
        By default everything runs on the caller's thread.
    */
    virtual void runTasksWith (const TaskRunner& /* runner */) {}

    /** Copies cost this fraction of a network step per frame. */
    static constexpr std::int64_t copiesPerStep = 16;
};
} // namespace Tvk
