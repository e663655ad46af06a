#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include <array>

namespace Zel::lrva
{

/** A note of the current render resource, as the guide tone's withholding sees it. */
struct SungNote
{
    double beginSeconds = 0.0;
    double endSeconds = 0.0;
    float pitchCents = 0.0f; ///< relative to A4 (MIDI note 69)
};

constexpr int maximumWithheldNotes = 64;
using WithheldNotes = std::array<int, maximumWithheldNotes>;

/** Collects, in note order, the MIDI numbers of notes with begin <= t1 and end > t0; stops at the first
    note beginning after t1 (the list is ordered by begin) and after 64 notes. Returns the count. */
int collectWithheldNotes (const SungNote* notes, int numNotes, double t0, double t1, WithheldNotes& out) noexcept;

/** MIDI note of a pitch in cents: cents / 100 + 69, rounded half away from zero, clamped to 0..127. */
int midiNoteForCents (float pitchCents) noexcept;

/** Copies the block's events for the guide tone: channel messages moved to channel 1, note-ons of
    withheld notes dropped, then a note-off at sample 0 for every withheld note. dest is cleared first
    and keeps its storage. */
void buildGuideMidi (const juce::MidiBuffer& source, const int* withheld, int numWithheld, juce::MidiBuffer& dest) noexcept;

} // namespace Zel::lrva
