#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/ModelDataLoader.h"
#include "engine/PreCompute.h"
#include "tests/app/EngineTestSupport.h"
#include "tests/app/RealCoreSupport.h"

namespace
{
using namespace Zel::SynthRT;
using namespace Zel::SynthRT::Resource;
using namespace LiravaTest;

std::shared_ptr<PreComputeData> computeFresh (const ModelData& model, const std::vector<TvkNote>& notes)
{
    auto data = std::make_shared<PreComputeData>();
    EXPECT_EQ (buildPreComputeData (data, model, hostSequence (notes)), juce::String());
    return data;
}

/** The build job's step: a private copy of the published data, brought up to date. */
std::shared_ptr<PreComputeData> computeOnCopy (const PreComputeData& published, const ModelData& model, const std::vector<TvkNote>& notes)
{
    auto data = std::make_shared<PreComputeData> (published);
    EXPECT_EQ (buildPreComputeData (data, model, hostSequence (notes)), juce::String());
    return data;
}

/** Where two frame vectors differ, in frames: empty when equal. */
std::string frameDifference (const std::vector<float>& a, const std::vector<float>& b, int width)
{
    if (a.size() != b.size())
        return "sizes " + std::to_string (a.size() / (size_t) width) + " and " + std::to_string (b.size() / (size_t) width) + " frames";
    long first = -1, last = -1, count = 0;
    for (size_t f = 0; f * (size_t) width < a.size(); ++f)
        if (! std::equal (a.begin() + (long) (f * (size_t) width), a.begin() + (long) ((f + 1) * (size_t) width), b.begin() + (long) (f * (size_t) width)))
        {
            if (first < 0)
                first = (long) f;
            last = (long) f;
            ++count;
        }
    if (count == 0)
        return {};
    return std::to_string (count) + " frames differ, from " + std::to_string (first) + " to " + std::to_string (last);
}

void expectSameFrames (const PreComputeData& a, const PreComputeData& b)
{
    EXPECT_EQ (frameDifference (a.pitchFrames, b.pitchFrames, a.pitchDim), "") << "pitch";
    EXPECT_EQ (frameDifference (a.timbreFrames, b.timbreFrames, a.timbreDim), "") << "timbre";
    EXPECT_EQ (frameDifference (a.smoothedTimbreFrames, b.smoothedTimbreFrames, a.timbreDim), "") << "smoothed timbre";
    EXPECT_EQ (frameDifference (a.firstPitchColumn, b.firstPitchColumn, 1), "") << "first pitch column";
    EXPECT_EQ (frameDifference (a.secondPitchColumn, b.secondPitchColumn, 1), "") << "second pitch column";
}

struct RealModelPreCompute : ::testing::TestWithParam<PitchKind>
{
    FakeSynthesisCore scripted;
    MixedSynthesisCore core { scripted };
    RealModelFolder models { GetParam() };
    std::unique_ptr<ModelData> data;

    void SetUp() override
    {
        data = loadModelData (models.selection(), core);
        ASSERT_TRUE (isComplete (*data));
    }

