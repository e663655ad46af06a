// The per-instance event context: voicing-time flushes, voice loads, session parameters shared by
// every context of the process, click counting through the mouse delegate, and the voicing table
// that the audio thread feeds while the message thread flushes it.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "settings/analytics/AnalyticsEventContext.h"
#include "settings/analytics/AnalyticsMouseEventDelegate.h"
#include "settings/analytics/AnalyticsValues.h"
#include "tests/app/AnalyticsTestSupport.h"
#include "tools/testsupport/RealtimeGuard.h"

#include <thread>

using namespace Zel::lrva::Analytics;

namespace
{
// Each test drives a context or its parts directly: it feeds counters, changes the voice, clicks
// through the mouse delegate or flushes, then checks both the logged events and the counters left
// behind. Contexts are locals of the test bodies, so they are destroyed while the fixture's
// `analytics` member is still there to receive what a destructor logs. The two VoicingTimeTable
// tests need no fixture, since they work on a table alone: one fills it beyond its capacity, the
// other lets a feeding thread race a walk that empties the counters.
class AnalyticsEventContextTest : public ::testing::Test
{
protected:
    /** Enters a key and gives it ms. */
    static void give (AnalyticsEventContext& context, const juce::String& voice, int style, int ms)
    {
        // The first add of a key only enters it and drops its time, so a zero goes first; without
        // it the ms of a new key would be lost.
        context.voicingTimeMs.add (voice, style, 0);
        context.voicingTimeMs.add (voice, style, ms);
    }

    LiravaTest::ScopedAnalytics analytics;
};

// The component serves as both event component and originator, and may be null. Only the click
// count varies; the button, position and zeroed pen values stay fixed.
juce::MouseEvent mouseEventOn (juce::Component* component, int clicks)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return { source, {}, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             component, component, now, {}, now, clicks, false };
}
} // namespace

TEST_F (AnalyticsEventContextTest, FlushReportsWholeSecondsPerKeyInKeyOrderThenSynthTime)
{
    AnalyticsEventContext context;
    // Keys go in out of order on purpose, so that the order of the events can only come from
    // sorting.
    give (context, "voice A", 2, 1500);
    give (context, "voice A", 0, 1999);
    give (context, "", -1, 3000);
    give (context, "voice B", 1, 999);
    context.synthTimeMs = 5500;

    context.flushVoicingTime();

    const auto& events = analytics.events();
    // Three voicing events and one for the synth time. Voice B has 999 ms, less than a whole
    // second, and gets no event.
    ASSERT_EQ (events.size(), 4u);
    // The empty voice sorts first, then style 0 before style 2 of the same voice. Seconds are cut,
    // not rounded: 1999 ms gives 1.
    const std::vector<std::tuple<juce::String, juce::String, juce::String>> expected {
        { "", "-1", "3" }, { "voice A", "0", "1" }, { "voice A", "2", "1" } };
    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (events[i].name, "smpl_voice_synth");
        EXPECT_EQ (events[i].eventType, voicingTimeEvent);
        // The keys are compared as a list, so a parameter that moves fails here as well as one
        // that is added or missing.
        EXPECT_EQ (events[i].parameters.getAllKeys(),
                   juce::StringArray ({ "event_time", "version", "voice", "singer_style", "voicing_seconds", "session_id", "engagement_time_msec" }));
        EXPECT_EQ (events[i].parameters["voice"], std::get<0> (expected[i]));
        EXPECT_EQ (events[i].parameters["singer_style"], std::get<1> (expected[i]));
        EXPECT_EQ (events[i].parameters["voicing_seconds"], std::get<2> (expected[i]));
        EXPECT_EQ (events[i].parameters["version"], "1.2.5");
    }
    EXPECT_EQ (events[3].name, "synth_time");
    EXPECT_EQ (events[3].parameters["synth_time"], "5");

    // Taken keys restart from 0 (the part beyond the last second is dropped); the one below a second keeps going.
    EXPECT_EQ (context.voicingTimeMs.find ("voice A", 0)->milliseconds.load(), 0);
    EXPECT_EQ (context.voicingTimeMs.find ("voice B", 1)->milliseconds.load(), 999);
    EXPECT_EQ (context.synthTimeMs.load(), 0);

    // Emptying the captured events first makes the check below speak for the second flush alone.
    // Voice B still holds its 999 ms then, so neither counter reaches a second.
    analytics.clearEvents();
    context.synthTimeMs = 999;
    context.flushVoicingTime();
    EXPECT_TRUE (analytics.events().empty());
    EXPECT_EQ (context.synthTimeMs.load(), 999);
}

