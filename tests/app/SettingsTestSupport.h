#pragma once
// Helpers for the settings tests: a private settings folder per test, file times set to the
// millisecond, and re-running this test binary as a second process.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Zel::lrva::testing
{
/** A fresh folder under the system temp folder, deleted with the object. */
class ScratchFolder
{
public:
    ScratchFolder()
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("lirava-test-XXXXXX")
                           .getFullPathName();
        std::vector<char> path (pattern.toRawUTF8(), pattern.toRawUTF8() + pattern.getNumBytesAsUTF8() + 1);

        if (::mkdtemp (path.data()) != nullptr)
            folder = juce::File (juce::String::fromUTF8 (path.data()));
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    const juce::File& get() const noexcept { return folder; }

private:
    juce::File folder;
};

/** Sets an environment variable for the object's life and puts the old value back. */
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* variableName, const juce::String& value)
        : name (variableName)
    {
        if (const char* old = std::getenv (name))
        {
            hadValue = true;
            oldValue = old;
        }

        ::setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironment()
    {
        if (hadValue)
            ::setenv (name, oldValue.toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    bool hadValue = false;
    juce::String oldValue;
};

/** Points the settings folder at a scratch folder (never the user's real one). */
class ScopedSettingsFolder
{
public:
    explicit ScopedSettingsFolder (const juce::String& subPath = {})
        : folder (subPath.isEmpty() ? scratch.get() : scratch.get().getChildFile (subPath)),
          environment ("LIRAVA_SETTINGS_DIR", folder.getFullPathName())
    {
    }

    const juce::File& get() const noexcept { return folder; }
    juce::File globalDat() const { return folder.getChildFile ("global.dat"); }

private:
    ScratchFolder scratch;
    juce::File folder;
    ScopedEnvironment environment;
};

/** Makes a named pipe at the path (nothing may be there yet). */
inline bool makeFifo (const juce::File& file)
{
    return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0;
}

/** Whether the path names a named pipe (not followed through links). */
inline bool isFifo (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode);
}

/**
    Keeps a test that opens a named pipe from hanging: after the deadline, and until the object
    goes, a thread opens the pipe's writing end and closes it again, so a reader held in a
    blocking open() gets in and reads the end of the stream. Whether it had to is the finding:
    code that never opens the pipe blocking never needs it.
*/
class FifoUnblocker
{
public:
    FifoUnblocker (const juce::File& fifo, int deadlineMs = 5000)
        : path (fifo.getFullPathName().toStdString()),
          thread ([this, deadlineMs] { run (deadlineMs); })
    {
    }

    ~FifoUnblocker()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    /** True once a reader was found held in open() after the deadline and let go. */
    bool hadToUnblock() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return unblocked;
    }

private:
    void run (int deadlineMs)
    {
        std::unique_lock<std::mutex> guard (lock);
        if (wake.wait_for (guard, std::chrono::milliseconds (deadlineMs), [this] { return stopping; }))
            return;

        while (! stopping)
        {
            // Without a reader this fails at once (ENXIO): nobody is held. The path may hold a
            // regular file by now, written in the pipe's place: that is no finding.
            if (const int fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW); fd >= 0)
            {
                struct stat info {};
                if (::fstat (fd, &info) == 0 && S_ISFIFO (info.st_mode))
                    unblocked = true;
                ::close (fd);
            }
            wake.wait_for (guard, std::chrono::milliseconds (20), [this] { return stopping; });
        }
    }

    std::string path;
    mutable std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    bool unblocked = false;
    std::thread thread;
};

/** Sets a file's modification time to the millisecond (juce::File keeps whole seconds only). */
inline bool setModificationTimeMs (const juce::File& file, juce::int64 ms)
{
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = (time_t) (ms / 1000);
    times[1].tv_nsec = (long) (ms % 1000) * 1000000L;
    return ::utimensat (AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0) == 0;
}

/** Name of the variable that tells a re-run test binary which helper role to play. */
inline constexpr const char* childRoleVariable = "LIRAVA_TEST_CHILD_ROLE";

/** The role this process plays, or empty in a normal run. */
inline juce::String childRole()
{
    const char* role = std::getenv (childRoleVariable);
    return role != nullptr ? juce::String (role) : juce::String();
}

/**
    Starts this test binary again to run one test in the given role; the child inherits the
    environment (settings folder included).
*/
inline bool startChild (juce::ChildProcess& child, const juce::String& testName, const juce::String& role)
{
    const ScopedEnvironment roleVariable (childRoleVariable, role);
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    return child.start (juce::StringArray { self.getFullPathName(), "--gtest_filter=" + testName },
                        juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
}

/** Waits (polling, at most timeoutMs) until a file exists. The limit is generous: a loaded
    CI machine can start a process late; a file that is there returns at once. */
inline bool waitForFile (const juce::File& file, int timeoutMs = 60000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! file.exists())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}

/** Waits for a helper process to say it is ready; when it never does, says what the helper printed. */
inline ::testing::AssertionResult waitForChildReady (juce::ChildProcess& child, const juce::File& readyFile)
{
    if (waitForFile (readyFile))
        return ::testing::AssertionSuccess();

    if (child.isRunning())
    {
        child.kill();
        return ::testing::AssertionFailure() << "the helper process never became ready";
    }
    return ::testing::AssertionFailure() << "the helper process ended before it was ready (exit code "
                                         << child.getExitCode() << "):\n" << child.readAllProcessOutput();
}
} // namespace Zel::lrva::testing
