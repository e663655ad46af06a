#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

namespace Zel::lrva
{

/** Clean-ups the audio thread applies to a block's MIDI when asked from another thread. */
enum MidiBufferCommand : int
{
    dropNoteEvents = 0, ///< remove every note-on and note-off of the block
    allNotesOff    = 1  ///< add controller 123 and a note-off for every note at sample 0
};

/** Commands queued by state restores and suspends; the audio thread only ever try-locks this. */
struct MidiBufferCommandQueue
{
    MidiBufferCommandQueue();

    juce::Array<int> startOfBlockCommands;
    juce::Array<int> endOfBlockCommands;
    juce::CriticalSection lock;

    /** Room for the events a block keeps, reserved up front so the audio thread need not allocate. */
    juce::MidiBuffer scratch;

    /** Queues dropNoteEvents then allNotesOff for the next block start, each once. Caller may already hold the lock. */
    void queueNoteCleanUp();

    /** Audio thread: applies and empties one list if the lock is free, else leaves it for the next block. */
    void applyIfFree (juce::Array<int>& commands, juce::MidiBuffer& midi) noexcept;
};

/** Applies the commands in order to midi; unknown values are ignored. */
void applyMidiBufferCommands (const int* commands, int count, juce::MidiBuffer& midi);

/** The same, filtering through a caller-owned scratch buffer instead of a fresh one. */
void applyMidiBufferCommands (const int* commands, int count, juce::MidiBuffer& midi, juce::MidiBuffer& scratch);

} // namespace Zel::lrva