TEST_F (AnalyticsEventContextTest, AVoiceLoadIsLoggedOncePerChange)
{
    AnalyticsEventContext context;
    // Six calls give three loads: the repeated bank-1 is silent, and the empty voice logs nothing
    // but still replaces the current one, so the bank-1 after it counts as a change again.
    for (const auto* voice : { "bank-1", "bank-1", "", "", "bank-1", "bank-2" })
        context.setVoice (voice);

    const auto loads = analytics.eventsOfType (voiceLoadEvent);
    ASSERT_EQ (loads.size(), 3u);
    EXPECT_EQ (loads[0].parameters["voice"], "bank-1");
    EXPECT_EQ (loads[1].parameters["voice"], "bank-1");
    EXPECT_EQ (loads[2].parameters["voice"], "bank-2");
    EXPECT_EQ (loads[0].name, "voice_load");
    EXPECT_EQ (loads[0].parameters.getAllKeys(),
               juce::StringArray ({ "event_time", "version", "voice", "session_id", "engagement_time_msec" }));
    EXPECT_EQ (context.currentVoice, "bank-2");
}

TEST_F (AnalyticsEventContextTest, SessionValuesAreSharedByLiveContextsAndStartAfreshAfterTheLast)
{
    {
        AnalyticsEventContext first;
        juce::StringPairArray before;
        first.addSessionParameters (before);
        // While the debug flag is off the key is left out altogether, not sent as 0.
        EXPECT_FALSE (before.containsKey ("debug_mode"));
        EXPECT_EQ (before["session_id"], "");
        // No previous event yet: measured from 1970.
        EXPECT_NEAR ((double) before["engagement_time_msec"].getLargeIntValue(), (double) juce::Time::currentTimeMillis(), 5000.0);

        // Values are written through the second context and read through the first, which works
        // only if both point to the same objects.
        AnalyticsEventContext second;
        *second.sessionId = "123";
        *second.debugFlag = true;
        *second.lastEventTime = juce::Time::getCurrentTime() - juce::RelativeTime::milliseconds (4007);

        juce::StringPairArray shared;
        first.addSessionParameters (shared);
        EXPECT_EQ (shared["debug_mode"], "1");
        EXPECT_EQ (shared["session_id"], "123");
        // The lower bound gives one millisecond of slack, the upper one two seconds for a slow
        // machine.
        EXPECT_GE (shared["engagement_time_msec"].getLargeIntValue(), 4006);
        EXPECT_LT (shared["engagement_time_msec"].getLargeIntValue(), 4007 + 2000);
        EXPECT_EQ (shared.getAllKeys(), juce::StringArray ({ "debug_mode", "session_id", "engagement_time_msec" }));

        // The stamp moved for everybody: an event right after measures from there.
        juce::StringPairArray next;
        second.addSessionParameters (next);
        EXPECT_LT (next["engagement_time_msec"].getLargeIntValue(), 2000);
    }

    // The block above has destroyed both contexts, so this one must not find their session id,
    // flag or stamp.
    AnalyticsEventContext fresh;
    EXPECT_EQ (*fresh.sessionId, "");
    EXPECT_FALSE (*fresh.debugFlag);
    EXPECT_EQ (fresh.lastEventTime->toMilliseconds(), 0);
}

