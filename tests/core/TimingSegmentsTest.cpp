// Segments of a timing model whose network gives fixed outputs: every time,
// split and pitch below follows from the onset shift S, onset length L and
// coda length C those outputs decode to.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tests/core/TimingTestSupport.h"

namespace
{
using namespace TimingTest;

// Raw outputs, each mapped from -1..1 to 0..1 before scaling. The shift becomes 0.625 * 0.32 -
// 0.16 = 0.04 s, the onset length 0.5 * 0.31 + 0.01 = 0.165 s and the coda length 0.25 * 0.31 +
// 0.01 = 0.0875 s.
constexpr float y0 = 0.25f, y1 = 0.0f, y2 = -0.5f;
// The arithmetic runs in float and is widened only at the end. Doing it in double would shift the
// result by float rounding, which can exceed the 1e-9 tolerance of the time checks.
const double S = ((y0 + 1.0f) * 0.5f) * 0.32f - 0.16f;
const double L = ((y1 + 1.0f) * 0.5f) * 0.31f + 0.01f;
const double C = ((y2 + 1.0f) * 0.5f) * 0.31f + 0.01f;

// One expected segment, with times in seconds and pitch in cents.
struct Seg
{
    std::string name;
    double start;
    double end;
    double pitch;
    // 1 on the first phoneme of a syllable, and also on silences, breaths and single vowels, which
    // stand alone.
    int syllableStart;
    // 1 on the vowel and on silences and breaths, 0 on onset and coda consonants.
    int nucleus;
    // The number given with the phoneme in the note, or -1 where the note gave none or the segment
    // is a silence.
    int value;
};

struct PartCase
{
    const char* label;
    std::vector<NoteSpec> notes;
    bool breaths;
    // At 0 the sung onsets stay on their note starts; at 1 they move by the full S.
    float shiftScale;
    // Each case computes its list when called, from S, L and C, so changing an output above moves
    // the expected times with it.
    std::function<std::vector<Seg>()> expected;
};

// "k", "t" and "r" are left out on purpose of the split cases: an onset consonant without an entry
// weighs an equal share of its cluster. The two zeros make a cluster whose weights sum to zero.
std::map<std::string, double> dictionary()
{
    return { { "s", 0.06 }, { "z", 0.0 }, { "d", 0.0 } };
}

// Built on the first call and shared by all cases of both tests. The static object keeps
// ownership, so callers must not release the pointer.
TvkTimingModel* fixedModel()
{
    static Model model (Tvk::Writer::fixedOutputTimingModel ([] {
        Tvk::Writer::FixedOutputTimingSpec spec;
        spec.outputs = { y0, y1, y2 };
        spec.durationTable = dictionary();
        return spec;
    }()));
    return model.get();
}

// Worked examples in which consonants lie before the note start and vowels begin on it. The last
// note comes out as "sil" in each case with more than one note, even if it was sung.
std::vector<PartCase> partCases()
{
    return {
        { "three-consonant onset split by the dictionary, breath before singing",
          { rest (0, 1.5), sung (1.5, 2.0, 0, { "k", "a" }, { 10, 11 }), sung (2.0, 2.5, 200, { "s", "t", "r", "ay" }, { 20, 21, 22, 23 }), rest (2.5, 3.0) },
          true, 0.0f,
          [] {
              // With L = 0.165 the cluster runs from 1.835 to 2.0, and its weights are 0.06 for
              // "s" and 0.055 each for "t" and "r", 0.17 in total.
              const double clusterStart = 2.0 - L, total = L;
              const double sum = static_cast<double> (0.06f) + 2 * (total / 3);
              // Scaling by 0.165 / 0.17 gives "s" about 0.0582 s and "t" about 0.0534 s, so "t"
              // starts near 1.8932 and "r" near 1.9466.
              const double tStart = clusterStart + static_cast<double> (0.06f) * (total / sum);
              const double rStart = tStart + (total / 3) * (total / sum);
              // The opening silence ends where "k" starts, at 1.335, so the breath is cut from
              // 0.735 on.
              return std::vector<Seg> {
                  { "sil", 0, 0.9 - L, 0, 1, 1, -1 },     { "br", 0.9 - L, 1.5 - L, 0, 1, 1, -1 },
                  { "k", 1.5 - L, 1.5, 0, 1, 0, 10 },      { "a", 1.5, clusterStart, 0, 0, 1, 11 },
                  { "s", clusterStart, tStart, 200, 1, 0, 20 }, { "t", tStart, rStart, 200, 0, 0, 21 },
                  { "r", rStart, 2.0, 200, 0, 0, 22 },     { "ay", 2.0, 2.5, 200, 0, 1, 23 },
                  { "sil", 2.5, 3.0, 200, 1, 1, -1 },
              };
          } },
        { "coda of one note before the onset of the next; short opening silence becomes a breath",
          { rest (0, 0.5), sung (0.5, 1.0, 0, { "a", "n" }, { 1, 2 }), sung (1.0, 1.5, 100, { "k", "a" }, { 3, 4 }), rest (1.5, 2.0) },
          true, 0.0f,
          [] {
              // The onset of "k" is 0.835, and the coda "n" ends there and starts C earlier, at
              // 0.7475. The vowel "a" gives up the time for both.
              const double onset = 1.0 - L, coda = onset - C;
              return std::vector<Seg> {
                  { "br", 0, 0.5, 0, 1, 1, -1 },        { "a", 0.5, coda, 0, 1, 1, 1 },
                  { "n", coda, onset, 0, 0, 0, 2 },     { "k", onset, 1.0, 100, 1, 0, 3 },
                  { "a", 1.0, 1.5, 100, 0, 1, 4 },      { "sil", 1.5, 2.0, 100, 1, 1, -1 },
              };
          } },
        { "the same part without the breath pass",
          { rest (0, 0.5), sung (0.5, 1.0, 0, { "a", "n" }), sung (1.0, 1.5, 100, { "k", "a" }), rest (1.5, 2.0) },
          false, 0.0f,
          [] {
              // The times match the case above; only the name of the first segment differs, and
              // the values are -1 because the notes carry none.
              const double onset = 1.0 - L, coda = onset - C;
              return std::vector<Seg> {
                  { "sil", 0, 0.5, 0, 1, 1, -1 },       { "a", 0.5, coda, 0, 1, 1, -1 },
                  { "n", coda, onset, 0, 0, 0, -1 },    { "k", onset, 1.0, 100, 1, 0, -1 },
                  { "a", 1.0, 1.5, 100, 0, 1, -1 },     { "sil", 1.5, 2.0, 100, 1, 1, -1 },
              };
          } },
        { "melisma after its own onset consonant",
          { rest (0, 0.5), sung (0.5, 1.0, 0, { "a" }), [] { auto n = sung (1.0, 1.5, 200, { "l", "a" }); n.melisma = 1; return n; }(), rest (1.5, 2.0) },
          true, 0.0f,
          [] {
              // "l" keeps its own segment from 0.835 to 1.0, while the vowel is replaced by "-".
              // That segment counts as a syllable start, unlike an ordinary vowel after an onset.
              return std::vector<Seg> {
                  { "br", 0, 0.5, 0, 1, 1, -1 },        { "a", 0.5, 1.0 - L, 0, 1, 1, -1 },
                  { "l", 1.0 - L, 1.0, 200, 1, 0, -1 }, { "-", 1.0, 1.5, 200, 1, 1, -1 },
                  { "sil", 1.5, 2.0, 200, 1, 1, -1 },
              };
          } },
        { "rest without phonemes between sung notes takes the pitch before it",
          { rest (0, 0.5), sung (0.5, 1.0, 0, { "a" }), rest (1.0, 1.5), sung (1.5, 2.0, 100, { "a" }), rest (2.0, 2.5) },
          true, 0.0f,
          [] {
              // The rest keeps an empty name, so the breath pass leaves it alone although it is
              // short and precedes a sung note.
              return std::vector<Seg> {
                  { "br", 0, 0.5, 0, 1, 1, -1 },  { "a", 0.5, 1.0, 0, 1, 1, -1 }, { "", 1.0, 1.5, 0, 1, 1, -1 },
                  { "a", 1.5, 2.0, 100, 1, 1, -1 }, { "sil", 2.0, 2.5, 100, 1, 1, -1 },
              };
          } },
        { "a leading rest sung as \"sil\" keeps its predicted shift",
          { rest (0, 1.0), rest (1.0, 2.0, { "sil" }), sung (2.0, 3.0, 0, { "a" }), rest (3.0, 4.0) },
          true, 0.0f,
          [] {
              // S applies here although the shift scale is 0, so the boundary lies at 1.04. The
              // second silence then lasts 0.96 s, under the 1 s limit, and turns into a breath
              // whole. Both carry -10000 because the note after the opening rest has no pitch to
              // lend.
              return std::vector<Seg> {
                  { "sil", 0, 1.0 + S, -10000, 1, 1, -1 }, { "br", 1.0 + S, 2.0, -10000, 1, 1, -1 },
                  { "a", 2.0, 3.0, 0, 1, 1, -1 },         { "sil", 3.0, 4.0, 0, 1, 1, -1 },
              };
          } },
        { "a silence followed by \"SIL\" or \"br\" stays, and \"SIL\" never turns into a breath",
          { rest (0, 1.0), rest (1.0, 2.0, { "SIL" }), rest (2.0, 2.5, { "br" }), sung (2.5, 3.0, 0, { "a" }), rest (3.0, 3.5) },
          true, 0.0f,
          [] {
              // Both shifted boundaries move by S, to 1.04 and 2.04, while the sung "a" stays at
              // 2.5 under a scale of 0.
              return std::vector<Seg> {
                  { "sil", 0, 1.0 + S, -10000, 1, 1, -1 }, { "SIL", 1.0 + S, 2.0 + S, -10000, 1, 1, -1 },
                  { "br", 2.0 + S, 2.5, -10000, 1, 1, -1 }, { "a", 2.5, 3.0, 0, 1, 1, -1 },
                  { "sil", 3.0, 3.5, 0, 1, 1, -1 },
              };
          } },
        { "a shift scale of 1 moves every onset; long opening silence splits 0.6 s before its end",
          { rest (0, 1.0), sung (1.0, 2.0, 0, { "a" }), sung (2.0, 3.0, 0, { "a" }) },
          true, 1.0f,
          [] {
              // With S = 0.04 the opening silence ends at 1.04 and is cut at 0.44. The last note
              // is sung but still closes the part as "sil", from 2.04 to 3.0.
              return std::vector<Seg> {
                  { "sil", 0, 0.4 + S, 0, 1, 1, -1 }, { "br", 0.4 + S, 1.0 + S, 0, 1, 1, -1 },
                  { "a", 1.0 + S, 2.0 + S, 0, 1, 1, -1 }, { "sil", 2.0 + S, 3.0, 0, 1, 1, -1 },
              };
          } },
        { "two-consonant onset whose dictionary weights sum to zero splits evenly",
          { rest (0, 0.5), sung (0.5, 1.0, 0, { "z", "d", "a" }), rest (1.0, 1.5) },
          true, 0.0f,
          [] {
              // The cluster runs from 0.335 to 0.5 and is cut at 0.4175. Weights summing to zero
              // cannot be scaled to the cluster length, hence the equal shares.
              const double start = 0.5 - L, mid = start + L / 2;
              return std::vector<Seg> {
                  { "br", 0, start, 0, 1, 1, -1 }, { "z", start, mid, 0, 1, 0, -1 }, { "d", mid, 0.5, 0, 0, 0, -1 },
                  { "a", 0.5, 1.0, 0, 0, 1, -1 }, { "sil", 1.0, 1.5, 0, 1, 1, -1 },
              };
          } },
        { "onsets 0.05 s apart: the cluster starts no earlier than their midpoint; 1 s silence splits 0.4 + 0.6",
          { rest (0, 1.0), sung (1.0, 1.05, 0, { "a" }), sung (1.05, 1.5, 100, { "k", "a" }), rest (1.5, 2.0) },
          true, 0.0f,
          [] {
              // 1.05 - L = 0.885 would lie before the previous onset at 1.0, and 1.0 + 0.06 would
              // lie past the vowel at 1.05. The midpoint 1.025 keeps room for both "a" and "k".
              const double mid = (1.05 + 1.0) * 0.5;
              return std::vector<Seg> {
                  { "sil", 0, 0.4, 0, 1, 1, -1 }, { "br", 0.4, 1.0, 0, 1, 1, -1 }, { "a", 1.0, mid, 0, 1, 1, -1 },
                  { "k", mid, 1.05, 100, 1, 0, -1 }, { "a", 1.05, 1.5, 100, 0, 1, -1 }, { "sil", 1.5, 2.0, 100, 1, 1, -1 },
              };
          } },
        { "close onsets: the cluster starts 0.06 s after the previous onset, the coda halfway there",
          { rest (0, 1.0), sung (1.0, 1.2, 0, { "a", "n" }), sung (1.2, 1.5, 100, { "k", "a" }), rest (1.5, 2.0) },
          true, 0.0f,
          [] {
              // 1.2 - L = 1.035 is less than 0.06 s after the onset at 1.0, so the cluster moves
              // to 1.06. The coda would then start at 0.9725, before its own vowel, so it takes
              // the midpoint 1.03.
              const double guard = 1.0 + 0.06, coda = (1.0 + guard) * 0.5;
              return std::vector<Seg> {
                  { "sil", 0, 0.4, 0, 1, 1, -1 },   { "br", 0.4, 1.0, 0, 1, 1, -1 },      { "a", 1.0, coda, 0, 1, 1, -1 },
                  { "n", coda, guard, 0, 0, 0, -1 }, { "k", guard, 1.2, 100, 1, 0, -1 }, { "a", 1.2, 1.5, 100, 0, 1, -1 },
                  { "sil", 1.5, 2.0, 100, 1, 1, -1 },
              };
          } },
        { "pitches: -50 cents is MIDI 68, 6000 cents has none, 50 cents is MIDI 70, rest flag 2 is sung",
          { rest (0, 0.5), sung (0.5, 1.0, -50, { "a" }), sung (1.0, 1.5, 6000, { "a" }),
            [] { auto n = sung (1.5, 2.0, 50, { "a" }); n.rest = 2; return n; }(), rest (2.0, 2.5) },
          true, 0.0f,
          [] {
              // Zero cents is MIDI 69, so pitches snap to whole semitones: -50 gives -100 and 50
              // gives 100. 6000 cents would be MIDI 129, above the MIDI range, so that note keeps
              // the -100 before it. The opening silence takes its pitch from the note after it.
              return std::vector<Seg> {
                  { "br", 0, 0.5, -100, 1, 1, -1 }, { "a", 0.5, 1.0, -100, 1, 1, -1 }, { "a", 1.0, 1.5, -100, 1, 1, -1 },
                  { "a", 1.5, 2.0, 100, 1, 1, -1 }, { "sil", 2.0, 2.5, 100, 1, 1, -1 },
              };
          } },
        { "names of 7 and 8 characters",
          { rest (0, 0.5), sung (0.5, 1.0, 0, { "abcdefg" }), sung (1.0, 1.5, 0, { "abcdefgh" }), rest (1.5, 2.0) },
          true, 0.0f,
          [] {
              // Both names must come back uncut through phonemeOf.
              return std::vector<Seg> {
                  { "br", 0, 0.5, 0, 1, 1, -1 }, { "abcdefg", 0.5, 1.0, 0, 1, 1, -1 },
                  { "abcdefgh", 1.0, 1.5, 0, 1, 1, -1 }, { "sil", 1.5, 2.0, 0, 1, 1, -1 },
              };
          } },
        { "two notes, the second sung: the pair gives only the opening silence and its nucleus",
          { rest (0, 1.0), sung (1.0, 2.0, 300, { "a" }) },
          true, 0.0f,
          [] {
              // The opening silence lasts 1 s, long enough to be split, but the segment after it
              // is also "sil", so no breath is inserted.
              return std::vector<Seg> { { "sil", 0, 1.0, 300, 1, 1, -1 }, { "sil", 1.0, 2.0, 300, 1, 1, -1 } };
          } },
        { "a single note: one silence over it", { sung (0.0, 1.5, 0, { "a" }) }, true, 0.0f,
          [] { return std::vector<Seg> { { "sil", 0, 1.5, 0, 1, 1, -1 } }; } },
        { "no notes: one empty silence", {}, true, 0.0f,
          [] { return std::vector<Seg> { { "sil", 0, 0, 0, 1, 1, -1 } }; } },
    };
}

// Compares every field of every segment, with both the case label and the segment index in the
// failure trace.
TEST (TimingSegments, FixedOutputsGiveTheWorkedOutSegments)
{
    for (const auto& c : partCases())
    {
        SCOPED_TRACE (c.label);
        const auto notes = makeNotes (c.notes);
        const auto seq = sequenceOf (notes, 1, c.breaths, c.shiftScale);
        bool ok = false;
        const auto segments = Model::segmentsOf (fixedModel(), seq, &ok);
        ASSERT_TRUE (ok);
        const auto expected = c.expected();
        // Has to hold before the loop, which indexes segments by the length of expected.
        ASSERT_EQ (segments.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
        {
            SCOPED_TRACE ("segment " + std::to_string (i) + " " + expected[i].name);
            const auto& s = segments[i];
            EXPECT_EQ (phonemeOf (s), expected[i].name);
            // The tolerance is finer than the float spacing near 1, about 1.2e-7, so times must be
            // carried in double once the outputs are decoded.
            EXPECT_NEAR (s.startSec, expected[i].start, 1e-9);
            EXPECT_NEAR (s.endSec, expected[i].end, 1e-9);
            // Exact comparison works because the expected pitches are whole numbers that float
            // holds without rounding.
            EXPECT_EQ (s.pitchCents, static_cast<float> (expected[i].pitch));
            EXPECT_EQ (s.syllableStart, expected[i].syllableStart);
            EXPECT_EQ (s.nucleus, expected[i].nucleus);
            EXPECT_EQ (s.value, expected[i].value);
        }
    }
}

// Checks rules that hold whatever the worked-out numbers are, so it still guards a case whose
// expected list is wrong.
TEST (TimingSegments, SegmentsAreOrderedAndFinite)
{
    for (const auto& c : partCases())
    {
        SCOPED_TRACE (c.label);
        const auto notes = makeNotes (c.notes);
        const auto segments = Model::segmentsOf (fixedModel(), sequenceOf (notes, 0, c.breaths, c.shiftScale));
        // Holds even for the part without notes, which yields one segment of zero length.
        ASSERT_FALSE (segments.empty());
        for (std::size_t i = 0; i < segments.size(); ++i)
        {
            EXPECT_TRUE (std::isfinite (segments[i].startSec) && std::isfinite (segments[i].endSec));
            EXPECT_GE (segments[i].startSec, 0.0);
            EXPECT_GE (segments[i].endSec, segments[i].startSec);
            // Neighbours must share the very same double, with no tolerance, so there is neither a
            // gap nor an overlap. The last segment has no successor to compare with.
            if (i + 1 < segments.size())
                EXPECT_EQ (segments[i].endSec, segments[i + 1].startSec);
        }
    }
}
} // namespace
