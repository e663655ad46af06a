/*
 * Runs queued clean-up commands over a block's MIDI events. queueNoteCleanUp puts its two commands
 * on a list under the lock; applyIfFree later walks a list over the buffer and empties it under
 * the same lock, which thereby guards scratch as well. Commands run in list order, so that order
 * decides what the block ends up holding.
 */
#include "engine/MidiCommandQueue.h"

namespace Zel::lrva
{

MidiBufferCommandQueue::MidiBufferCommandQueue()
{
    scratch.ensureSize (8192);
}

void MidiBufferCommandQueue::queueNoteCleanUp()
{
    // juce::CriticalSection is re-entrant, so a caller that already holds it does not deadlock
    // here.
    const juce::ScopedLock sl (lock);
    // Order matters: dropping note events after adding the note-offs would remove them again.
    startOfBlockCommands.addIfNotAlreadyThere (dropNoteEvents);
    startOfBlockCommands.addIfNotAlreadyThere (allNotesOff);
}

void MidiBufferCommandQueue::applyIfFree (juce::Array<int>& commands, juce::MidiBuffer& midi) noexcept
{
    const juce::ScopedTryLock stl (lock);
    if (! stl.isLocked())
        return;

    applyMidiBufferCommands (commands.begin(), commands.size(), midi, scratch);
    // clearQuick keeps the array's storage, so emptying the list frees no memory on the audio
    // thread.
    commands.clearQuick();
}

void applyMidiBufferCommands (const int* commands, int count, juce::MidiBuffer& midi)
{
    juce::MidiBuffer scratch;
    applyMidiBufferCommands (commands, count, midi, scratch);
}

void applyMidiBufferCommands (const int* commands, int count, juce::MidiBuffer& midi, juce::MidiBuffer& scratch)
{
    for (int i = 0; i < count; ++i)
    {
        switch (commands[i])
        {
            case allNotesOff:
            {
                const juce::uint8 allOff[] = { 0xb0, 0x7b, 0x00 };
                midi.addEvent (allOff, 3, 0);
                for (int note = 0; note < 128; ++note)
                {
                    const juce::uint8 off[] = { 0x80, (juce::uint8) note, 0x00 };
                    midi.addEvent (off, 3, 0);
                }
                break;
            }
            case dropNoteEvents:
            {
                // The kept events are a subset, so copying them back fits the block's own storage.
                scratch.clear();
                // The mask ignores the channel and the on/off bit: 0x93 and 0x85 both give 0x80
                // and are dropped, while 0xb0 gives 0xa0 and is kept.
                for (const auto event : midi)
                    if (event.numBytes > 0 && (event.data[0] & 0xe0) != 0x80)
                        scratch.addEvent (event.data, event.numBytes, event.samplePosition);
                midi.clear();
                midi.addEvents (scratch, 0, -1, 0);
                break;
            }
            default:
                break;
        }
    }
}

} // namespace Zel::lrva