TEST_F (AnalyticsEventContextTest, ClicksAreCountedFromTheTagOfTheClickedComponentOnly)
{
    AnalyticsEventContext context;
    AnalyticsMouseEventDelegate delegate (&context);

    juce::Component parent, both, singleOnly, numeric, untagged;
    parent.getProperties().set (EventTag::MouseSingleClick, "parent");
    // An untagged child in a tagged parent: a click on the child must not be credited to the
    // parent, so no "parameter_parent" may show up in the counts.
    parent.addAndMakeVisible (untagged);
    both.getProperties().set (EventTag::MouseSingleClick, "formant");
    both.getProperties().set (EventTag::MouseDoubleClick, "formant");
    singleOnly.getProperties().set (EventTag::MouseSingleClick, "air");
    numeric.getProperties().set (EventTag::MouseSingleClick, 7);

    // JUCE delivers a press for each click of a double click.
    const auto doubleClick = [&] (juce::Component& c)
    {
        // The two presses each add to the click count of the tag, while the last call adds to the
        // double click total, and only for a component with a double click tag. Hence "air"
        // reaches 2 without raising that total.
        delegate.mouseDown (mouseEventOn (&c, 1));
        delegate.mouseDown (mouseEventOn (&c, 2));
        delegate.mouseDoubleClick (mouseEventOn (&c, 2));
    };

    doubleClick (both);
    doubleClick (singleOnly);
    delegate.mouseDown (mouseEventOn (&numeric, 1));
    delegate.mouseDown (mouseEventOn (&untagged, 1));
    delegate.mouseDown (mouseEventOn (nullptr, 1));

    std::map<juce::String, int> counts;
    // Atomics can't be copied along with their map, so the values are loaded into a plain one.
    // Comparing whole maps also catches entries that should not exist.
    for (const auto& [name, count] : context.clickCounts)
        counts[name] = count.load();
    EXPECT_EQ (counts, (std::map<juce::String, int> { { "parameter_formant", 2 }, { "parameter_air", 2 }, { "parameter_7", 1 } }));
    EXPECT_EQ (context.doubleClickCount.load(), 1);

    context.countingDisabled = true;
    doubleClick (both);
    EXPECT_EQ (context.clickCounts["parameter_formant"].load(), 2);
    EXPECT_EQ (context.doubleClickCount.load(), 1);
}

TEST_F (AnalyticsEventContextTest, DisabledCountingStopsTheAudioFeedButNotVoiceLoadsOrTheFlush)
{
    AnalyticsEventContext context;
    context.countSoundingBlock ("v", 0, 480, 48000.0); // enters the key: totals only
    // 480 samples at 48 kHz are 10 ms and 48000 are 1000 ms. The totals take both and reach 1010,
    // but the key misses its entering block and holds 1000.
    context.countSoundingBlock ("v", 0, 48000, 48000.0);
    EXPECT_EQ (context.synthTimeMs.load(), 1010);
    EXPECT_EQ (context.usageTimeMs.load(), 1010);
    EXPECT_EQ (context.voicingTimeMs.find ("v", 0)->milliseconds.load(), 1000);

    context.countingDisabled = true;
    context.countSoundingBlock ("v", 0, 48000, 48000.0);
    context.countSoundingBlock ("w", 1, 48000, 48000.0);
    EXPECT_EQ (context.synthTimeMs.load(), 1010);
    // The block for "w" was refused before it could enter a key.
    EXPECT_EQ (context.voicingTimeMs.size(), 1);

    context.setVoice ("bank");
    // Time counted before the switch is still reported: 1000 ms of voicing and 1010 ms of synth
    // time give one event each.
    context.flushVoicingTime();
    EXPECT_EQ (analytics.eventsOfType (voiceLoadEvent).size(), 1u);
    EXPECT_EQ (analytics.eventsOfType (voicingTimeEvent).size(), 1u);
    EXPECT_EQ (analytics.eventsOfType (synthTimeEvent).size(), 1u);

    // Whole milliseconds per block: 441 samples at 44100 Hz are 10 ms, 440 are 9.
    AnalyticsEventContext rates;
    // 440 samples are 9.98 ms, cut to 9, so the sum is 10 + 9 = 19. An empty block and a sample
    // rate of 0 add nothing.
    rates.countSoundingBlock ("v", 0, 441, 44100.0);
    rates.countSoundingBlock ("v", 0, 440, 44100.0);
    rates.countSoundingBlock ("v", 0, 0, 44100.0);
    rates.countSoundingBlock ("v", 0, 100, 0.0);
    EXPECT_EQ (rates.synthTimeMs.load(), 19);
}

