// The controller-state table: fixed entries that lookups never add to, the fallback entry, the
// controller-number table, and the changed flag taken in one step.
#include <gtest/gtest.h>

#include "engine/MidiControlMap.h"

#include <stdexcept>

using namespace Zel::lrva;

TEST (MidiControlMap, LookupsFindTheFixedEntriesAndNeverAddOne)
{
    const auto map = createMidiControlMap();
    ASSERT_EQ (map->size(), 4u);
    auto* power = map->find ("SynthRTEngine::Power");
    ASSERT_NE (power, nullptr);

    struct Case { const char* id; bool own; };
    // The flag own says whether the table holds an entry for the id. "null", the text given for
    // unmapped controllers, has none, so it ends at the fallback entry.
    const Case cases[] = {
        { "SynthRTEngine::Power", true }, { "SynthRTEngine::VibratoManual", true }, { "SynthRTEngine::OutGain", true },
        { "dummy", true }, { "null", false }, { "SynthRTEngine::Formant", false }, { "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        EXPECT_EQ (map->contains (c.id), c.own);
        if (c.own)
        {
            // Addresses are compared, not values: every lookup must lead to the same stored state,
            // since a copy would miss later changes.
            EXPECT_EQ (&map->atOrDummy (c.id), map->find (c.id));
            EXPECT_EQ (&map->at (c.id), map->find (c.id));
        }
        else
        {
            EXPECT_EQ (map->find (c.id), nullptr);
            EXPECT_EQ (&map->atOrDummy (c.id), map->find ("dummy"));
            try
            {
                map->at (c.id);
                ADD_FAILURE() << "no throw";
            }
            catch (const std::out_of_range& e)
            {
                EXPECT_STREQ (e.what(), "map::at:  key not found");
            }
        }
    }
    // The failed lookups above must not have inserted anything, as operator[] of a standard map
    // would.
    EXPECT_EQ (map->size(), 4u);
    EXPECT_EQ (map->find ("SynthRTEngine::Power"), power) << "entries never move";

    // Ids given twice, or "dummy" among them, still make one entry each.
    const MidiControlMap twice (juce::StringArray { "a", "a", "dummy" });
    EXPECT_EQ (twice.size(), 2u);
}

TEST (MidiControlMap, ControllerNumbersNameTheirEngineParameter)
{
    struct Case { int controller; const char* id; };
    // Besides the three mapped controllers, this covers unmapped numbers and both sides of the
    // MIDI range 0 to 127.
    const Case cases[] = { { 1, "SynthRTEngine::VibratoManual" }, { 7, "SynthRTEngine::OutGain" }, { 11, "SynthRTEngine::Power" },
                           { 0, "null" }, { 2, "null" }, { 74, "null" }, { -1, "null" }, { 128, "null" } };
    for (const auto& c : cases)
        EXPECT_EQ (getMidiControlledParameterId (c.controller), c.id) << c.controller;

    // One text for the program's life: a 16 ms poll builds no string.
    EXPECT_EQ (&getMidiControlledParameterId (11), &getMidiControlledParameterId (11));
}

TEST (MidiControlMap, EachArrivalIsTakenExactlyOnce)
{
    MidiControlState state;
    // A fresh state has nothing to take.
    EXPECT_FALSE (state.takeChanged());

    // One arrival sets the value, the active mark and the changed flag; taking clears only the
    // last of them.
    state.receive (90);
    EXPECT_EQ (state.value.load(), 90);
    EXPECT_TRUE (state.active.load());
    EXPECT_TRUE (state.takeChanged());
    EXPECT_FALSE (state.takeChanged());
    EXPECT_TRUE (state.active.load()) << "taking the flag leaves the override";

    state.receive (3);
    state.receive (4);
    EXPECT_TRUE (state.takeChanged()) << "several arrivals between two takes give one";
    // The latest value wins: 3 is overwritten by 4 before anyone takes it.
    EXPECT_EQ (state.value.load(), 4);
    EXPECT_FALSE (state.takeChanged());
}
