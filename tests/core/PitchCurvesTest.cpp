// Rule-based pitch curves and the heuristic generator through the C entry
// points, against figures worked out by hand for a small part: a rest, an
// onset consonant, a sung vowel and a closing rest.
#include <gtest/gtest.h>

#include <cmath>

#include "core/models/PitchSmoothing.h"
#include "core/nn/NormalNoise.h"
#include "tests/core/AllocationCounter.h"
#include "tests/core/PitchTestSupport.h"

namespace
{
using namespace PitchTest;
namespace W = Tvk::Writer;

// Checks the tracks that rule-based singers predict and the pitch a generator sums from them frame
// by frame. A spec from worked() is written and loaded as a model, predict turns the segments of a
// part into 5 ms frames, and column cuts single tracks out of these for comparison. The two
// reference functions recompute vibrato depth and transition before smoothing, so the test smooths
// them first. Generator tests feed the frames in time order, because the vibrato phase carries
// over from one step to the next.
W::HeuristicSingerSpec worked (const std::string& name = "alto")
{
    W::HeuristicSingerSpec s;
    s.name = name;
    // In order: rate 6 Hz, depth 50 cents, onset 0.2 s, attack 0.1 s and release 0.05 s. At 5 ms a
    // frame the last three are 40, 20 and 10 frames, the figures referenceDepth is built on.
    s.longShape = { 6.0, 50.0, 0.2, 0.1, 0.05 };
    s.transition = { 0.1, 0.3, 1.0 }; // tilt 0.2, rise 120, fall 60, minimum 0.18, first-note factor 4 by default
    s.unitValuesA = { { "k", 30.0 } };
    // The expected track holds -20 on the k frames, twice this value, while the A value of 30
    // arrives unchanged.
    s.unitValuesB = { { "k", -10.0 } };
    return s;
}

// sil 0..0.5, k 0.5..0.6 (onset), a 0.6..1.5 (nucleus), sil 1.5..2.0: 400 frames.
std::vector<TvkPhonemeSegment> workedPart()
{
    // The bounds fall on frames 100, 120, 300 and 400. The k carries 300 cents, yet note pitch 0
    // is expected on its frames: it counts towards the note of the rest before it, and the vowel's
    // note begins at frame 120.
    return segments ({ { 0.0, 0.5, "sil", 1, 1, 0.0f },
                       { 0.5, 0.6, "k", 1, 0, 300.0f },
                       { 0.6, 1.5, "a", 0, 1, 300.0f },
                       { 1.5, 2.0, "sil", 1, 1, 0.0f } });
}

// Columns 0 and 1 are shared by the singers. Each singer then has a block of seven: smoothed note
// pitch, vibrato depth, rate, offset A, transition, spare term and offset B. Singer 0 takes
// columns 2 to 8, singer 1 columns 9 to 15.
std::vector<float> column (const Frames& f, std::int32_t c)
{
    std::vector<float> v;
    for (std::int32_t i = 0; i < f.frames; ++i)
        v.push_back (f.at (i, c));
    return v;
}

// Both ends are included, so the last frame of a 400-frame track is 399.
void expectRange (const std::vector<float>& track, int from, int to, float value, const char* what)
{
    for (int f = from; f <= to; ++f)
        EXPECT_NEAR (track[static_cast<std::size_t> (f)], value, tolerance) << what << " frame " << f;
}

void expectNear (const std::vector<float>& a, const std::vector<float>& b, const char* what)
{
    // The sizes must agree before the loop indexes b by a's length. A failure here leaves only
    // this helper; the calling test goes on.
    ASSERT_EQ (a.size(), b.size());
    for (std::size_t f = 0; f < a.size(); ++f)
        EXPECT_NEAR (a[f], b[f], tolerance) << what << " frame " << f;
}

// The notes are {0, 0.6} (a rest, Long: vibrato frames 40..119) and {0.6, 1.5} (Long: 160..299).
std::vector<float> referenceDepth()
{
    std::vector<float> depth (400, 0.0f);
    // One noise state serves both notes, the earlier one first: 8 draws for its 80 frames, then 14
    // for the 140 of the second. Reseeding between the notes or swapping them would change the
    // jitter.
    auto noise = Tvk::NormalNoise::scalarSeed;
    struct Note { int b, e, attackEnd, releaseStart; };
    // The release starts one frame early: e - 0.05f / 0.005 is just below a whole number.
    for (const Note n : { Note { 40, 120, 60, 109 }, Note { 160, 300, 180, 289 } })
    {
        const int len = n.e - n.b;
        std::vector<float> draws;
        for (int i = 0; i < len / 10; ++i)
            draws.push_back (static_cast<float> (Tvk::NormalNoise::next (noise, 0.0, 1.0)));
        for (int j = 0; j < len; ++j)
        {
            float env = 1.0f;
            if (j < n.attackEnd - n.b)
                env *= static_cast<float> (j) / static_cast<float> (n.attackEnd - n.b);
            const int r = j - (n.releaseStart - n.b);
            // The release has its own length, 11 frames in the first note: full level at frame 109
            // and 1 - 10/11, about 0.09, at frame 119. The envelope therefore does not reach 0
            // inside the note.
            if (r >= 0)
                env *= 1.0f - static_cast<float> (r) / static_cast<float> (n.e - n.releaseStart);
            // Draws are ten frames apart with straight lines between them. The last ten frames
            // have no next draw, so k stays at i (7 in the first note) and the value is held
            // instead of reading past the end.
            const int i = j / 10, k = std::min (i + 1, len / 10 - 1);
            const float jitter = (static_cast<float> (j % 10) / 10.0f * (draws[static_cast<std::size_t> (k)] - draws[static_cast<std::size_t> (i)])
                                  + draws[static_cast<std::size_t> (i)]) * 4.0f;
            // Jitter scales the depth, so it fades with the envelope. With env 1 and a draw of
            // 0.5, jitter is 2 and the depth (0.2 + 1) x 50 = 60.
            depth[static_cast<std::size_t> (n.b + j)] = (env * 0.1f * jitter + env) * 50.0f;
        }
    }
    return depth;
}

// Both notes rise after a rest with factor min(1, 4 s^2) = 1: amplitude 120 over 60 frames from their starts.
std::vector<float> referenceTransition()
{
    std::vector<float> track (400, 0.0f);
    for (const int b : { 0, 120 })
        for (int i = 0; i < 60; ++i)
        {
            const float fi = static_cast<float> (i);
            // A raised cosine plus a line falling from 0.2 to -0.2, the tilt. Frame 0 gives 0.2
            // and thus -24 cents, frame 30 gives 0.8 and -96, and frame 59 about -0.19, so the
            // track ends some 23 cents above zero.
            const float shape = (std::cos (6.2831855f * fi / 60.0f) * -0.5f + 0.5f) * 0.8f + 0.2f - fi * 0.4f / 60.0f;
            track[static_cast<std::size_t> (b + i)] -= 120.0f * shape;
        }
    return track;
}

TEST (RuleBasedCurves, WorkedPartGivesEachTrack)
{
    // Two singers that differ only in name give 2 + 2 x 7 = 16 columns and let the last loop
    // compare their blocks.
    const auto model = load (W::heuristicPitchModel ({ worked(), worked ("twin") }));
    ASSERT_NE (model, nullptr);
    const auto frames = predict (model.get(), workedPart());
    ASSERT_EQ (frames.result, 0);
    ASSERT_EQ (frames.frames, 400);
    ASSERT_EQ (frames.dim, 16);

    const auto notePitch = column (frames, 0);
    // The ranges leave out the frames next to each change, such as 99 and 100, so the exact frame
    // of a step is not fixed here.
    expectRange (notePitch, 0, 98, 0.0f, "note pitch (rest)");
    expectRange (notePitch, 101, 118, 0.0f, "note pitch (onset under the rest before it)");
    expectRange (notePitch, 121, 298, 300.0f, "note pitch (vowel)");
    expectRange (notePitch, 301, 399, 0.0f, "note pitch (closing rest)");
    expectRange (column (frames, 1), 0, 399, 1.0f, "constant column");

    // Checked only away from the steps at frames 120 and 300, where smoothing mixes 0 and 300.
    expectRange (column (frames, 2), 140, 280, 300.0f, "smoothed note pitch");
    expectNear (column (frames, 3), Tvk::hammingSmooth (referenceDepth(), 17), "vibrato depth");

    auto rate = column (frames, 4);
    expectRange (rate, 40, 119, 6.0f, "rate of the first note");
    expectRange (rate, 160, 299, 6.0f, "rate of the second note");
    // Between the vibratos the rate drops to 0 at the second note's start and climbs in a line to
    // 6 at its onset: frame 140 has 3.0.
    for (int j = 0; j < 40; ++j)
        EXPECT_NEAR (rate[static_cast<std::size_t> (120 + j)], static_cast<float> (j) / 40.0f * 6.0f, tolerance) << j;
    expectRange (rate, 0, 39, 6.0f, "rate before the first vibrato");
    expectRange (rate, 300, 399, 6.0f, "rate after the last vibrato");

    const auto offsetA = column (frames, 5);
    EXPECT_NEAR (offsetA[110], 30.0f, tolerance);
    expectRange (offsetA, 0, 90, 0.0f, "offset A before the onset");
    expectRange (offsetA, 130, 399, 0.0f, "offset A after the onset");

    expectNear (column (frames, 6), Tvk::hammingSmooth (referenceTransition(), 17), "transition");
    expectRange (column (frames, 7), 0, 399, 0.0f, "spare term");
    const auto offsetB = column (frames, 8);
    // Offset B has hard edges and is compared exactly, unlike offset A, whose edges are left
    // unchecked.
    for (int f = 0; f < 400; ++f)
        EXPECT_EQ (offsetB[static_cast<std::size_t> (f)], f >= 100 && f < 120 ? -20.0f : 0.0f) << f;

    // Exact equality includes the jittered depth, so each singer's noise has to start from the
    // same state.
    for (int f = 0; f < 400; ++f)
        for (int c = 0; c < 7; ++c)
            ASSERT_EQ (frames.at (f, 2 + c), frames.at (f, 9 + c)) << "identical singers differ at " << f << ", " << c;
}

TEST (RuleBasedCurves, ShortNotesAndMissingVibrato)
{
    auto s = worked();
    s.shortForm = true; // ShortEnd and Short take their fixed values
    const auto model = load (W::heuristicPitchModel ({ s }));
    ASSERT_NE (model, nullptr);

    // Notes of 0.2 s (not above Long's 0.3 s): one before a rest uses ShortEnd, the last uses Short.
    const auto part = segments ({ { 0.0, 0.2, "a", 1, 1, 0.0f },
                                  { 0.2, 0.4, "sil", 1, 1, 0.0f },
                                  { 0.4, 0.6, "a", 1, 1, 100.0f },
                                  { 0.6, 0.8, "a", 1, 1, 100.0f } });
    const auto frames = predict (model.get(), part);
    ASSERT_EQ (frames.frames, 160);
    const auto rate = column (frames, 4);
    EXPECT_NEAR (rate[20], 5.5f, tolerance);  // ShortEnd: onset 0.05 s, frames 10..39
    // Both short shapes have rate 5.5, so only the depths below tell them apart.
    EXPECT_NEAR (rate[100], 5.5f, tolerance); // Short on the sung note before the last
    const auto depth = column (frames, 3);
    EXPECT_GT (depth[25], 20.0f);    // ShortEnd depth 40
    EXPECT_LT (depth[25], 60.0f);
    // The note starts at frame 80 and its vibrato at 90. Frame 105 is 15 frames into a 20-frame
    // attack, which gives 6 of the 8 cents before jitter and smoothing. ShortEnd's 40 would far
    // exceed the limit.
    EXPECT_LT (std::fabs (depth[105]), 12.0f); // Short depth 8

    // Notes that end before their vibrato starts: rate is Short's everywhere and depth 0.
    const auto tiny = segments ({ { 0.0, 0.04, "a", 1, 1, 0.0f }, { 0.04, 0.08, "a", 1, 1, 0.0f } });
    const auto none = predict (model.get(), tiny);
    ASSERT_EQ (none.frames, 16);
    for (int f = 0; f < 16; ++f)
    {
        EXPECT_EQ (none.at (f, 4), 5.5f) << f;
        EXPECT_EQ (none.at (f, 3), 0.0f) << f;
    }
}

TEST (RuleBasedCurves, NoSingersWriteTheSharedColumnsOnly)
{
    const auto model = load (W::heuristicPitchModel ({}));
    ASSERT_NE (model, nullptr);
    const auto frames = predict (model.get(), workedPart());
    ASSERT_EQ (frames.result, 0);
    ASSERT_EQ (frames.dim, 2);
    ASSERT_EQ (frames.frames, 400);
    EXPECT_EQ (frames.at (200, 0), 300.0f);
    EXPECT_EQ (frames.at (200, 1), 1.0f);
    EXPECT_EQ (generator (model.get()), nullptr); // nothing to sing with
}

TEST (HeuristicGenerator, SumsTheBlockWithItsVibrato)
{
    const auto model = load (W::heuristicPitchModel ({ worked() }));
    ASSERT_NE (model, nullptr);
    const auto frames = predict (model.get(), workedPart());
    ASSERT_EQ (frames.frames, 400);
    auto gen = generator (model.get());
    ASSERT_NE (gen, nullptr);
    EXPECT_EQ (Func_52f85f15 (gen.get()), 0);

    // Mirrors the generator's own phase. The sine is taken before the phase advances, so the first
    // frame has no vibrato, and automatic and manual vibrato share this one phase.
    float phase = 0.0f;
    for (int f = 0; f < 400; ++f)
    {
        const float* b = frames.frame (f) + 2;
        const auto out = step (gen.get(), frames.frame (f), 0, 15.0f);
        const float sn = std::sin (phase);
        phase = std::fmod (b[2] * 6.2831855f * 0.005f + phase, 6.2831855f);
        EXPECT_NEAR (out.autoVibratoCents, b[1] * sn, tolerance) << f;
        EXPECT_NEAR (out.manualVibratoCents, 15.0f * sn, tolerance) << f;
        EXPECT_NEAR (out.pitchCents, b[0] + b[3] + b[4] + b[5] + b[6] + b[1] * sn + 15.0f * sn, tolerance) << f;
        EXPECT_EQ (out.transitionCents, b[4]);
        EXPECT_EQ (out.unitOffsetCents, b[3] + b[6]);
        EXPECT_EQ (out.spareTermCents, 0.0f);
        if (f >= 200 && f <= 280) // the note's own pitch once the transition is over
            EXPECT_NEAR (out.pitchCents - out.autoVibratoCents - out.manualVibratoCents, 300.0f, tolerance) << f;
    }
}

TEST (HeuristicGenerator, HandMadeFrames)
{
    const auto model = load (W::heuristicPitchModel ({ worked ("a"), worked ("b") }));
    ASSERT_NE (model, nullptr);
    std::vector<float> frame (16, 0.0f);
    // Without depth the pitch is the block's plain sum: 100 + 1 + 2 + 3 + 4 = 110, and -200 + 100
    // = -100 for the second singer.
    const float first[7] = { 100, 0, 0, 1, 2, 3, 4 };
    const float second[7] = { -200, 0, 0, 10, 20, 30, 40 };
    std::copy (first, first + 7, frame.begin() + 2);
    std::copy (second, second + 7, frame.begin() + 9);

    struct Case { std::int32_t singer; float pitch; };
    // Singer numbers out of range clamp to the nearest block: 7 uses the last, -3 the first.
    for (const auto c : { Case { 0, 110.0f }, Case { 1, -100.0f }, Case { 7, -100.0f }, Case { -3, 110.0f } })
    {
        auto gen = generator (model.get());
        const auto out = step (gen.get(), frame.data(), c.singer);
        EXPECT_EQ (out.pitchCents, c.pitch) << c.singer;
        EXPECT_EQ (out.autoVibratoCents, 0.0f);
    }

    // 200 frames at 5 Hz are exactly five turns: the vibrato is back at its start.
    frame[3] = 100.0f;
    frame[4] = 5.0f;
    auto gen = generator (model.get());
    float peak = 0.0f;
    for (int f = 0; f < 200; ++f)
        peak = std::max (peak, step (gen.get(), frame.data()).autoVibratoCents);
    EXPECT_NEAR (peak, 100.0f, 0.01f);
    // The tolerance is wider because rounding adds up over 200 phase steps, and near zero the sine
    // passes it on at 100 cents per radian.
    EXPECT_NEAR (step (gen.get(), frame.data()).autoVibratoCents, 0.0f, 0.05f);

    // Any rate keeps the phase within one turn and the output finite.
    frame[4] = 12345.6f;
    for (int f = 0; f < 1000; ++f)
    {
        const auto out = step (gen.get(), frame.data());
        ASSERT_TRUE (std::isfinite (out.pitchCents));
        ASSERT_LE (std::fabs (out.autoVibratoCents), 100.0f);
    }

    TvkPitchFrameOutput out {};
    TvkPitchFrameInput noFrame { nullptr, 0, 0, 0, 0 };
    EXPECT_EQ (Func_2db29822 (gen.get(), &noFrame, &out), -1);
    EXPECT_EQ (Func_2db29822 (nullptr, &noFrame, &out), -1);
    EXPECT_EQ (Func_52f85f15 (nullptr), -1);
    // There is no result to compare; the call only has to return.
    Func_95031259 (nullptr);
}

TEST (HeuristicGenerator, StepAllocatesNothing)
{
    const auto model = load (W::heuristicPitchModel ({ worked() }));
    const auto frames = predict (model.get(), workedPart());
    auto gen = generator (model.get());
    ASSERT_NE (gen, nullptr);
    {
        // The counter sees what the step would do if it allocated.
        volatile std::size_t size = 3;
        AllocationCounter::Scope scope;
        std::vector<float> probe (size);
        probe[0] = 1.0f;
        EXPECT_EQ (scope.allocations(), 1);
    }
    TvkPitchFrameOutput out {};
    for (int f = 0; f < frames.frames; ++f)
    {
        // The input is filled in before the scope opens, so that the counts cover the step and not
        // its preparation.
        TvkPitchFrameInput in { frames.frame (f), 0.0f, 0.5f, 0, 10.0f };
        AllocationCounter::Scope scope;
        ASSERT_EQ (Func_2db29822 (gen.get(), &in, &out), 0);
        ASSERT_EQ (scope.allocations(), 0);
        ASSERT_EQ (scope.frees(), 0);
    }
}
} // namespace
