/*
 * Keeps the guide tone from doubling notes that are already sung: the sung notes overlapping a
 * time window become a list of MIDI numbers, and the block's MIDI is then rewritten so that those
 * numbers neither start nor go on sounding.
 */
#include "engine/GuideToneMidi.h"
#include <cmath>

namespace Zel::lrva
{

int midiNoteForCents (float pitchCents) noexcept
{
    // 0 cents gives 69, -900 gives 60, and 50 gives 69.5, which rounds to 70.
    const auto note = std::lround (pitchCents / 100.0f + 69.0f);
    return (int) juce::jlimit (0L, 127L, note);
}

int collectWithheldNotes (const SungNote* notes, int numNotes, double t0, double t1, WithheldNotes& out) noexcept
{
    int count = 0;
    for (int i = 0; i < numNotes && count < maximumWithheldNotes; ++i)
    {
        const auto& note = notes[i];
        if (note.beginSeconds > t1)
            break;
        if (note.endSeconds > t0)
            out[(size_t) count++] = midiNoteForCents (note.pitchCents);
    }
    // Entries of out from count on are left as they were, so readers must stop at the count.
    return count;
}

void buildGuideMidi (const juce::MidiBuffer& source, const int* withheld, int numWithheld, juce::MidiBuffer& dest) noexcept
{
    dest.clear();

    for (const auto event : source)
    {
        if (event.numBytes <= 0)
            continue;

        const auto status = event.data[0];
        // A note-on with velocity 0 acts as a note-off, so it passes even for a withheld note.
        if ((status & 0xf0) == 0x90 && event.numBytes >= 3 && event.data[2] > 0)
        {
            bool drop = false;
            for (int i = 0; i < numWithheld && ! drop; ++i)
                drop = withheld[i] == event.data[1];
            if (drop)
                continue;
        }

        if (status < 0xf0 && event.numBytes <= 3)
        {
            // Clearing the low nibble selects channel 1: 0x93 becomes 0x90. From 0xf0 up that
            // nibble is part of the message type, so those events are copied unchanged.
            juce::uint8 moved[3] = { (juce::uint8) (status & 0xf0), 0, 0 };
            for (int i = 1; i < event.numBytes; ++i)
                moved[i] = event.data[i];
            dest.addEvent (moved, event.numBytes, event.samplePosition);
        }
        else
        {
            dest.addEvent (event.data, event.numBytes, event.samplePosition);
        }
    }

    for (int i = 0; i < numWithheld; ++i)
    {
        // Ends a note that began before it was withheld; 0x80 is channel 1, where the copied
        // note-ons went.
        const juce::uint8 off[3] = { 0x80, (juce::uint8) withheld[i], 0 };
        dest.addEvent (off, 3, 0);
    }
}

} // namespace Zel::lrva
