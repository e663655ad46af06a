#pragma once
// What an open editor shows changes on other threads (a parameter the host automates, the output
// levels, a MIDI controller, the position); the editor's polls learn of it here instead of looking
// on every frame of their window, which would keep the window's frame clock, JUCE's timer thread
// and the message thread busy while nothing changes.
#include <juce_events/juce_events.h>

namespace Zel::lrva
{

/** One change count for the editors of the process, their polls as subscribers.

    notify() is called from any thread, the audio thread among them: it counts a change, one
    atomic increment, nothing else. While anybody subscribes, the message thread looks at the count
    every lookIntervalMs on a timer descriptor of its own in the message loop (no JUCE timer, whose
    thread would wake three times a look), and calls every subscriber when it moved; it then looks
    every followIntervalMs until a look finds no change. While nobody subscribes nothing looks.

    Subscribing and unsubscribing: message thread. */
class EditorWake
{
public:
    static constexpr int lookIntervalMs = 50;
    static constexpr int followIntervalMs = 10;

    class Subscriber
    {
    public:
        virtual ~Subscriber() = default;
        /** Message thread: something may have changed since the last call. */
        virtual void editorWoke() = 0;
    };

    static void notify() noexcept;

    static void subscribe (Subscriber& subscriber);
    static void unsubscribe (Subscriber& subscriber);

    /** Whether anybody subscribes (the looks run). */
    static bool isLooking();
    /** Whether the looks follow changes at followIntervalMs now. */
    static bool isFollowing();
};

} // namespace Zel::lrva
