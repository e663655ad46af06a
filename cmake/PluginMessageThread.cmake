# JUCE's plug-in message thread (juce_LinuxMessageThread.h) looks for work with Thread::sleep (1)
# between empty dispatches: about a thousand wake-ups a second in every process that loads the
# plug-in, editor open or not. This writes the header with a thread that waits in poll() on the run
# loop's descriptors (the message queue's socket, which timers and posted messages write to, and
# the display's connection) and on a wake-up descriptor of its own for stopping. The VST3 client's
# copy (cmake/Vst3StateTrailer.cmake) includes it in place of the original.
# cmake -DIN=<juce_LinuxMessageThread.h> -DOUT=<copy> -P PluginMessageThread.cmake
file(READ ${IN} code)

set(MEND_SUBJECT "the plug-in message thread")
include(${CMAKE_CURRENT_LIST_DIR}/JuceFileMend.cmake)

mend([[#if JUCE_LINUX || JUCE_BSD

namespace juce
{]]
     [[#if JUCE_LINUX || JUCE_BSD

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace juce
{]])

mend([=[    void stop()
    {
        signalThreadShouldExit();
        stopThread (-1);
    }]=]
     [=[    void stop()
    {
        signalThreadShouldExit();
        // Lirava: the thread may be waiting for work; this is its work.
        if (wakeUp >= 0)
        {
            const uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write (wakeUp, &one, sizeof (one));
        }
        stopThread (-1);
    }]=])

mend([=[        while (! threadShouldExit())
        {
            if (! dispatchNextMessageOnSystemQueue (true))
                Thread::sleep (1);
        }
    }]=]
     [=[        while (! threadShouldExit())
        {
            if (! dispatchNextMessageOnSystemQueue (true))
                waitForWork();
        }
    }

    /*  Lirava: sleeps until a registered descriptor is readable or stop() wakes the thread. The
        descriptors are read afresh each time: the message queue's is there from the message
        manager's start and the display's from XWindowSystem::getInstance() above, and only JUCE's
        plug-in hosting adds others. Without a wake-up descriptor it falls back on JUCE's sleep. */
    void waitForWork()
    {
        if (wakeUp < 0)
        {
            Thread::sleep (1);
            return;
        }

        const auto fds = LinuxEventLoopInternal::getRegisteredFds();
        watched.clear();
        watched.push_back ({ wakeUp, POLLIN, 0 });
        for (const auto fd : fds)
            watched.push_back ({ fd, POLLIN, 0 });

        if (::poll (watched.data(), (nfds_t) watched.size(), -1) > 0 && (watched.front().revents & POLLIN) != 0)
        {
            uint64_t count = 0;
            [[maybe_unused]] const auto got = ::read (wakeUp, &count, sizeof (count));
        }
    }]=])

mend([[private:
    WaitableEvent threadInitialised;
    JUCE_DECLARE_NON_MOVEABLE (MessageThread)]]
     [[private:
    WaitableEvent threadInitialised;
    // Lirava: the wake-up descriptor outlives every start and stop of the thread.
    const int wakeUp = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::vector<pollfd> watched;
    JUCE_DECLARE_NON_MOVEABLE (MessageThread)]])

mend([[    ~MessageThread() override
    {
        MessageManager::getInstance()->stopDispatchLoop();
        stop();
    }]]
     [[    ~MessageThread() override
    {
        MessageManager::getInstance()->stopDispatchLoop();
        stop();

        if (wakeUp >= 0)
            ::close (wakeUp);
    }]])

write_mended_copy()
