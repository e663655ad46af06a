/*
 * Checks the commands that clean up a MIDI block and the queue that carries them. The first tests
 * pass command numbers straight to applyMidiBufferCommands and compare the buffer before and
 * after. The last one fills the queue, tries to apply it while another thread holds the lock, then
 * applies it for real. All of them start from the same four-event block.
 */
#include <gtest/gtest.h>
#include "engine/MidiCommandQueue.h"
#include <thread>

using namespace Zel::lrva;

namespace
{
std::vector<std::pair<int, juce::MidiMessage>> eventsOf (const juce::MidiBuffer& midi)
{
    std::vector<std::pair<int, juce::MidiMessage>> events;
    for (const auto e : midi)
        events.emplace_back (e.samplePosition, e.getMessage());
    return events;
}

juce::MidiBuffer sampleBlock()
{
    // Two note events and two others, at separate positions, so a test can tell by position which
    // ones survived.
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 50);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 100);
    midi.addEvent (juce::MidiMessage::noteOff (3, 62), 200);
    midi.addEvent (juce::MidiMessage::controllerEvent (2, 7, 100), 300);
    return midi;
}
} // namespace

TEST (MidiBufferCommands, DropThenAllOffLeavesOnlyNonNoteEventsAndTheNoteOffs)
{
    auto midi = sampleBlock();
    const int commands[] = { dropNoteEvents, allNotesOff };
    applyMidiBufferCommands (commands, 2, midi);

    const auto events = eventsOf (midi);
    // One all-notes-off and 128 note-offs make 129; the pitch wheel and the controller remain from
    // the block.
    ASSERT_EQ (events.size(), 129u + 2u);
    EXPECT_EQ (events[0].first, 0);
    EXPECT_TRUE (events[0].second.isAllNotesOff());
    EXPECT_EQ (events[0].second.getChannel(), 1);
    for (int n = 0; n < 128; ++n)
    {
        const auto& [position, message] = events[(size_t) n + 1];
        EXPECT_EQ (position, 0);
        ASSERT_EQ (message.getRawDataSize(), 3);
        EXPECT_EQ (message.getRawData()[0], 0x80);
        EXPECT_EQ (message.getRawData()[1], n);
        EXPECT_EQ (message.getRawData()[2], 0);
    }
    EXPECT_EQ (events[129].first, 50);
    EXPECT_TRUE (events[129].second.isPitchWheel());
    EXPECT_EQ (events[130].first, 300);
    EXPECT_TRUE (events[130].second.isController());
}

TEST (MidiBufferCommands, EmptyAndUnknownCommandsChangeNothing)
{
    // The numbers 2, -1 and 99 match no command.
    for (const std::vector<int>& commands : { std::vector<int> {}, std::vector<int> { 2, -1, 99 } })
    {
        auto midi = sampleBlock();
        applyMidiBufferCommands (commands.data(), (int) commands.size(), midi);
        EXPECT_EQ (eventsOf (midi).size(), 4u);
    }
}

TEST (MidiBufferCommandQueue, QueuesOnceAndTheAudioSideSkipsWhileLocked)
{
    MidiBufferCommandQueue queue;
    queue.queueNoteCleanUp();
    queue.queueNoteCleanUp();
    // The second call adds nothing, otherwise four commands would stand here.
    EXPECT_EQ (queue.startOfBlockCommands, juce::Array<int> ({ 0, 1 }));

    juce::MidiBuffer midi = sampleBlock();
    {
        const juce::ScopedLock held (queue.lock); // a restore in progress on the message thread
        // JUCE's CriticalSection is re-entrant, so only a second thread finds the lock taken.
        std::thread audio ([&] { queue.applyIfFree (queue.startOfBlockCommands, midi); });
        audio.join();
        EXPECT_EQ (eventsOf (midi).size(), 4u);
        EXPECT_EQ (queue.startOfBlockCommands.size(), 2);
    }

    queue.applyIfFree (queue.startOfBlockCommands, midi);
    // 129 added events plus the two survivors.
    EXPECT_EQ (eventsOf (midi).size(), 131u);
    EXPECT_TRUE (queue.startOfBlockCommands.isEmpty());
}
