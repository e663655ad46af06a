#pragma once
// Counts what a thread may not do while it is marked as the audio thread: heap allocations and
// frees (the C library's and operator new's), blocking locks, waits, sleeps and yields, and file
// or console I/O. Every such call counts, whoever makes it (the plug-in, JUCE, the C or C++
// library on their behalf); a host separates its own work by marking only the plug-in's call.
// Try-locks are not counted: the audio path may use them.
#include <cstdint>
#include <ostream>

namespace LiravaTest
{

/** What a counted call was. */
enum class RealtimeCallKind : std::uint8_t
{
    allocation,
    free,
    blockingLock,
    wait,
    sleep,
    io
};

const char* nameOf (RealtimeCallKind kind) noexcept;

/** One counted call as it was made: its kind, the interposed function and where it returned to. */
struct RealtimeCall
{
    RealtimeCallKind kind = RealtimeCallKind::allocation;
    const char* function = "";
    const void* caller = nullptr;
    const void* object = nullptr; ///< the lock, or null
};

struct RealtimeCounts
{
    std::uint64_t allocations = 0;   ///< malloc family, mmap, operator new
    std::uint64_t frees = 0;         ///< free, munmap, operator delete
    std::uint64_t blockingLocks = 0; ///< mutex, rwlock and spin locks, timed or not
    std::uint64_t waits = 0;         ///< condition variables, semaphores, futex waits, joins, polls
    std::uint64_t sleeps = 0;        ///< sleeps and yields
    std::uint64_t io = 0;            ///< file, console and stream calls of the C library
    /** Locks of a named exception (ScopedLockException): tallied apart, not violations. */
    std::uint64_t exceptedLocks = 0;

    /** The first calls counted, so a failure can say what and where. */
    static constexpr int sampleCapacity = 6;
    RealtimeCall samples[sampleCapacity];
    int sampleCount = 0;

    std::uint64_t violations() const noexcept { return allocations + frees + blockingLocks + waits + sleeps + io; }
    bool isClean() const noexcept { return violations() == 0; }

    RealtimeCounts& operator+= (const RealtimeCounts& other) noexcept;
};

/** Prints the counts and, for each sampled call, its function and the module and offset it came from. */
std::ostream& operator<< (std::ostream& os, const RealtimeCounts& c);

/** Every distinct lock object locked while marked, with how often. */
struct LockTally
{
    struct Entry
    {
        const void* object = nullptr;
        std::uint64_t count = 0;
        const char* exception = nullptr; ///< the exception's name when it is one
    };
    static constexpr int capacity = 32;
    Entry entries[capacity];
    int size = 0;
    bool overflowed = false;

    const Entry* find (const void* object) const noexcept;
};

/** Marks the calling thread as the audio thread for its lifetime; counts() reads what happened so far. */
class ScopedAudioThreadMark
{
public:
    ScopedAudioThreadMark() noexcept;
    ~ScopedAudioThreadMark() noexcept;

    RealtimeCounts counts() const noexcept;
    LockTally locks() const noexcept;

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

/**
    A named, narrowly scoped exception for as long as the object lives: blocking locks of exactly
    this one lock object (a pthread mutex, rwlock or spin lock, by address) are tallied as
    exceptedLocks instead of violations. Everything else stays counted, this object's waits
    included. At most thirty-two exceptions at a time; make and end them outside any marked scope.
*/
class ScopedLockException
{
public:
    ScopedLockException (const void* lockObject, const char* name) noexcept;
    ~ScopedLockException() noexcept;

    /** False when the table was full: nothing is excepted then. */
    bool isActive() const noexcept { return slot >= 0; }

    ScopedLockException (const ScopedLockException&) = delete;
    ScopedLockException& operator= (const ScopedLockException&) = delete;

private:
    int slot = -1;
};

/** True once the interposer is linked in and sees calls (a self-check for the harness itself). */
bool isRealtimeInterposerActive() noexcept;

/** True in every build that must count: all but those whose sanitizer brings its own allocator.
    The build says so (LIRAVA_REALTIME_INTERPOSER_EXPECTED), apart from the interposer's own test
    for a sanitizer, so a link or detection fault that turns the counting off cannot hide. */
bool isRealtimeInterposerExpected() noexcept;

/** For a test that counts: continues when the interposer counts; fails the test where the build
    must count and it does not, and skips (saying so) only in a sanitizer build. */
#define LIRAVA_REQUIRE_REALTIME_INTERPOSER()                                                            \
    if (! LiravaTest::isRealtimeInterposerActive())                                                     \
    {                                                                                                   \
        if (LiravaTest::isRealtimeInterposerExpected())                                                 \
            FAIL() << "the real-time interposer sees no calls in a build that must count";             \
        else                                                                                            \
            GTEST_SKIP() << "built under a sanitizer: the interposer is off";                          \
    }

/** One thread started through pthread_create since the binary began (the interposer's record). */
struct StartedThread
{
    int tid = 0;              ///< 0 until the thread runs
    bool ended = false;
    char name[16] {};         ///< the name it has now, or had when it ended
    char creatorName[16] {};  ///< its creator's name, which a new thread inherits until it names itself
};

/** How many threads were started so far (0 where the interposer is off); records beyond the
    table's capacity are counted but not kept. */
int startedThreadCount() noexcept;
bool startedThreadsOverflowed() noexcept;
StartedThread startedThread (int index) noexcept;

} // namespace LiravaTest
