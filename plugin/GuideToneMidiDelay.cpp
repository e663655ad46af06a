/*
 * Delays short MIDI messages through a fixed ring of events, each stamped with the absolute sample
 * at which it is due. Each block first takes in its new events, then lets out those due before the
 * block ends, and finally moves the clock on.
 */
#include "plugin/GuideToneMidiDelay.h"
#include "plugin/BlockMidi.h"
#include <algorithm>

namespace Zel::lrva
{

void GuideToneMidiDelay::prepare (int capacity)
{
    events.assign ((size_t) std::max (0, capacity), Event {});
    reset();
}

void GuideToneMidiDelay::reset() noexcept
{
    // The last due time must return to zero with the clock, or new events would wait for a time
    // from the old count.
    head = count = 0;
    clock = lastDue = 0;
}

int GuideToneMidiDelay::outputBytesFor (int capacity) noexcept
{
    // Everything held, and a host's full block on top.
    return std::max (0, capacity) * midiBufferBytesFor (3) + preparedMidiBufferBytes;
}

void GuideToneMidiDelay::letOut (juce::MidiBuffer& out, const Event& e, int numSamples) noexcept
{
    const auto at = std::clamp<std::int64_t> (e.due - clock, 0, std::max (0, numSamples - 1));
    out.addEvent (e.data, e.size, (int) at);
}

void GuideToneMidiDelay::process (const juce::MidiBuffer& in, int numSamples, int delaySamples, juce::MidiBuffer& out) noexcept
{
    // The output is cleared before the input is read, so the two must be different buffers.
    out.clear();
    const int capacity = (int) events.size();
    if (capacity == 0)
    {
        out.addEvents (in, 0, -1, 0);
        return;
    }

    const int n = std::max (0, numSamples);
    const auto delay = (std::int64_t) std::max (0, delaySamples);

    for (const auto m : in)
    {
        if (m.numBytes < 1 || m.numBytes > 3)
            continue;

        if (count == capacity)
        {
            letOut (out, events[(size_t) head], n);
            head = (head + 1) % capacity;
            --count;
        }

        Event e;
        // With the clock at 1000 and a delay of 100, an event at sample 10 is due at 1110. If the
        // delay then falls to 0, an event at sample 50 would be due at 1050, but is held to 1110
        // to stay behind it.
        e.due = std::max (clock + m.samplePosition + delay, lastDue);
        std::copy (m.data, m.data + m.numBytes, e.data);
        e.size = (juce::uint8) m.numBytes;
        lastDue = e.due;
        events[(size_t) ((head + count) % capacity)] = e;
        ++count;
    }

    // Due times never decrease along the ring, so the loop can stop at the first event that is not
    // yet due.
    while (count > 0 && events[(size_t) head].due < clock + n)
    {
        letOut (out, events[(size_t) head], n);
        head = (head + 1) % capacity;
        --count;
    }

    clock += n;
}

} // namespace Zel::lrva
