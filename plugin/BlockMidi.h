#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include <cstdint>

namespace Zel::lrva
{

/** Bytes one event takes in a juce::MidiBuffer: its sample position, its size and its data. */
constexpr int midiBufferBytesFor (int dataBytes) noexcept
{
    return (int) sizeof (std::int32_t) + (int) sizeof (std::uint16_t) + dataBytes;
}

/** A host's full MIDI buffer for one block: 4096 three-byte events. */
constexpr int hostMidiBufferBytes = 4096 * midiBufferBytesFor (3);

/** All-notes-off and a note-off for every note, the clean-up the MIDI command queue adds. */
constexpr int cleanUpMidiBytes = 129 * midiBufferBytesFor (3);

/** What the audio block's own MIDI storage is sized to when audio is prepared. */
constexpr int preparedMidiBufferBytes = hostMidiBufferBytes + cleanUpMidiBytes;

/** dest := the events of source at sample positions start .. start + length - 1, moved to begin at 0,
    as far as they fit in capacityBytes (the storage dest was given), so dest never grows; later
    events are dropped. Returns the number dropped. */
int copyMidiRange (const juce::MidiBuffer& source, int start, int length, juce::MidiBuffer& dest, int capacityBytes) noexcept;

/** dest := every event of source that fits in capacityBytes. Returns the number dropped. */
int copyMidi (const juce::MidiBuffer& source, juce::MidiBuffer& dest, int capacityBytes) noexcept;

} // namespace Zel::lrva