TEST_F (AnalyticsEventContextTest, DestructionFlushesOnlyWhileTheTimerRuns)
{
    {
        AnalyticsEventContext stopped;
        stopped.synthTimeMs = 2000;
    }
    EXPECT_TRUE (analytics.events().empty());

    {
        AnalyticsEventContext running;
        running.synthTimeMs = 2000;
        // The interval is far longer than this block lives, so the single event comes from the
        // destructor and not from a timer tick.
        running.dispatcherTimer->startTimer (10000);
    }
    ASSERT_EQ (analytics.events().size(), 1u);
    EXPECT_EQ (analytics.events()[0].parameters["synth_time"], "2");
}

TEST (VoicingTimeTable, FeedingNeverAllocatesAndAFullTableKeepsItsKeys)
{
    VoicingTimeTable table;
    juce::StringArray voices;
    // Five more names than the table holds. They are built out here because making strings
    // allocates, which the guarded section below must not do.
    for (int i = 0; i < VoicingTimeTable::capacity + 5; ++i)
        voices.add ("voice " + juce::String (i));

    bool allEntered = true;
    const auto counts = LiravaTest::countRealtimeViolations ([&]
    {
        // The add stands left of the && so that it still runs after the first refusal.
        for (const auto& voice : voices)
            allEntered = table.add (voice, 3, 10) && allEntered;
        // The second pass gives 10 ms to the keys entered by the first, whose own 10 ms were
        // dropped. That is why "voice 0" ends at 10, not 20.
        for (const auto& voice : voices)
            table.add (voice, 3, 10);
    });

    EXPECT_TRUE (counts.isClean()) << counts;
    EXPECT_FALSE (allEntered);
    EXPECT_EQ (table.size(), VoicingTimeTable::capacity);
    EXPECT_EQ (table.find ("voice 0", 3)->milliseconds.load(), 10);
    // Indices 0 to capacity - 1 filled the table, so this is the first name that found no room.
    EXPECT_EQ (table.find (voices[VoicingTimeTable::capacity], 3), nullptr);
}

TEST (VoicingTimeTable, NoTimeIsLostWhileAFlushWalksTheTable)
{
    // The audio thread enters keys and adds while the message thread takes counters away.
    VoicingTimeTable table;
    constexpr int blocks = 200000;
    std::atomic<bool> done { false };
    juce::int64 taken = 0;

    std::thread audio ([&]
    {
        const juce::String voices[] = { "a", "b", "c", "d" };
        for (int i = 0; i < blocks; ++i)
            table.add (voices[i % 4], i % 7, 3);
        done = true;
    });

    // The exchange reads and zeroes a counter in one step. With a separate load and store, time
    // added between the two would vanish and the sum below would fall short.
    while (! done.load())
        for (auto* entry : table.entriesInKeyOrder())
            taken += entry->milliseconds.exchange (0);
    audio.join();

    // Collects what was added after the loop's last walk. With the thread joined, nothing can be
    // added behind this one.
    for (auto* entry : table.entriesInKeyOrder())
        taken += entry->milliseconds.exchange (0);

    // Each key's first block enters it with 0.
    EXPECT_EQ (taken, (juce::int64) (blocks - table.size()) * 3);
    // 4 and 7 share no factor, so the pairs of voice and style repeat every 28 blocks. With 28
    // entering blocks dropped, the sum is (200000 - 28) * 3 = 599916 ms.
    EXPECT_EQ (table.size(), 28);

    const auto ordered = table.entriesInKeyOrder();
    // Strictly ascending neighbours also prove that no key was entered twice.
    for (size_t i = 1; i < ordered.size(); ++i)
        EXPECT_TRUE (VoicingKey (ordered[i - 1]->voice, ordered[i - 1]->style) < VoicingKey (ordered[i]->voice, ordered[i]->style));
}
