// Work items and feature rows of the timing prediction.
#include <gtest/gtest.h>

#include <cmath>

#include "core/models/TimingNotes.h"
#include "tests/core/TimingTestSupport.h"

namespace
{
using namespace Tvk;
using TimingTest::rest;
using TimingTest::sung;

// Checks the path from note records to timing input: notes become work items with boundary items
// around them, and each item becomes a row of 82 floats whose slots are checked one by one. This
// helper runs that path for one note, adding timingBoundaryItems to the index because the items
// start with padding. The row is filled with -1 beforehand, so a slot that buildFeatureRow leaves
// unwritten differs from an expected 0.
std::vector<float> rowOf (const std::vector<TimingTest::NoteSpec>& specs, std::size_t note)
{
    // The notes need a name of their own because the sequence points into this vector, which must
    // live until the work items are built.
    const auto notes = TimingTest::makeNotes (specs);
    const auto items = buildWorkItems (TimingTest::sequenceOf (notes), true);
    std::vector<float> row (82, -1.0f);
    buildFeatureRow (items, note + timingBoundaryItems, row.data());
    return row;
}

TEST (TimingFeatures, NoteNumbersAndNames)
{
    // Zero cents is note 69 and 100 cents make a semitone. The offset is rounded with halves going
    // away from zero: -50 gives -1 and so 68, 50 gives 70, 5950 gives 60 and so 129, 6050 gives 61
    // and so 130. Number 129 carries the rest name "xx", and a cents value that is not a number
    // lands there too.
    const std::vector<std::tuple<float, std::int32_t, std::string>> cases {
        { 0.0f, 69, "A3" },    { -900.0f, 60, "C3" },  { -50.0f, 68, "G#3" }, { 50.0f, 70, "A#3" },
        { 5950.0f, 129, "xx" }, { 6000.0f, 129, "xx" }, { 6049.0f, 129, "xx" }, { 6050.0f, 130, "A#8" },
        { -4500.0f, 24, "C0" }, { std::nanf (""), 129, "xx" },
    };
    for (const auto& [cents, midi, name] : cases)
    {
        EXPECT_EQ (midiNumberOf (cents), midi) << cents;
        EXPECT_EQ (noteNameOf (midi), name) << cents;
    }
    // The round trip stops at 128 because 129 is named "xx" and not as a pitch.
    for (std::int32_t midi = 24; midi <= 128; ++midi)
        EXPECT_EQ (noteNameToMidi (noteNameOf (midi)), midi);
    EXPECT_EQ (noteNameToMidi ("XX"), 129);
    EXPECT_EQ (noteNameToMidi ("Bb3"), 70);
    EXPECT_EQ (midiNumberOf (1.0e30f), 1000069); // clamped, not undefined
}

TEST (TimingFeatures, WorkItemsAndSilence)
{
    auto soft = sung (1, 2, 0, { "a" });
    soft.rest = 2;
    const auto notes = TimingTest::makeNotes ({ rest (0, 1, { "Sil" }), soft, sung (2, 3, 0, { "br" }), rest (3, 4),
                                               sung (4, 5, 6000, { "k", "a" }, { 4, 5 }) });
    const auto items = buildWorkItems (TimingTest::sequenceOf (notes), true);
    // Three boundary items stand before the notes and three after, so note n is item n + 3 in the
    // checks below.
    ASSERT_EQ (items.size(), notes.size() + 6);
    EXPECT_TRUE (isSilentItem (items[0]));
    EXPECT_EQ (items[0].lyric, "sil");
    EXPECT_TRUE (isSilentItem (items[3]));      // lyric "Sil"
    EXPECT_EQ (items[4].name, "A3");            // rest flag 2 is sung
    EXPECT_FALSE (isSilentItem (items[4]));
    EXPECT_TRUE (isSilentItem (items[5]));      // lyric "br"
    EXPECT_EQ (items[6].name, "xx");
    EXPECT_FALSE (isSilentItem (items[6]));     // a rest without lyric is not silent
    EXPECT_EQ (items[7].lyric, "k-a");
    EXPECT_EQ (items[7].values, (std::vector<std::int32_t> { 4, 5 }));
    // With the second argument false, the item is still built but its values are left out.
    EXPECT_EQ (buildWorkItems (TimingTest::sequenceOf (notes), false)[7].values.size(), 0u);
    // Splitting keeps empty pieces, so an empty lyric gives one empty phoneme and never an empty
    // list.
    EXPECT_EQ (phonemeListOf (""), std::vector<std::string> { "" });
    EXPECT_EQ (phonemeListOf ("a--b"), (std::vector<std::string> { "a", "", "b" }));
}

TEST (TimingFeatures, SyllableShape)
{
    // "s t r ay": u = 3 lands in the coda block together with zero coda phonemes.
    auto row = rowOf ({ rest (0, 1), sung (1, 2, 0, { "s", "t", "r", "ay" }), rest (2, 3) }, 1);
    // Slots 0 to 2 count the phonemes before the nucleus and slots 3 to 5 those after it. Three
    // before gives slot 3, and none after gives slot 3 + 0, the same one.
    for (int p = 0; p < 6; ++p)
        EXPECT_EQ (row[p], p == 3 ? 1.0f : 0.0f) << p;
    // Four blocks of 15 classes start at 6, 21, 36 and 51. They describe the first phoneme, the
    // one before the nucleus, the one after it and the last; class 14 means there is none.
    EXPECT_EQ (row[6 + 10], 1.0f);  // first phoneme "s": voiceless fricative
    EXPECT_EQ (row[21 + 8], 1.0f);  // before the nucleus "r": liquid
    EXPECT_EQ (row[36 + 14], 1.0f); // no coda
    EXPECT_EQ (row[51 + 14], 1.0f);

    row = rowOf ({ rest (0, 1), sung (1, 2, 0, { "a", "n", "t" }), rest (2, 3) }, 1);
    EXPECT_EQ (row[0], 1.0f);       // u = 0
    EXPECT_EQ (row[3 + 2], 1.0f);   // two coda phonemes
    EXPECT_EQ (row[6 + 14], 1.0f);
    EXPECT_EQ (row[36 + 3], 1.0f);  // "n" just after the nucleus
    EXPECT_EQ (row[51 + 9], 1.0f);  // "t" last
}

TEST (TimingFeatures, DurationIntervalAndBeatCodes)
{
    // For a length of 1 the logarithm is 0, so t is about 0.812 and the two bins share a weight of
    // 1 as 0.188 and 0.812. Long notes clamp to the second bin, zero length to the first.
    const float t = (0.0f + 2.9957323f) / 3.6888795f;
    auto row = rowOf ({ sung (0, 1, 0, { "a" }) }, 0);
    EXPECT_FLOAT_EQ (row[76], 1.0f - t);
    EXPECT_FLOAT_EQ (row[77], t);
    row = rowOf ({ sung (0, 2.5, 0, { "a" }) }, 0);
    EXPECT_EQ (row[76], 0.0f);
    EXPECT_EQ (row[77], 1.0f);
    row = rowOf ({ sung (1, 1, 0, { "a" }) }, 0);
    EXPECT_EQ (row[76], 1.0f);
    EXPECT_EQ (row[77], 0.0f);
    row = rowOf ({ sung (2, 1, 0, { "a" }) }, 0); // negative length: not a number, both bins 0
    EXPECT_EQ (row[76], 0.0f);
    EXPECT_EQ (row[77], 0.0f);

    const auto part = std::vector<TimingTest::NoteSpec> { sung (0, 1, 0, { "a" }), sung (1, 2, 1200, { "a" }),
                                                          sung (2, 3, 0, { "a" }), sung (3, 4, 0, { "a" }),
                                                          sung (4, 5, 0, { "sil" }) };
    row = rowOf (part, 1);
    EXPECT_EQ (row[72], 0.0f); // octave up from the previous
    EXPECT_EQ (row[73], 1.0f);
    EXPECT_EQ (row[74], 1.0f); // octave down to the next
    EXPECT_EQ (row[75], 0.0f);
    row = rowOf (part, 3);
    // An equal pitch, a silent neighbour and a boundary item all give 0.5. Slots 70 and 71 tell
    // these apart: they are set when the previous or the next item is silent.
    EXPECT_EQ (row[72], 0.5f); // equal notes
    EXPECT_EQ (row[74], 0.5f); // next is silent
    EXPECT_EQ (row[71], 1.0f);
    row = rowOf (part, 0);
    EXPECT_EQ (row[72], 0.5f); // previous is a boundary item
    EXPECT_EQ (row[70], 1.0f);

    // The last four slots mark ever finer grids: 0.25 sets three of them, 0.125 two and 0.0625
    // one. A position 0.0000005 off the grid still counts, one that is 0.0005 off does not.
    const std::vector<std::pair<float, std::vector<float>>> beats {
        { 0.0f, { 1, 1, 1, 1 } }, { 0.25f, { 0, 1, 1, 1 } }, { 0.125f, { 0, 0, 1, 1 } },
        { 0.0625f, { 0, 0, 0, 1 } }, { 0.2495f, { 0, 0, 0, 0 } }, { 0.7500005f, { 0, 1, 1, 1 } },
    };
    for (const auto& [position, flags] : beats)
    {
        auto note = sung (0, 1, 0, { "a" });
        note.measurePosition = position;
        row = rowOf ({ note }, 0);
        EXPECT_EQ (std::vector<float> (row.begin() + 78, row.end()), flags) << position;
    }
}

TEST (TimingFeatures, MelismaBitsOfTheNeighbours)
{
    auto m = sung (1, 2, 0, { "a" });
    m.melisma = 3;
    auto even = sung (2, 3, 0, { "a" });
    even.melisma = 2; // only the lowest bit counts here
    const auto row = rowOf ({ sung (0, 1, 0, { "a" }), m, even }, 1);
    // This slot comes from the note itself, 3 & 1 = 1. The next note's 2 & 1 is 0 and the previous
    // note has no melisma, so the two slots after it stay 0.
    EXPECT_EQ (row[66], 1.0f);
    EXPECT_EQ (row[67], 0.0f);
    EXPECT_EQ (row[68], 0.0f);
}
} // namespace
