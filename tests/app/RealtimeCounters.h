#pragma once
// Counts heap allocations, frees and mutex locks made by the calling thread
// while a piece of audio-thread code runs. Replaced operator new/delete and an
// interposed pthread_mutex_lock feed the counts; under the sanitizers (which
// own those entry points) counting is unavailable and tests skip.
#include <cstdint>
#include <utility>

namespace LiravaTest
{
struct RealtimeCounts
{
    std::int64_t allocations = 0;
    std::int64_t frees = 0;
    std::int64_t locks = 0;
};

bool realtimeCountingAvailable() noexcept;
void beginRealtimeCounting() noexcept;
RealtimeCounts endRealtimeCounting() noexcept;

/** Runs f on this thread and returns what it allocated, freed and locked. */
template <typename Fn>
RealtimeCounts countRealtimeViolations (Fn&& f)
{
    beginRealtimeCounting();
    std::forward<Fn> (f)();
    return endRealtimeCounting();
}
} // namespace LiravaTest
