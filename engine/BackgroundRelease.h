#pragma once
#include <cstddef>
#include <memory>
#include <vector>

namespace Zel::SynthRT::Resource
{
/**
    Lets go of large memory on a thread of its own: what a stopped build held, and
    the frames of a finished part when their last owner goes. A two-hour part holds
    about a gigabyte of frames; giving it back to the system costs a fifth of a
    second, and whoever lets it go (a host deleting an instance, on its UI thread)
    would wait for that.

    The thread starts with the first release and ends with the module, after it
    has let go of everything handed to it. The unload waits for that: the thread's
    loop and the destructors it runs are this module's code, so the thread cannot
    outlive it, and memory it left behind would stay taken for as long as the host
    runs. It waits for nothing else: no build, no instance.
*/
/** Memory below this size is let go of where it is: the trip to the release thread costs more. */
inline constexpr std::size_t releaseElsewhereBytes = 4u << 20;

class BackgroundRelease
{
public:
    /** owner is dropped on the release thread, soon; null is ignored. Any thread. */
    static void drop (std::shared_ptr<void> owner);

    /** Blocks until everything handed over so far has been let go of (tests and benchmarks). */
    static void waitUntilIdle();

    /** How many owners have been let go of on the release thread since the module loaded. */
    static std::size_t releasedCount();

    /** values shared read-only; whoever lets the last owner go hands them to the release thread
        when they are large. Never the audio thread's last owner. */
    template <typename T>
    static std::shared_ptr<const std::vector<T>> share (std::vector<T> values)
    {
        return std::shared_ptr<const std::vector<T>> (new std::vector<T> (std::move (values)), [] (const std::vector<T>* v)
        {
            if (v->capacity() * sizeof (T) >= releaseElsewhereBytes)
                drop (std::shared_ptr<std::vector<T>> (const_cast<std::vector<T>*> (v)));
            else
                delete v;
        });
    }
};
} // namespace Zel::SynthRT::Resource
