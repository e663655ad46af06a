#pragma once
#include <cstddef>
#include <memory>

namespace Zel::SynthRT::Resource
{
/**
    Lets go of what a stopped build held on a thread of its own. A build stopped
    mid-prediction may hold a gigabyte of frames and network rows; giving it back
    to the system costs a fifth of a second, and whoever waits for the stopped
    build (a host deleting an instance, on its UI thread) would wait for that too.

    The thread starts with the first release and ends with the module, after it
    has let go of everything handed to it.
*/
class BackgroundRelease
{
public:
    /** owner is dropped on the release thread, soon; null is ignored. Any thread. */
    static void drop (std::shared_ptr<void> owner);

    /** Blocks until everything handed over so far has been let go of (tests and benchmarks). */
    static void waitUntilIdle();

    /** How many owners have been let go of on the release thread since the module loaded. */
    static std::size_t releasedCount();
};
} // namespace Zel::SynthRT::Resource
