#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include <cstdint>
#include <vector>

namespace Zel::lrva
{

/** Holds the guide tone's MIDI back by the voice's latency: a host that compensates the latency it
    reads then hears the guide tone of a note where it hears the voice sing it.

    Events keep their order (a shorter delay never lets a later event overtake an earlier one).
    Storage is sized in prepare; when it is full, the oldest event is let out at once rather than
    dropped, so no note-off is lost. */
class GuideToneMidiDelay
{
public:
    /** Sizes the store for capacity events and for what one block can let out; forgets everything. */
    void prepare (int capacity);

    /** Forgets what is held and starts the clock again. */
    void reset() noexcept;

    /** Audio thread: takes in's events (channel messages, at most three bytes; others are not the
        guide tone's) delayed by delaySamples, and sets out to the events due in this block of
        numSamples. out must have been given its storage by prepare. Unprepared, out is in. */
    void process (const juce::MidiBuffer& in, int numSamples, int delaySamples, juce::MidiBuffer& out) noexcept;

    int getNumHeld() const noexcept { return count; }
    int getCapacity() const noexcept { return (int) events.size(); }

    /** The storage out needs for prepare's capacity. */
    static int outputBytesFor (int capacity) noexcept;

private:
    struct Event
    {
        std::int64_t due = 0;
        juce::uint8 data[3] {};
        juce::uint8 size = 0;
    };

    void letOut (juce::MidiBuffer& out, const Event& e, int numSamples) noexcept;

    std::vector<Event> events;
    int head = 0, count = 0;
    std::int64_t clock = 0, lastDue = 0;
};

} // namespace Zel::lrva
