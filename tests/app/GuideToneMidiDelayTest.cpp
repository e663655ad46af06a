// The guide tone's MIDI held back by the voice's latency: where each event comes out, in order,
// whatever the block size, and nothing lost when the store is full.
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <vector>

#include "plugin/GuideToneMidiDelay.h"
#include "tools/testsupport/RealtimeGuard.h"

namespace
{
using Zel::lrva::GuideToneMidiDelay;

// One emitted event, placed on the timeline of the whole run rather than inside its block, so that
// runs cut into different block sizes compare equal.
struct Out
{
    long long at; ///< absolute sample
    int note;
    bool on;
    bool operator== (const Out& o) const { return at == o.at && note == o.note && on == o.on; }
};

/** Runs events (absolute positions) through the delay in blocks of the given sizes (cycled), the
    delay for each block from delayFor; what comes out, at absolute samples. */
std::vector<Out> run (GuideToneMidiDelay& delay, const std::vector<std::pair<int, juce::MidiMessage>>& events, int total,
                      const std::vector<int>& blocks, const std::function<int (long long)>& delayFor)
{
    std::vector<Out> result;
    // Both buffers get their room here, before the guarded call, so that process can write its
    // output without growing a buffer.
    juce::MidiBuffer in, out;
    in.ensureSize (4096);
    out.ensureSize ((size_t) GuideToneMidiDelay::outputBytesFor (delay.getCapacity()));
    size_t b = 0;
    for (long long start = 0; start < total; )
    {
        // The sizes repeat in turn, and the last block is cut to whatever is left of total.
        const int n = (int) std::min<long long> (blocks[b++ % blocks.size()], total - start);
        // Only the input is cleared here. The loop below reads everything in out after each block,
        // so process must start out afresh or earlier events would be counted twice.
        in.clear();
        for (const auto& [at, m] : events)
            if (at >= start && at < start + n)
                in.addEvent (m, (int) (at - start));
        // The delay is looked up once per block, at the block's first sample, and holds for
        // everything arriving in that block. The lookup runs inside the guard, so delayFor must
        // not allocate either.
        const auto counts = LiravaTest::countRealtimeViolations ([&] { delay.process (in, n, delayFor (start), out); });
        EXPECT_TRUE (counts.isClean()) << counts;
        for (const auto m : out)
        {
            EXPECT_LT (m.samplePosition, n) << "inside its block";
            const auto message = m.getMessage();
            result.push_back ({ start + m.samplePosition, message.getNoteNumber(), message.isNoteOn() });
        }
        start += n;
    }
    return result;
}

// Two of these share sample 700: the end of note 60 and the start of note 64. Their list order is
// what the ordering checks rely on.
const std::vector<std::pair<int, juce::MidiMessage>> twoNotes {
    { 100, juce::MidiMessage::noteOn (1, 60, 1.0f) },  { 700, juce::MidiMessage::noteOff (1, 60) },
    { 700, juce::MidiMessage::noteOn (1, 64, 1.0f) },  { 2000, juce::MidiMessage::noteOff (1, 64) },
};
} // namespace

