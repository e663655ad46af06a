/*
 * Copies MIDI events from one buffer to another under a byte budget, taking either one sample
 * range shifted to start at zero or the whole block; both go through one filter loop that counts
 * what it leaves out.
 */
#include "plugin/BlockMidi.h"

namespace Zel::lrva
{
namespace
{
template <typename Keep>
int copyWithin (const juce::MidiBuffer& source, juce::MidiBuffer& dest, int capacityBytes, int shift, Keep&& keep) noexcept
{
    dest.clear();
    int dropped = 0;
    for (const auto event : source)
    {
        if (event.numBytes <= 0 || ! keep (event.samplePosition))
            continue;
        // With 25 bytes, two three-byte events take 18 and a third is dropped, yet a one-byte
        // event after it still fits.
        if (dest.data.size() + midiBufferBytesFor (event.numBytes) > capacityBytes)
        {
            ++dropped;
            continue;
        }
        dest.addEvent (event.data, event.numBytes, event.samplePosition - shift);
    }
    return dropped;
}
} // namespace

int copyMidiRange (const juce::MidiBuffer& source, int start, int length, juce::MidiBuffer& dest, int capacityBytes) noexcept
{
    return copyWithin (source, dest, capacityBytes, start,
                       [start, length] (int at) { return at >= start && at - start < length; });
}

int copyMidi (const juce::MidiBuffer& source, juce::MidiBuffer& dest, int capacityBytes) noexcept
{
    return copyWithin (source, dest, capacityBytes, 0, [] (int) { return true; });
}

} // namespace Zel::lrva
