#pragma once
// Counts heap allocations, frees and blocking lock calls made on a thread while it is
// marked as the audio thread. Try-locks are not counted: the audio path may use them.
#include <cstdint>
#include <ostream>

namespace LiravaTest
{

struct RealtimeCounts
{
    std::uint64_t allocations = 0;
    std::uint64_t frees = 0;
    std::uint64_t blockingLocks = 0;

    bool isClean() const noexcept { return allocations == 0 && frees == 0 && blockingLocks == 0; }
};

inline std::ostream& operator<< (std::ostream& os, const RealtimeCounts& c)
{
    return os << "{allocations " << c.allocations << ", frees " << c.frees << ", blocking locks " << c.blockingLocks << "}";
}

/** Marks the calling thread as the audio thread for its lifetime; counts() reads what happened so far. */
class ScopedAudioThreadMark
{
public:
    ScopedAudioThreadMark() noexcept;
    ~ScopedAudioThreadMark() noexcept;

    RealtimeCounts counts() const noexcept;
    /** The part of counts() made directly from the watched module's own code (see watchModule). */
    RealtimeCounts countsFromWatchedModule() const noexcept;

    ScopedAudioThreadMark (const ScopedAudioThreadMark&) = delete;
    ScopedAudioThreadMark& operator= (const ScopedAudioThreadMark&) = delete;
};

/** Runs fn with the calling thread marked and returns what it did. */
template <typename Fn>
RealtimeCounts countRealtimeViolations (Fn&& fn)
{
    RealtimeCounts result;
    {
        ScopedAudioThreadMark mark;
        fn();
        result = mark.counts();
    }
    return result;
}

/** Counts apart, from now on, the calls made directly from code of the loaded module whose path
    contains pathPart (a plug-in's shared library): what the plug-in itself does on the audio
    thread, apart from a host's work around it. Calls its code makes through another library's
    functions (libstdc++'s own) are not its own. False when no such module is loaded; null or
    an empty text stops watching. */
bool watchModule (const char* pathPart) noexcept;

/** True once the interposer is linked in and sees calls (a self-check for the harness itself). */
bool isRealtimeInterposerActive() noexcept;

} // namespace LiravaTest