    void TearDown() override
    {
        data.reset();
        EXPECT_EQ (core.live.load(), 0) << "every core handle is released";
    }
};

/** Rows [from, to) of a frame vector of the given width. */
std::vector<float> rows (const std::vector<float>& frames, int width, std::size_t from, std::size_t to)
{
    const auto w = (std::size_t) width;
    to = std::min (to, frames.size() / w);
    from = std::min (from, to);
    return { frames.begin() + (long) (from * w), frames.begin() + (long) (to * w) };
}

/** The notes of a slice on their own, as a part of their own. */
std::vector<TvkNote> sliceAsPart (const NoteRangeChange& change)
{
    EXPECT_EQ (change.leadIn, 0.0) << "the parts here put a rest before every phrase";
    return change.notes;
}

// The timing and pitch models read neighbouring notes (and the rule-based one
// draws its vibrato noise from the start of what it computes), so inside the
// recomputed stretch the frames are those of the stretch computed alone; outside
// it nothing moves. The scripted timbre model reads no context, so its frames
// (and the smoothed ones) equal a whole recomputation everywhere.
TEST_P (RealModelPreCompute, MiddleEditRecomputesOnlyTheWidenedStretch)
{
    const auto previous = phrasedPart (60); // three minutes
    const auto published = computeFresh (*data, previous);
    ASSERT_GT (published->pitchFrames.size(), 0u);
    const auto publishedPitch = published->pitchFrames;

    auto edited = previous;
    const auto target = (size_t) (1 + 30 * 5 + 2); // the third note of phrase 30, at 91.5 s
    edited[target].pitch += 150.0f;
    const auto change = findChangedNoteRange (edited, previous);
    ASSERT_FALSE (change.coversWholeSequence);
    EXPECT_DOUBLE_EQ (change.rangeStartTime, 86.5);
    EXPECT_DOUBLE_EQ (change.rangeEndTime, 96.5);

    core.forgetTimingCalls();
    const auto updated = computeOnCopy (*published, *data, edited);
    EXPECT_EQ (core.timedNoteCounts(), std::vector<int> { (int) change.notes.size() }) << "only the stretch is timed";
    EXPECT_EQ (published->pitchFrames, publishedPitch) << "the published frames are never changed";

    const auto full = computeFresh (*data, edited);
    const auto dim = data->pitchInfo.dim;
    const auto a = (size_t) std::llround (change.rangeStartTime * 200.0), b = (size_t) std::llround (change.rangeEndTime * 200.0);
    const auto total = updated->pitchFrames.size() / (size_t) dim;
    ASSERT_EQ (total, full->pitchFrames.size() / (size_t) dim);
    EXPECT_EQ (rows (updated->pitchFrames, dim, 0, a), rows (full->pitchFrames, dim, 0, a)) << "before the stretch";
    EXPECT_EQ (rows (updated->pitchFrames, dim, 0, a), rows (publishedPitch, dim, 0, a));
    EXPECT_EQ (rows (updated->pitchFrames, dim, b, total), rows (full->pitchFrames, dim, b, total)) << "after the stretch";
    EXPECT_EQ (rows (updated->pitchFrames, dim, b, total), rows (publishedPitch, dim, b, total));

    const auto alone = computeFresh (*data, sliceAsPart (change));
    EXPECT_EQ (rows (updated->pitchFrames, dim, a, b), rows (alone->pitchFrames, dim, 0, b - a)) << "the stretch computed alone, in place";
    EXPECT_NE (rows (updated->pitchFrames, dim, a, b), rows (publishedPitch, dim, a, b)) << "the edit shows";

    EXPECT_EQ (frameDifference (updated->timbreFrames, full->timbreFrames, 3), "");
    EXPECT_EQ (frameDifference (updated->smoothedTimbreFrames, full->smoothedTimbreFrames, 3), "");
    ASSERT_EQ (updated->firstPitchColumn.size(), total);
    ASSERT_EQ (updated->secondPitchColumn.size(), total);
    for (size_t f = 0; f < total; f += 97)
    {
        EXPECT_EQ (updated->firstPitchColumn[f], updated->pitchFrames[f * (size_t) dim]);
        EXPECT_EQ (updated->secondPitchColumn[f], updated->pitchFrames[f * (size_t) dim + 1]);
    }
}

TEST_P (RealModelPreCompute, LengthChangesAtTheEndAreNoticed)
{
    const auto previous = phrasedPart (40);
    // Appended notes change the timing of the notes before them, inside the 3 s
    // of context the timbre merge leaves unwritten: those rows keep their old values.
    const struct
    {
        const char* name;
        std::vector<TvkNote> notes;
        bool headContextMatches;
    } cases[] = {
        { "two phrases removed", std::vector<TvkNote> (previous.begin(), previous.end() - 10), true },
        { "the last rest removed", std::vector<TvkNote> (previous.begin(), previous.end() - 1), true },
        { "two phrases appended", phrasedPart (42), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto published = computeFresh (*data, previous);
        const auto change = findChangedNoteRange (c.notes, previous);
        ASSERT_FALSE (change.isUnchanged);

        const auto updated = computeOnCopy (*published, *data, c.notes);
        const auto full = computeFresh (*data, c.notes);
        const auto dim = data->pitchInfo.dim;
        const auto expectedFrames = (size_t) (c.notes.back().endTime * 200.0);
        EXPECT_EQ (updated->pitchFrames.size(), expectedFrames * (size_t) dim) << "trimmed or grown to the new end";
        EXPECT_EQ (updated->pitchFrames.size(), full->pitchFrames.size());
        EXPECT_EQ (updated->timbreFrames.size(), full->timbreFrames.size());
        EXPECT_EQ (updated->firstPitchColumn.size(), expectedFrames);

        const auto a = (size_t) std::llround (change.rangeStartTime * 200.0);
        EXPECT_EQ (rows (updated->pitchFrames, dim, 0, a), rows (full->pitchFrames, dim, 0, a)) << "before the stretch";
        if (c.headContextMatches)
        {
            EXPECT_EQ (frameDifference (updated->timbreFrames, full->timbreFrames, 3), "");
            EXPECT_EQ (frameDifference (updated->smoothedTimbreFrames, full->smoothedTimbreFrames, 3), "");
        }
        else
        {
            const auto written = (size_t) std::llround ((change.rangeStartTime + kContextSeconds) * 200.0);
            const auto end = full->timbreFrames.size() / 3;
            EXPECT_EQ (rows (updated->timbreFrames, 3, 0, a), rows (full->timbreFrames, 3, 0, a));
            EXPECT_EQ (rows (updated->timbreFrames, 3, written, end), rows (full->timbreFrames, 3, written, end));
            EXPECT_EQ (rows (updated->smoothedTimbreFrames, 3, written + smoothingTaps, end), rows (full->smoothedTimbreFrames, 3, written + smoothingTaps, end));
        }
        ASSERT_NE (updated->summary.notes, nullptr);
        EXPECT_EQ (updated->summary.notes->size(), c.notes.size());
    }
}

TEST_P (RealModelPreCompute, UnchangedNotesComputeNothing)
{
    const auto notes = phrasedPart (20);
    const auto published = computeFresh (*data, notes);
    core.forgetTimingCalls();
    const auto again = computeOnCopy (*published, *data, notes);
    EXPECT_TRUE (core.timedNoteCounts().empty());
    expectSameFrames (*again, *published);
}

INSTANTIATE_TEST_SUITE_P (PitchKinds, RealModelPreCompute, ::testing::Values (PitchKind::ruleBased, PitchKind::network),
                          [] (const auto& info) { return info.param == PitchKind::ruleBased ? std::string ("RuleBased") : std::string ("Network"); });
} // namespace
