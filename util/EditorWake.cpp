/*
 * Gathers changes from other threads in one atomic count and lets a timer descriptor in JUCE's
 * Linux event loop check it. The static calls forward to one shared Looker, while notify() touches
 * only the count. The first subscriber starts the timer and the last to leave stops it. In
 * between, look() compares the count with the last one seen, picks the interval and calls the
 * subscribers.
 */
#include "util/EditorWake.h"

#include <atomic>
#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace Zel::lrva
{

namespace
{
// Constant-initialised: the audio thread never meets a static's first-use guard here.
std::atomic<std::uint64_t> changes { 0 };

class Looker
{
public:
    ~Looker()
    {
        if (fd >= 0)
            ::close (fd);
    }

    void add (EditorWake::Subscriber& s)
    {
        subscribers.addIfNotAlreadyThere (&s);
        if (registered)
            return;

        if (fd < 0)
            fd = ::timerfd_create (CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd < 0)
            return;

        // Each subscriber shows what is current when it starts: count from here.
        seen = changes.load();
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { look(); });
        registered = true;
        setInterval (EditorWake::lookIntervalMs);
    }

    void remove (EditorWake::Subscriber& s)
    {
        subscribers.removeFirstMatchingValue (&s);
        if (! subscribers.isEmpty() || ! registered)
            return;

        // A zero it_value disarms the timer. The descriptor itself stays open, and the next add()
        // reuses it.
        setInterval (0);
        juce::LinuxEventLoop::unregisterFdCallback (fd);
        registered = false;
    }

    bool isLooking() const { return registered; }
    bool isFollowing() const { return registered && interval == EditorWake::followIntervalMs; }

private:
    void setInterval (int ms)
    {
        interval = ms;
        itimerspec spec {};
        spec.it_value.tv_sec = ms / 1000;
        // tv_nsec must stay below one second, hence the split: 50 ms gives 0 s and 50000000 ns.
        spec.it_value.tv_nsec = (long) (ms % 1000) * 1000000L;
        spec.it_interval = spec.it_value;
        ::timerfd_settime (fd, 0, &spec, nullptr);
    }

    void look()
    {
        std::uint64_t expirations = 0;
        // Reading resets the expiry count. Left unread, the descriptor would stay readable and the
        // loop would call back at once.
        if (::read (fd, &expirations, sizeof (expirations)) != (ssize_t) sizeof (expirations))
            return;

        const auto now = changes.load();
        if (now == seen)
        {
            // Quiet again: back to the slow looks.
            if (interval != EditorWake::lookIntervalMs)
                setInterval (EditorWake::lookIntervalMs);
            return;
        }

        // Stored before the calls, so a notify() made during them shows at the next look. Changes
        // between two looks merge: from 7 to 10 is one round of calls.
        seen = now;
        if (interval != EditorWake::followIntervalMs)
            setInterval (EditorWake::followIntervalMs);

        // A subscriber may leave (or another join) from inside its call.
        for (int i = subscribers.size(); --i >= 0;)
            if (i < subscribers.size())
                subscribers.getUnchecked (i)->editorWoke();
    }

    juce::Array<EditorWake::Subscriber*> subscribers;
    std::uint64_t seen = 0;
    int fd = -1;
    int interval = 0;
    bool registered = false;
};

Looker& looker()
{
    static Looker instance;
    return instance;
}
} // namespace

void EditorWake::notify() noexcept
{
    changes.fetch_add (1, std::memory_order_acq_rel);
}

void EditorWake::subscribe (Subscriber& subscriber)
{
    looker().add (subscriber);
}

void EditorWake::unsubscribe (Subscriber& subscriber)
{
    looker().remove (subscriber);
}

bool EditorWake::isLooking()
{
    return looker().isLooking();
}

bool EditorWake::isFollowing()
{
    return looker().isFollowing();
}

} // namespace Zel::lrva