TEST (GuideToneMidiDelay, EachEventComesOutItsDelayLaterWhateverTheBlocks)
{
    struct Case
    {
        int delay;
        std::vector<int> blocks;
    };
    // With delay 994 and blocks of 512, the event at 100 is due at 1094, which is offset 70 of the
    // third block. With blocks of 4096 it enters and leaves in the same block.
    const Case cases[] = {
        { 0, { 512 } }, { 994, { 512 } }, { 994, { 1 } }, { 994, { 31 } }, { 994, { 4096 } },
        { 994, { 64, 7, 513, 1, 200 } }, { 5000, { 64 } }, { 1, { 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("delay ") + juce::String (c.delay) + ", first block " + juce::String (c.blocks.front()));
        GuideToneMidiDelay delay;
        delay.prepare (64);
        // The run of 9000 outlasts the latest due time, 2000 + 5000 = 7000, so nothing may still
        // be held at the end.
        const auto out = run (delay, twoNotes, 9000, c.blocks, [&] (long long) { return c.delay; });
        const std::vector<Out> expected { { 100 + c.delay, 60, true }, { 700 + c.delay, 60, false },
                                          { 700 + c.delay, 64, true }, { 2000 + c.delay, 64, false } };
        ASSERT_EQ (out.size(), 4u);
        EXPECT_EQ (out[0], expected[0]);
        EXPECT_EQ (out[1], expected[1]);
        EXPECT_EQ (out[2], expected[2]) << "the note-on after the note-off at the same sample";
        EXPECT_EQ (out[3], expected[3]);
        EXPECT_EQ (delay.getNumHeld(), 0);
    }
}

TEST (GuideToneMidiDelay, AShorterDelayNeverLetsALaterEventOvertake)
{
    // The latency drops from 994 to 10 between the note-on and its note-off: the note-off waits for
    // the note-on instead of coming out first (a note that would then hang).
    GuideToneMidiDelay delay;
    delay.prepare (64);
    // Sample 700 lies in the block starting at 640, the first one with delay 10. Its events would
    // be due at 710, ahead of the note-on from sample 100, due at 1094.
    const auto out = run (delay, twoNotes, 9000, { 64 }, [] (long long start) { return start < 640 ? 994 : 10; });
    ASSERT_EQ (out.size(), 4u);
    EXPECT_EQ (out[0], (Out { 1094, 60, true }));
    EXPECT_EQ (out[1], (Out { 1094, 60, false }));
    EXPECT_EQ (out[2], (Out { 1094, 64, true }));
    // By sample 2000 the queue has caught up: 2000 + 10 is later than 1094, so the short delay
    // applies unchanged.
    EXPECT_EQ (out[3], (Out { 2010, 64, false }));
}

TEST (GuideToneMidiDelay, AFullStoreLetsTheOldestOutEarlyAndLosesNothing)
{
    GuideToneMidiDelay delay;
    // All 20 events fall within samples 0 to 95, so they arrive in the first block of 256 while
    // none is due before 1000. That overfills a store prepared for 4.
    delay.prepare (4);
    std::vector<std::pair<int, juce::MidiMessage>> many;
    for (int i = 0; i < 10; ++i)
    {
        many.push_back ({ 10 * i, juce::MidiMessage::noteOn (1, 40 + i, 1.0f) });
        many.push_back ({ 10 * i + 5, juce::MidiMessage::noteOff (1, 40 + i) });
    }
    const auto out = run (delay, many, 4000, { 256 }, [] (long long) { return 1000; });
    ASSERT_EQ (out.size(), many.size()) << "every event comes out";
    for (size_t i = 0; i < out.size(); ++i)
    {
        // For events pushed out early, only their identity and order are fixed. Their exact times
        // are left open, apart from never going backwards.
        EXPECT_EQ (out[i].note, many[i].second.getNoteNumber()) << i;
        EXPECT_EQ (out[i].on, many[i].second.isNoteOn()) << i;
        if (i > 0)
        {
            EXPECT_GE (out[i].at, out[i - 1].at) << "in order";
        }
    }
    EXPECT_EQ (out.back().at, 95 + 1000) << "the last ones keep their delay";
}

TEST (GuideToneMidiDelay, OnlyChannelMessagesAreHeldAndPreparationForgets)
{
    GuideToneMidiDelay delay;
    delay.prepare (16);
    const juce::uint8 sysex[] = { 0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7 };
    std::vector<std::pair<int, juce::MidiMessage>> events { { 3, juce::MidiMessage (sysex, (int) sizeof (sysex)) },
                                                             { 4, juce::MidiMessage::noteOn (1, 60, 1.0f) } };
    // The note-on at 4 would be due at 504, well past this run of 100, so an empty output is right
    // and the event must still be held.
    auto out = run (delay, events, 100, { 100 }, [] (long long) { return 500; });
    EXPECT_TRUE (out.empty());
    EXPECT_EQ (delay.getNumHeld(), 1) << "the note-on waits; the system-exclusive message is not the guide tone's";

    delay.prepare (16);
    EXPECT_EQ (delay.getNumHeld(), 0);
    // Positions start again at 0 and the run is far longer than the delay, so a leftover note-on
    // would have time to show up.
    out = run (delay, {}, 2000, { 100 }, [] (long long) { return 500; });
    EXPECT_TRUE (out.empty()) << "nothing held from before the preparation";
}
