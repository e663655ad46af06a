// The timing model through its C entry points only: creation from every file
// form, refusal of damaged files, the singer count, and the prediction calls'
// failures, capacities and distrust of the caller's note records.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "core/nn/MemberKeys.h"
#include "core/nn/kernels/KernelTable.h"
#include "tests/core/TimingTestSupport.h"

namespace
{
using namespace TimingTest;
namespace W = Tvk::Writer;

// Drives the timing model from file bytes to phoneme segments purely through C calls and compares
// the results with each other, not with stored numbers. A typical test writes a model, turns note
// specs into records, wraps them in a sequence that points at those records, and asks for the
// count or the segments. Most tests share this five-note part and the small spec below, so
// changing either shifts many expectations at once. The part runs without gaps from 0 to 3.1 s,
// and two of its notes carry values.
std::vector<NoteSpec> samplePart()
{
    return { rest (0, 1.2), sung (1.2, 1.6, 0, { "k", "a", "n" }, { 1, 2, 3 }), sung (1.6, 2.3, 200, { "s", "t", "r", "ay" }),
             sung (2.3, 2.5, -300, { "a" }, { 7 }), rest (2.5, 3.1) };
}

W::FixedOutputTimingSpec fixedSpec()
{
    W::FixedOutputTimingSpec spec;
    // The three outputs are given as literal numbers, so expectations do not depend on a random
    // fill.
    spec.outputs = { 0.5f, -0.25f, 0.75f };
    // Valid singer indices are therefore 0 to 2; the failure table uses 3 as the first one past
    // the end.
    spec.singerCount = 3;
    spec.durationTable = { { "s", 0.07 }, { "t", 0.02 } };
    return spec;
}

void expectSameSegments (const std::vector<TvkPhonemeSegment>& a, const std::vector<TvkPhonemeSegment>& b)
{
    // A failed assertion here leaves only this helper, not the calling test. It does keep the loop
    // from indexing past the shorter list.
    ASSERT_EQ (a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        EXPECT_EQ (phonemeOf (a[i]), phonemeOf (b[i])) << i;
        // Times are compared exactly, which suits runs that perform the same arithmetic. Results
        // from different kernels need a tolerance instead.
        EXPECT_EQ (a[i].startSec, b[i].startSec) << i;
        EXPECT_EQ (a[i].endSec, b[i].endSec) << i;
        EXPECT_EQ (a[i].pitchCents, b[i].pitchCents) << i;
        EXPECT_EQ (a[i].syllableStart, b[i].syllableStart) << i;
        EXPECT_EQ (a[i].nucleus, b[i].nucleus) << i;
        EXPECT_EQ (a[i].value, b[i].value) << i;
    }
}

TEST (TimingModelApi, EveryFileFormLoadsToTheSameModel)
{
    const auto notes = makeNotes (samplePart());
    // Singer 2 is the last valid index, so a file form that lost part of the singer count would
    // fail to predict.
    const auto seq = sequenceOf (notes, 2, true, 1.0f);
    const Model reference (W::fixedOutputTimingModel (fixedSpec()));
    ASSERT_NE (reference.get(), nullptr);
    const auto expected = reference.segments (seq);
    // Without this check, two models that both returned nothing would count as equal.
    ASSERT_FALSE (expected.empty());

    for (const auto encoding : { W::Encoding::array, W::Encoding::f32 })
        for (const auto kind : { W::ContainerKind::plain, W::ContainerKind::TMB, W::ContainerKind::PIT, W::ContainerKind::HNV })
        {
            SCOPED_TRACE (std::string (W::encodingName (encoding)) + " in " + W::containerName (kind));
            auto spec = fixedSpec();
            spec.encoding = encoding;
            const Model model (W::modelFile (W::fixedOutputTimingModel (spec), kind, 77));
            ASSERT_NE (model.get(), nullptr);
            expectSameSegments (model.segments (seq), expected);
        }
}

TEST (TimingModelApi, WeightTagIsNotExamined)
{
    const auto root = W::fixedOutputTimingModel (fixedSpec());
    auto retagged = root;
    auto& weights = retagged.get<picojson::object>()[Tvk::TimingModelKeys::weights()].get<picojson::object>();
    // The first four characters of each weight string are its tag. They are replaced in place
    // while the rest of the string is kept, so loading to the same segments shows that the tag
    // plays no part.
    for (auto& [key, value] : weights)
        value = picojson::value ("*X99" + value.get<std::string>().substr (4));

    const auto notes = makeNotes (samplePart());
    const Model a (root), b (retagged);
    ASSERT_NE (b.get(), nullptr);
    expectSameSegments (a.segments (sequenceOf (notes)), b.segments (sequenceOf (notes)));
}

TEST (TimingModelApi, SizesAreTruncatedAndTheDictionaryMayBeEmpty)
{
    auto spec = fixedSpec();
    // The weights are written for a width of 40, so the header's 40.7 has to be cut down to 40 to
    // match them.
    spec.hiddenSize = 40;
    spec.durationTable.clear();
    auto root = W::fixedOutputTimingModel (spec);
    root = W::withMember (root, { "header", "hidden_size" }, picojson::value (40.7));
    // This header member supplies the singer count: 3.9 reads back as 3, where rounding would
    // report 4.
    root = W::withMember (root, { "header", "aux_input_size" }, picojson::value (3.9));
    const Model model (root);
    ASSERT_NE (model.get(), nullptr);
    std::int32_t singers = -1;
    EXPECT_EQ (Func_ab21a6d2 (model.get(), &singers), 0);
    EXPECT_EQ (singers, 3);
    const auto notes = makeNotes (samplePart());
    // An empty duration table must not stop prediction, so segments are still expected.
    EXPECT_FALSE (model.segments (sequenceOf (notes, 2)).empty());
}

TEST (TimingModelApi, DamagedFilesAreRefused)
{
    // Each damaged file is derived from the same root that loads in the other tests, and its label
    // names the damage in the trace.
    for (const auto& damaged : W::damagedTimingModels (W::fixedOutputTimingModel (fixedSpec())))
    {
        SCOPED_TRACE (damaged.label);
        const Model model (damaged.file);
        EXPECT_EQ (model.get(), nullptr);
    }
}

TEST (TimingModelApi, CreationFailuresGiveNull)
{
    const auto file = W::modelFile (W::fixedOutputTimingModel (fixedSpec()), W::ContainerKind::plain, 0);
    // The four calls cover a negative length, a null pointer with and without a claimed length,
    // and a file cut off after 15 bytes.
    EXPECT_EQ (Func_4cd84bb7 (file.data(), -1), nullptr);
    EXPECT_EQ (Func_4cd84bb7 (nullptr, 100), nullptr);
    EXPECT_EQ (Func_4cd84bb7 (nullptr, 0), nullptr);
    EXPECT_EQ (Func_4cd84bb7 (file.data(), 15), nullptr);

    // Three 3-tap layers of 64 x 128 alone pass the model's 256 KiB arena.
    auto big = fixedSpec();
    // With 4-byte floats those three layers take 3 * 3 * 64 * 128 * 4 = 294912 bytes, more than
    // the 262144 of the arena, so creation fails although the file itself is well formed.
    big.hiddenSize = 64;
    EXPECT_EQ (Model (W::fixedOutputTimingModel (big)).get(), nullptr);
    auto fits = fixedSpec();
    // At half the width, the same layers shrink to a quarter, 73728 bytes, and the model fits.
    fits.hiddenSize = 32;
    EXPECT_NE (Model (W::fixedOutputTimingModel (fits)).get(), nullptr);

    // Releasing a null handle must do nothing; the test passes this line simply by surviving it.
    Func_7b0b2f07 (nullptr);
}

TEST (TimingModelApi, SingerCountQuery)
{
    const Model model (W::fixedOutputTimingModel (fixedSpec()));
    std::int32_t singers = 0;
    EXPECT_EQ (Func_ab21a6d2 (model.get(), &singers), 0);
    EXPECT_EQ (singers, 3);
    EXPECT_EQ (Func_ab21a6d2 (model.get(), nullptr), -1);
    EXPECT_EQ (Func_ab21a6d2 (nullptr, &singers), -1);
}

struct FailureCase
{
    const char* label;
    // The handle is passed as a reference to a pointer, so a case can swap the model as well as
    // damage the sequence or the notes.
    std::function<void (TvkNoteSequence&, std::vector<TvkNote>&, const TvkTimingModel*&)> spoil;
};

TEST (TimingModelApi, PredictionFailuresReturnMinusOneAndKeepTheCount)
{
    const Model model (W::fixedOutputTimingModel (fixedSpec()));
    W::TimingModelSpec narrowSpec; // the writer's default input size, not 82
    const Model narrow (W::timingModel (narrowSpec));
    // The narrow model loads without complaint. Its input size is only refused at the prediction
    // call, which is why it sits in this table.
    ASSERT_NE (narrow.get(), nullptr);
    const TvkTimingModel* narrowHandle = narrow.get();

    const std::vector<FailureCase> cases {
        { "null model", [] (auto&, auto&, auto& m) { m = nullptr; } },
        { "negative note count", [] (auto& s, auto&, auto&) { s.count = -1; } },
        { "notes missing", [] (auto& s, auto&, auto&) { s.notes = nullptr; } },
        { "singer below 0", [] (auto& s, auto&, auto&) { s.timingSinger = -1; } },
        { "singer past the count", [] (auto& s, auto&, auto&) { s.timingSinger = 3; } },
        { "input size not 82", [narrowHandle] (auto&, auto&, auto& m) { m = narrowHandle; } },
        { "begin not a number", [] (auto&, auto& n, auto&) { n[2].beginTime = std::nan (""); } },
        { "end infinite", [] (auto&, auto& n, auto&) { n.back().endTime = std::numeric_limits<double>::infinity(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto notes = makeNotes (samplePart());
        auto seq = sequenceOf (notes);
        const TvkTimingModel* handle = model.get();
        // The damage is done after the sequence was made. It still takes effect because the
        // sequence points at these notes; a case may change elements but must not resize the
        // vector, or that pointer would dangle.
        c.spoil (seq, notes, handle);
        EXPECT_EQ (Func_9cbce37f (handle, &seq), -1);
        std::vector<TvkPhonemeSegment> items (4);
        // The count is the capacity on entry and the number of segments written on success. After
        // a failure it must still read 4.
        TvkSegmentSequence out { items.data(), 4 };
        EXPECT_EQ (Func_cfc85a30 (handle, &seq, &out), -1);
        EXPECT_EQ (out.count, 4);
    }

    const auto notes = makeNotes (samplePart());
    const auto seq = sequenceOf (notes);
    EXPECT_EQ (Func_9cbce37f (model.get(), nullptr), -1);
    EXPECT_EQ (Func_cfc85a30 (model.get(), &seq, nullptr), -1);
    // A missing buffer is an error even though the capacity is positive, and the count is again
    // left as it was.
    TvkSegmentSequence noItems { nullptr, 3 };
    EXPECT_EQ (Func_cfc85a30 (model.get(), &seq, &noItems), -1);
    EXPECT_EQ (noItems.count, 3);
}

TEST (TimingModelApi, CapacityLimitsWhatIsWritten)
{
    const Model model (W::fixedOutputTimingModel (fixedSpec()));
    const auto notes = makeNotes (samplePart());
    const auto seq = sequenceOf (notes);
    const auto all = model.segments (seq);
    // More than four segments are needed so that each capacity below really cuts the result short.
    ASSERT_GT (all.size(), 4u);

    for (const std::int32_t capacity : { 0, 1, 4 })
    {
        SCOPED_TRACE (capacity);
        // The buffer is larger than any of the tested capacities, so what limits the writing is
        // the count passed in.
        std::vector<TvkPhonemeSegment> items (8);
        TvkSegmentSequence out { items.data(), capacity };
        // Cutting off is a success, not a failure: the call returns 0 and delivers the first
        // segments unchanged.
        ASSERT_EQ (Func_cfc85a30 (model.get(), &seq, &out), 0);
        ASSERT_EQ (out.count, capacity);
        expectSameSegments ({ items.begin(), items.begin() + capacity }, { all.begin(), all.begin() + capacity });
    }

    TvkPhonemeSegment untouched {};
    untouched.value = 12345;
    // A negative capacity also succeeds, but it writes nothing and keeps the count at -2. The
    // marked segment would reveal a stray write.
    TvkSegmentSequence negative { &untouched, -2 };
    ASSERT_EQ (Func_cfc85a30 (model.get(), &seq, &negative), 0);
    EXPECT_EQ (negative.count, -2);
    EXPECT_EQ (untouched.value, 12345);

    std::vector<TvkPhonemeSegment> roomy (all.size() + 5);
    TvkSegmentSequence big { roomy.data(), static_cast<std::int32_t> (roomy.size()) };
    ASSERT_EQ (Func_cfc85a30 (model.get(), &seq, &big), 0);
    // With room to spare, the count is lowered to the number of segments actually written.
    EXPECT_EQ (big.count, static_cast<std::int32_t> (all.size()));
}

TEST (TimingModelApi, CountCallIgnoresValuesAndMatchesTheFill)
{
    const Model model (W::fixedOutputTimingModel (fixedSpec()));
    const auto notes = makeNotes (samplePart());
    const auto seq = sequenceOf (notes);
    const auto segments = model.segments (seq);
    EXPECT_EQ (Func_9cbce37f (model.get(), &seq), static_cast<std::int32_t> (segments.size()));
    bool anyValue = false;
    for (const auto& s : segments)
        anyValue = anyValue || s.value >= 0;
    // At least one segment must carry a value, otherwise the matching counts would say nothing
    // about notes with values.
    EXPECT_TRUE (anyValue);
}

TEST (TimingModelApi, NoteRecordsAreReadDefensively)
{
    const Model model (W::fixedOutputTimingModel (fixedSpec()));
    // Eight phonemes fill all the slots of a note, so the reference already uses as many as a
    // record can hold.
    const std::vector<std::string> eight { "s", "t", "r", "a", "n", "k", "s", "t" };
    auto base = makeNotes ({ rest (0, 1), sung (1, 1.5, 0, eight), sung (1.5, 2, 100, { "a" }), rest (2, 2.5) });
    const auto reference = model.segments (sequenceOf (base));

    auto tooMany = base;
    // A claimed 100 phonemes must be limited to the 8 slots. Reading on would leave the note
    // record, while a correct limit gives the reference result.
    tooMany[1].phonemeCount = 100;
    expectSameSegments (model.segments (sequenceOf (tooMany)), reference);

    auto negative = base;
    // A negative count behaves like 0, so both variants are expected to give the same segments.
    negative[2].phonemeCount = -5;
    auto none = base;
    none[2].phonemeCount = 0;
    expectSameSegments (model.segments (sequenceOf (negative)), model.segments (sequenceOf (none)));

    // Slots past the count are not read; a full slot has no terminator and still reads as 8 characters.
    auto garbage = base;
    std::memset (garbage[2].phonemes[3], 'x', 8 * 5);
    expectSameSegments (model.segments (sequenceOf (garbage)), reference);

    auto unterminated = base;
    // All 64 bytes of the slots are overwritten, so no terminator follows the first slot either.
    // Reading it as an ordinary C string would run past its 8 characters.
    std::memset (unterminated[2].phonemes[0], 'q', 8 * 8);
    unterminated[2].phonemeCount = 1;
    const auto segments = model.segments (sequenceOf (unterminated));
    ASSERT_FALSE (segments.empty());
    bool found = false;
    for (const auto& s : segments)
        found = found || phonemeOf (s) == "qqqqqqqq";
    EXPECT_TRUE (found);
}

TEST (TimingModelApi, RandomModelsGiveFiniteOrderedRepeatableSegments)
{
    for (const std::int32_t hidden : { 8, 32 })
    {
        SCOPED_TRACE (hidden);
        const Model model (W::usableTimingModel (W::Fill::random, hidden, 2, 9));
        ASSERT_NE (model.get(), nullptr);
        const auto notes = makeNotes (samplePart());
        for (const std::int32_t singer : { 0, 1 })
        {
            const auto seq = sequenceOf (notes, singer, true, 1.0f);
            const auto first = model.segments (seq);
            ASSERT_FALSE (first.empty());
            // Running the same sequence twice must give identical segments, so a call may not
            // leave anything behind in the model that alters the next one.
            expectSameSegments (model.segments (seq), first);
            for (std::size_t i = 0; i < first.size(); ++i)
            {
                EXPECT_TRUE (std::isfinite (first[i].startSec) && std::isfinite (first[i].endSec));
                EXPECT_GE (first[i].startSec, 0.0);
                EXPECT_GE (first[i].endSec, first[i].startSec);
            }
            // The last segment ends exactly at the end of the last note, 3.1 s, whatever durations
            // the random weights predict.
            EXPECT_EQ (first.back().endSec, notes.back().endTime);
        }
    }
}

// Hidden width 32 runs the gated blocks through the wide kernels; the portable
// tier computes the same sums in reference order.
TEST (TimingModelApi, KernelTiersAgree)
{
    const auto notes = makeNotes (samplePart());
    const auto seq = sequenceOf (notes, 1, true, 1.0f);
    const auto root = W::usableTimingModel (W::Fill::random, 32, 2, 4);

    // The tier is forced before the model is created and stays in force for its whole life. If it
    // could not be set, both runs would use the same kernels and their agreement would prove
    // nothing.
    ASSERT_TRUE (Tvk::KernelTable::forceTier (3));
    std::vector<TvkPhonemeSegment> portable;
    {
        const Model model (root);
        portable = model.segments (seq);
    }
    // The forced tier outlasts the block above, so it has to be lifted here; otherwise the second
    // model would run on the portable kernels too.
    Tvk::KernelTable::forceTier (-1);
    const Model model (root);
    const auto native = model.segments (seq);
    ASSERT_EQ (native.size(), portable.size());
    for (std::size_t i = 0; i < native.size(); ++i)
    {
        EXPECT_EQ (phonemeOf (native[i]), phonemeOf (portable[i]));
        // Different summation orders round differently, so the times may drift by up to 0.00001 s.
        // The number of segments and their phonemes must still match exactly.
        EXPECT_NEAR (native[i].startSec, portable[i].startSec, 1e-5);
        EXPECT_NEAR (native[i].endSec, portable[i].endSec, 1e-5);
    }
}
} // namespace
