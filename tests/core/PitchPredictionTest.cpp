// Pitch prediction: cleaning of the segments, target flags, pitch bins,
// phoneme feature rows, and the two prediction calls of both model kinds.
#include <gtest/gtest.h>

#include <cmath>

#include "core/models/PhonemeFeatureRows.h"
#include "core/models/PitchPrediction.h"
#include "tests/core/PitchTestSupport.h"

namespace
{
using namespace PitchTest;
namespace W = Tvk::Writer;

// Bounds compare with plain ==, without a tolerance, so an expected row must use the same literals
// as its input: a cleaned span has to carry an input time on unchanged, not a recomputed one.
struct Span
{
    double start, end;
    std::string name;
    bool operator== (const Span& o) const { return start == o.start && end == o.end && name == o.name; }
};

// Test failures print spans through this overload; it has to sit in the same namespace as Span for
// argument-dependent lookup to find it.
std::ostream& operator<< (std::ostream& os, const Span& s) { return os << s.name << " [" << s.start << ", " << s.end << "]"; }

std::vector<Span> spansOf (const std::vector<Seg>& segs)
{
    const auto list = segments (segs);
    // The C struct holds a non-const pointer, hence the cast. It points into list, which must stay
    // alive until the cleaning is done.
    const TvkSegmentSequence seq { const_cast<TvkPhonemeSegment*> (list.data()), static_cast<std::int32_t> (list.size()) };
    std::vector<Span> out;
    for (const auto& s : Tvk::cleanSpans (seq))
        out.push_back ({ s.start, s.end, s.phoneme });
    return out;
}

// Twin of spansOf for cleanItems, with the same Span result so that one case table can state both
// expectations side by side.
std::vector<Span> itemsOf (const std::vector<Seg>& segs)
{
    const auto list = segments (segs);
    const TvkSegmentSequence seq { const_cast<TvkPhonemeSegment*> (list.data()), static_cast<std::int32_t> (list.size()) };
    std::vector<Span> out;
    for (const auto& s : Tvk::cleanItems (seq))
        out.push_back ({ s.start, s.end, s.name });
    return out;
}

// Items as the frame-level steps see them, straight from the list (no cleaning).
std::vector<Tvk::SegmentItem> itemList (const std::vector<Seg>& segs)
{
    std::vector<Tvk::SegmentItem> items;
    for (const auto& s : segs)
    {
        Tvk::SegmentItem i;
        i.start = s.start;
        i.end = s.end;
        i.name = s.name;
        i.syllableStart = s.syllableStart;
        i.nucleus = s.nucleus;
        i.pitch = s.pitch;
        items.push_back (i);
    }
    return items;
}

// The two cleaning steps agree on silences and short segments and differ on "-". A breath becomes
// "sil" and joins a silence before it, so 0..1 "sil" plus 1..1.3 "br" gives one 0..1.3 "sil". A
// "-" lengthens the span before it but stays an item of its own; with nothing before it, no span
// is left at all.
TEST (PitchPrediction, BreathsFoldIntoSilencesAndShortSpansGo)
{
    struct Case
    {
        const char* label;
        std::vector<Seg> input;
        std::vector<Span> spans;
        std::vector<Span> items;
    };
    // A dropped segment gives its time to the one before it, which keeps the list without gaps:
    // "k" at 0.5..0.5005 goes and "a" then ends at 0.5005. In the next case 0.501 - 0.5 is about
    // 0.0010000000000000009 in double precision, still less than 0.001f, which is about
    // 0.0010000000475, so that "k" goes too.
    const Case cases[] = {
        { "breath after a silence",
          { { 0, 1, "sil", 1, 1, 0 }, { 1, 1.3, "br", 1, 1, 0 }, { 1.3, 2, "a", 1, 1, 0 } },
          { { 0, 1.3, "sil" }, { 1.3, 2, "a" } }, { { 0, 1.3, "sil" }, { 1.3, 2, "a" } } },
        { "leading breath",
          { { 0, 0.5, "br", 1, 1, 0 }, { 0.5, 1, "a", 1, 1, 0 } },
          { { 0, 0.5, "sil" }, { 0.5, 1, "a" } }, { { 0, 0.5, "sil" }, { 0.5, 1, "a" } } },
        { "breath after a vowel",
          { { 0, 0.5, "a", 1, 1, 0 }, { 0.5, 1, "br", 1, 1, 0 } },
          { { 0, 0.5, "a" }, { 0.5, 1, "sil" } }, { { 0, 0.5, "a" }, { 0.5, 1, "sil" } } },
        { "two breaths after a silence",
          { { 0, 1, "sil", 1, 1, 0 }, { 1, 1.2, "br", 1, 1, 0 }, { 1.2, 1.4, "br", 1, 1, 0 } },
          { { 0, 1.4, "sil" } }, { { 0, 1.4, "sil" } } },
        { "half a millisecond disappears",
          { { 0, 0.5, "a", 1, 1, 0 }, { 0.5, 0.5005, "k", 1, 0, 0 }, { 0.5005, 1, "e", 0, 1, 0 } },
          { { 0, 0.5005, "a" }, { 0.5005, 1, "e" } }, { { 0, 0.5005, "a" }, { 0.5005, 1, "e" } } },
        { "exactly 0.001 s is below the single-precision limit",
          { { 0, 0.5, "a", 1, 1, 0 }, { 0.5, 0.501, "k", 1, 0, 0 }, { 0.501, 1, "e", 0, 1, 0 } },
          { { 0, 0.501, "a" }, { 0.501, 1, "e" } }, { { 0, 0.501, "a" }, { 0.501, 1, "e" } } },
        { "melisma continuations leave the spans, not the items",
          { { 0, 0.5, "a", 1, 1, 0 }, { 0.5, 1, "-", 1, 1, 0 }, { 1, 1.5, "e", 1, 1, 0 } },
          { { 0, 1, "a" }, { 1, 1.5, "e" } }, { { 0, 0.5, "a" }, { 0.5, 1, "-" }, { 1, 1.5, "e" } } },
        { "only continuations", { { 0, 0.5, "-", 1, 1, 0 } }, {}, { { 0, 0.5, "-" } } },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (spansOf (c.input), c.spans) << c.label;
        EXPECT_EQ (itemsOf (c.input), c.items) << c.label;
    }
}

// The flag of an item can depend on the item before it, so each case lists the context first and
// tests the last entry. The glide cases put the limit for the fall in pitch between 40 and 60
// cents, and the "k" case shows that a fall of 60 is not enough after a voiceless consonant.
// Silence names are case-sensitive: "SIL" gives 1, "sil" gives 0.
TEST (PitchPrediction, TargetFlags)
{
    struct Case
    {
        const char* label;
        std::vector<Seg> items;
        float flag; // of the last item
    };
    const Case cases[] = {
        { "upper-case silence", { { 0, 1, "SIL", 1, 0, 0 } }, 1.0f },
        { "lower-case silence even as a nucleus", { { 0, 1, "sil", 1, 1, 0 } }, 0.0f },
        { "breath", { { 0, 1, "Br", 1, 0, 0 } }, 1.0f },
        { "vowel nucleus", { { 0, 1, "a", 0, 1, 0 } }, 1.0f },
        { "onset consonant", { { 0, 1, "k", 1, 0, 0 } }, 0.0f },
        { "glide after a vowel 60 cents higher", { { 0, 1, "a", 0, 1, 60 }, { 1, 2, "w", 1, 0, 0 } }, 1.0f },
        { "glide after a vowel 40 cents higher", { { 0, 1, "a", 0, 1, 40 }, { 1, 2, "w", 1, 0, 0 } }, 0.0f },
        { "glide after a voiceless consonant", { { 0, 1, "k", 1, 0, 60 }, { 1, 2, "w", 1, 0, 0 } }, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto items = itemList (c.items);
        // Needs at least one item, because size() - 1 would wrap round on an empty list.
        EXPECT_EQ (Tvk::targetFlag (items, items.size() - 1), c.flag) << c.label;
    }
}

TEST (PitchPrediction, PitchBinsPeakAtThePitch)
{
    Tvk::PitchDecoderConfig config;
    config.binCount = 36;
    config.rangeLow = -2400.0f;
    config.rangeHigh = 1200.0f; // bins every 100 cents
    std::vector<float> bins (36);
    // Bin i stands for -2400 + 100 * i cents, so pitch 0 is bin 24. The curve is a Gaussian one
    // bin wide with a peak of 1 and no normalising: one bin away gives exp(-0.5), two bins
    // exp(-2). Bin 0 is 24 bins away, and exp(-288) is far below the limit tested.
    Tvk::pitchBins (config, 0.0f, bins.data());
    EXPECT_NEAR (bins[24], 1.0f, 1e-4f);
    EXPECT_NEAR (bins[23], std::exp (-0.5f), 1e-4f);
    EXPECT_NEAR (bins[26], std::exp (-2.0f), 1e-4f);
    EXPECT_LT (bins[0], 1e-30f);
}

TEST (PitchPrediction, FeatureRowsCarryNeighboursAndNucleusGroups)
{
    const Tvk::PhonemeIdMap units { { "sil", 0 }, { "k", 1 }, { "a", 2 } };
    const auto items = itemList ({ { 0.0, 0.0123, "sil", 1, 1, 0 }, { 0.0123, 0.05, "k", 1, 0, 100 },
                                   { 0.05, 0.1, "a", 0, 1, 200 }, { 0.1, 0.148, "-", 1, 1, 200 } });
    // The list ends at 0.148 s, which is 29.6 frames of 0.005 s, and the last part frame still
    // gets a row: 30 rows of 33 columns.
    const auto rows = Tvk::buildPhonemeFeatureRows (items, units, 0.005f);
    ASSERT_EQ (rows.size(), 30u * 33u);
    // A row is three blocks of 11 columns: the frame's own item from column 0, the next item from
    // 11 and the previous one from 22. The same field therefore lies 11 columns apart, such as the
    // unit at 0, 11 and 22.
    const auto row = [&] (int f) { return rows.data() + f * 33; };

    // Frame 3 lies in "k" (frames 3..9): its offset 0.0023 s plus 0 frames; neighbours are "a" and "sil".
    EXPECT_EQ (row (3)[0], 1.0f);
    // The offset begins as the part of the start time beyond the frame grid, 0.0123 - 2 * 0.005 =
    // 0.0023, and not as the time since the start, which would be 0.015 - 0.0123 = 0.0027 at frame
    // 3. Each further frame adds 0.005.
    EXPECT_NEAR (row (3)[6], 0.0023f, 1e-6f);
    EXPECT_NEAR (row (5)[6], 0.0023f + 2 * 0.005f, 1e-6f);
    EXPECT_EQ (row (3)[8], 0.0f); // onset
    EXPECT_EQ (row (3)[11], 2.0f);
    EXPECT_EQ (row (3)[17], 0.0f); // the neighbour's offset is not carried
    EXPECT_EQ (row (3)[22], 0.0f);
    // First frames: the placeholder before; last frames: the "-" item repeats "a" and ends with the placeholder.
    EXPECT_EQ (row (0)[27], 1.0f);
    // The placeholder has unit 0, the same id that "sil" has in this map, so the unit column alone
    // cannot tell the two apart.
    EXPECT_EQ (row (0)[22], 0.0f);
    EXPECT_EQ (row (25)[0], 2.0f);
    EXPECT_EQ (row (25)[4], 1.0f);
    EXPECT_EQ (row (25)[16], 1.0f);
    EXPECT_EQ (row (25)[11], 0.0f);
    // "a" is a nucleus group of 0.05 s from 0.05 s: frames 10..20 (its end falls on a frame boundary).
    EXPECT_NEAR (row (12)[9], 0.05f, 1e-6f);
    // Elapsed time is the frame's time less the group's start: 12 * 0.005 - 0.05 = 0.01.
    EXPECT_NEAR (row (12)[10], 0.01f, 1e-6f);
    EXPECT_EQ (row (5)[9], 0.0f);  // "k" is in no group
    // Measured from 0.1 s: 22 * 0.005 - 0.1 = 0.01. Had the "-" joined the group of "a", this
    // would be 0.06.
    EXPECT_NEAR (row (22)[10], 0.01f, 1e-6f); // the "-" starts a group of its own

    float frame[29] = {};
    // The copy starts at frame column 2, since the target and its flag take columns 0 and 1. The
    // order changes on the way: a row holds the group's length before the elapsed time (9, 10), a
    // frame holds elapsed before length (11, 12).
    Tvk::copyFeatureColumns (row (12), frame);
    EXPECT_EQ (frame[2], 2.0f);
    EXPECT_EQ (frame[10], 1.0f);            // nucleus
    EXPECT_NEAR (frame[11], 0.01f, 1e-6f);  // elapsed
    EXPECT_NEAR (frame[12], 0.05f, 1e-6f);  // length
    EXPECT_EQ (frame[15], 1.0f);            // the next item's nucleus byte
    EXPECT_EQ (frame[19], 0.0f);
    EXPECT_EQ (frame[23], 0.0f);            // the previous item ("k") is no nucleus
    EXPECT_EQ (frame[27], 0.0f);
}

TEST (PitchPrediction, FrameCountsAndCapacities)
{
    const auto rule = load (W::heuristicPitchModel ({ W::HeuristicSingerSpec {} }));
    ASSERT_NE (rule, nullptr);
    auto one = segments ({ { 0, 1.0, "a", 1, 1, 0 } });
    // 0.0049 s is 0.98 of a frame. The count drops part frames, so this gives 0, not 1.
    auto tiny = segments ({ { 0, 0.0049, "a", 1, 1, 0 } });
    TvkSegmentSequence seq { one.data(), 1 };
    EXPECT_EQ (Func_efe389ac (rule.get(), &seq), 200);
    seq = { tiny.data(), 1 };
    EXPECT_EQ (Func_efe389ac (rule.get(), &seq), 0);
    seq = { one.data(), 0 };
    EXPECT_EQ (Func_efe389ac (rule.get(), &seq), 0);
    EXPECT_EQ (Func_efe389ac (nullptr, &seq), 0);

    const auto part = segments ({ { 0, 0.3, "sil", 1, 1, 0 }, { 0.3, 0.4, "k", 1, 0, 200 }, { 0.4, 1.0, "a", 0, 1, 200 } });
    for (const auto* model : { rule.get() })
    {
        const auto full = predict (model, part);
        ASSERT_EQ (full.result, 0);
        ASSERT_EQ (full.frames, 200);
        // A smaller capacity must only cut the result short; the frames that do fit have to equal
        // those of the full run bit for bit.
        const auto cut = predict (model, part, 50);
        ASSERT_EQ (cut.frames, 50);
        for (int f = 0; f < 50; ++f)
            for (int c = 0; c < full.dim; ++c)
                ASSERT_EQ (cut.at (f, c), full.at (f, c)) << f << ", " << c;
    }

    // Failures keep the caller's count; a wrong width is a failure.
    std::vector<float> data (200 * 9);
    TvkSegmentSequence good { const_cast<TvkPhonemeSegment*> (part.data()), 3 };
    // The frames member is the capacity on the way in and the number of frames written on the way
    // out. This model's width is 9, so 8 must be refused.
    TvkFrameMatrix wrongDim { data.data(), 200, 8 };
    EXPECT_EQ (Func_417eec3e (rule.get(), &good, &wrongDim), -1);
    EXPECT_EQ (wrongDim.frames, 200);
    TvkFrameMatrix noData { nullptr, 200, 9 };
    EXPECT_EQ (Func_417eec3e (rule.get(), &good, &noData), -1);
    // A null list is an error when the count is 3, but a valid empty stretch when the count is 0,
    // as the last call of this test shows.
    TvkSegmentSequence noItems { nullptr, 3 };
    TvkFrameMatrix ok { data.data(), 200, 9 };
    EXPECT_EQ (Func_417eec3e (rule.get(), &noItems, &ok), -1);
    EXPECT_EQ (Func_417eec3e (nullptr, &good, &ok), -1);
    auto wild = part;
    // The last end time stays at 1.0; the unusable values are an inner end and the last start, so
    // checking the end of the list alone would not find them.
    wild[1].endSec = std::nan ("");
    wild[2].startSec = 1.0e300;
    TvkSegmentSequence damaged { wild.data(), 3 };
    EXPECT_EQ (Func_417eec3e (rule.get(), &damaged, &ok), -1);
    // The same matrix went through three failing calls, so this one check covers them all.
    EXPECT_EQ (ok.frames, 200);
    TvkSegmentSequence empty { nullptr, 0 };
    EXPECT_EQ (Func_417eec3e (rule.get(), &empty, &ok), 0);
    EXPECT_EQ (ok.frames, 0);
}

TEST (PitchPrediction, NetworkFramesWithZeroWeights)
{
    auto spec = W::consistentPitchNetworks (W::Fill::zero, 1, 3);
    spec.config.inputFlags[4] = true;
    // Comes after the input flag is changed and before the model is written, so that the networks
    // match the changed inputs.
    W::fitPitchNetworks (spec);
    const auto model = load (W::networkPitchModel (spec));
    ASSERT_NE (model, nullptr);
    const auto part = segments ({ { 0, 0.1, "pau", 1, 1, -300 }, { 0.1, 0.15, "k", 1, 0, 200 },
                                  { 0.15, 0.5, "a", 0, 1, 200 }, { 0.5, 0.6, "-", 1, 1, 200 } });
    const auto frames = predict (model.get(), part);
    ASSERT_EQ (frames.result, 0);
    ASSERT_EQ (frames.frames, 120);
    ASSERT_EQ (frames.dim, 32);
    struct Expect { int frame; float target, flag, unit, part, next; };
    // Frames are 0.005 s apart, so these four sample each segment once: 0.025 s in "pau", 0.125 s
    // in "k", 0.3 s in "a" and 0.55 s in "-". The units seen are 0 for "pau", 1 for "a" and 2 for
    // "k". The "-" repeats unit 1, which is why frame 60 has 1 as its next unit, and frame 110 has
    // the placeholder's 0 after it.
    for (const auto e : { Expect { 5, -300, 1, 0, 1, 2 }, Expect { 25, 200, 0, 2, 0, 1 }, Expect { 60, 200, 1, 1, 1, 1 },
                          Expect { 110, 200, 1, 1, 1, 0 } })
    {
        EXPECT_EQ (frames.at (e.frame, 0), e.target) << e.frame;
        EXPECT_EQ (frames.at (e.frame, 1), e.flag) << e.frame;
        EXPECT_EQ (frames.at (e.frame, 2), e.unit) << e.frame;
        EXPECT_EQ (frames.at (e.frame, 10), e.part) << e.frame;
        EXPECT_EQ (frames.at (e.frame, 13), e.next) << e.frame;
        for (int c = 29; c < 32; ++c)
            EXPECT_EQ (frames.at (e.frame, c), 0.0f) << e.frame; // zero weights decode to zero
    }
    const auto cut = predict (model.get(), part, 7);
    ASSERT_EQ (cut.frames, 7);
    for (int f = 0; f < 7; ++f)
        for (int c = 0; c < frames.dim; ++c)
            ASSERT_EQ (cut.at (f, c), frames.at (f, c)) << f << ", " << c;

    // Such a list has no spans once cleaned. That counts as success with zero frames, not as a
    // failure.
    const auto continuations = predict (model.get(), segments ({ { 0, 0.5, "-", 1, 1, 0 } }));
    EXPECT_EQ (continuations.result, 0);
    EXPECT_EQ (continuations.frames, 0);
}

TEST (PitchPrediction, NetworkRandomWeightsAreRepeatable)
{
    const auto model = load (W::networkPitchModel (W::consistentPitchNetworks (W::Fill::random, 9, 4)));
    ASSERT_NE (model, nullptr);
    const auto part = segments ({ { 0, 0.2, "pau", 1, 1, 0 }, { 0.2, 0.6, "a", 1, 1, 300 } });
    const auto a = predict (model.get(), part);
    const auto b = predict (model.get(), part);
    ASSERT_EQ (a.result, 0);
    ASSERT_EQ (a.frames, 120);
    // Exact equality: a prediction must leave nothing behind in the model that changes the next
    // one.
    EXPECT_EQ (a.data, b.data);
    const auto cut = predict (model.get(), part, 33);
    ASSERT_EQ (cut.frames, 33);
    EXPECT_TRUE (std::equal (cut.data.begin(), cut.data.begin() + 33 * a.dim, a.data.begin()));
    // A constant output would pass the repeat checks too, so the first decoded column, 29, has to
    // change somewhere in the stretch.
    bool varied = false;
    for (int f = 1; f < a.frames; ++f)
        varied = varied || a.at (f, 29) != a.at (0, 29);
    EXPECT_TRUE (varied);
    for (float v : a.data)
        ASSERT_TRUE (std::isfinite (v));
}
} // namespace
