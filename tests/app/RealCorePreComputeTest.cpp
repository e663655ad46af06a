#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "engine/BackgroundRelease.h"
#include "engine/ModelDataLoader.h"
#include "engine/PreCompute.h"
#include "tests/app/EngineTestSupport.h"
#include "tests/app/PreComputeTestSupport.h"
#include "tests/app/RealCoreSupport.h"

namespace
{
using namespace Zel::SynthRT;
using namespace Zel::SynthRT::Resource;
using namespace LiravaTest;

/** Which models a pre-computation runs on: the pitch model's kind, and a real timbre model's engine type (-1: scripted). */
struct ModelChoice
{
    PitchKind pitch;
    int timbreType;
};

struct RealModelPreCompute : ::testing::TestWithParam<ModelChoice>
{
    FakeSynthesisCore scripted;
    MixedSynthesisCore core { realTimbre() ? getSynthesisCore() : static_cast<const ICoreModelCalls&> (scripted) };
    RealModelFolder models { GetParam().pitch };
    std::unique_ptr<ModelData> data;

    static bool realTimbre() { return GetParam().timbreType >= 0; }

    void SetUp() override
    {
        const auto timbre = realTimbre() ? models.writeRealTimbre (GetParam().timbreType) : juce::String ("voice.vtbr");
        data = loadModelData (models.selection (timbre, "voice.vhnv"), core);
        ASSERT_TRUE (isComplete (*data));
    }

    void TearDown() override
    {
        data.reset();
        EXPECT_EQ (core.live.load(), 0) << "every core handle is released";
    }

    int timbreDim() const { return data->timbreInfo.dim; }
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

/**
    Timbre rows after a merge. Outside the rows written (the stretch less up to
    3 s of context at either end) they are the previous rows and a whole
    recomputation's; inside, the stretch's own rows. The scripted timbre model
    reads no context, so its rows equal a whole recomputation everywhere when
    the change stays inside the written rows. The smoothed rows are always the
    smoothing of the rows kept.
*/
void expectTimbreMerged (const PreComputeData& updated, const PreComputeData& full, const PreComputeData& previous,
                         const PreComputeData& alone, const NoteRangeChange& change, bool wholeMatch)
{
    const auto dim = updated.timbreDim;
    const auto head = std::clamp (change.rangeStartTime, 0.0, kContextSeconds);
    const auto tail = std::clamp (change.newEndTime - change.rangeEndTime, 0.0, kContextSeconds);
    const auto a = (size_t) std::llround (change.rangeStartTime * 200.0);
    const auto first = (size_t) std::llround ((change.rangeStartTime + head) * 200.0);
    const auto last = (size_t) std::llround ((change.rangeEndTime - tail) * 200.0);
    const auto end = full.timbreFrames.size() / (size_t) dim;
    ASSERT_EQ (updated.timbreFrames.size(), full.timbreFrames.size());

    EXPECT_EQ (rows (updated.timbreFrames, dim, 0, a), rows (full.timbreFrames, dim, 0, a)) << "before the stretch";
    EXPECT_EQ (rows (updated.timbreFrames, dim, 0, first), rows (previous.timbreFrames, dim, 0, first)) << "the head context is kept";
    const auto s0 = (size_t) std::llround (head * 200.0);
    EXPECT_EQ (rows (updated.timbreFrames, dim, first, last), rows (alone.timbreFrames, dim, s0, s0 + last - first)) << "the stretch's own rows";
    if (previous.timbreFrames.size() == full.timbreFrames.size())
    {
        EXPECT_EQ (rows (updated.timbreFrames, dim, last, end), rows (previous.timbreFrames, dim, last, end)) << "the tail context is kept";
    }
    if (wholeMatch)
    {
        EXPECT_EQ (frameDifference (updated.timbreFrames, full.timbreFrames, dim), "");
    }

    EXPECT_EQ (frameDifference (updated.smoothedTimbreFrames, smoothFrameRows (updated.timbreFrames, dim), dim), "")
        << "smoothed rows are the smoothing of the rows kept";
}

// The timing and pitch models read neighbouring notes (and the rule-based one
// draws its vibrato noise from the start of what it computes), so inside the
// recomputed stretch the frames are those of the stretch computed alone; outside
// it nothing moves.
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

    expectTimbreMerged (*updated, *full, *published, *alone, change, ! realTimbre());
    EXPECT_TRUE (std::any_of (updated->timbreFrames.begin(), updated->timbreFrames.end(), [] (float v) { return v != 0.0f; }))
        << "the timbre model wrote its rows";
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
        const auto alone = computeFresh (*data, sliceAsPart (change));
        const auto dim = data->pitchInfo.dim;
        const auto expectedFrames = (size_t) (c.notes.back().endTime * 200.0);
        EXPECT_EQ (updated->pitchFrames.size(), expectedFrames * (size_t) dim) << "trimmed or grown to the new end";
        EXPECT_EQ (updated->pitchFrames.size(), full->pitchFrames.size());
        EXPECT_EQ (updated->timbreFrames.size(), expectedFrames * (size_t) timbreDim());
        EXPECT_EQ (updated->firstPitchColumn.size(), expectedFrames);

        const auto a = (size_t) std::llround (change.rangeStartTime * 200.0);
        EXPECT_EQ (rows (updated->pitchFrames, dim, 0, a), rows (full->pitchFrames, dim, 0, a)) << "before the stretch";
        EXPECT_EQ (rows (updated->pitchFrames, dim, a, expectedFrames), rows (alone->pitchFrames, dim, 0, expectedFrames - a));
        expectTimbreMerged (*updated, *full, *published, *alone, change, c.headContextMatches && ! realTimbre());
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

TEST_P (RealModelPreCompute, FramesInSlicesEqualOneCallAndAStopIsSeenWithinOneSlice)
{
    const auto notes = phrasedPart (20); // a minute: 12 000 frames
    int checks = 0;
    const StopCheck counting = [&checks] { ++checks; return false; };
    auto sliced = std::make_shared<PreComputeData>();
    ASSERT_EQ (buildPreComputeData (sliced, *data, hostSequence (notes), counting), juce::String());
    ASSERT_GT (sliced->pitchFrames.size(), 0u);

    core.oneCall = true;
    int oneCallChecks = 0;
    auto whole = std::make_shared<PreComputeData>();
    ASSERT_EQ (buildPreComputeData (whole, *data, hostSequence (notes), [&oneCallChecks] { ++oneCallChecks; return false; }), juce::String());
    core.oneCall = false;
    expectSameFrames (*sliced, *whole);

    // Network pitch and real timbre models go in slices; the rule-based pitch model and the scripted
    // timbre model answer in one.
    const auto frames = (int) (sliced->pitchFrames.size() / (size_t) data->pitchInfo.dim);
    const int slicedPredictions = (GetParam().pitch == PitchKind::network ? 1 : 0) + (realTimbre() ? 1 : 0);
    EXPECT_GE (checks - oneCallChecks, slicedPredictions * (frames / framesPerSlice - 2)) << "a stop check after every slice of the frames";

    // Stopped once the timing model has counted the segments: they are not made as well.
    core.segmentCalls = 0;
    int counted = 0;
    auto early = std::make_shared<PreComputeData>();
    EXPECT_THROW (buildPreComputeData (early, *data, hostSequence (notes), [&counted] { return ++counted >= 2; }), BuildStopped);
    EXPECT_EQ (core.segmentCalls.load(), 0);

    // Stopped in the middle of the frames: the build leaves at that check and asks no more.
    if (checks - oneCallChecks > 10)
    {
        const int stopAt = oneCallChecks + (checks - oneCallChecks) / (2 * slicedPredictions);
        ASSERT_GT (slicedPredictions, 0);
        int seen = 0;
        auto stopped = std::make_shared<PreComputeData>();
        BackgroundRelease::waitUntilIdle();
        const auto releasedBefore = BackgroundRelease::releasedCount();
        EXPECT_THROW (buildPreComputeData (stopped, *data, hostSequence (notes), [&] { return ++seen >= stopAt; }), BuildStopped);
        EXPECT_EQ (seen, stopAt);
        // The frames made so far (and the stopped job with its rows) go back on the release thread,
        // not on the thread that waits for the stop.
        BackgroundRelease::waitUntilIdle();
        EXPECT_GE (BackgroundRelease::releasedCount() - releasedBefore, 2u);
    }
}

// With the build's helper thread the network pitch model runs its decoder beside its sequence
// network: the whole part and an edit on a copy are the same bits as on one thread, and a stop
// in the middle of the frames still leaves at that check.
TEST_P (RealModelPreCompute, WithTheHelperThreadTheFramesAreTheSameBitForBit)
{
    const auto notes = phrasedPart (12);
    auto edited = notes;
    edited[edited.size() / 2 + (edited[edited.size() / 2].isRest != 0 ? 1 : 0)].pitch += 150.0f;

    HelperThread helper;
    auto alone = std::make_shared<PreComputeData>();
    ASSERT_EQ (buildPreComputeData (alone, *data, hostSequence (notes)), juce::String());
    auto helped = std::make_shared<PreComputeData>();
    ASSERT_EQ (buildPreComputeData (helped, *data, hostSequence (notes), {}, &helper), juce::String());
    ASSERT_GT (alone->pitchFrames.size(), 0u);
    expectSameFrames (*helped, *alone);
    const bool network = GetParam().pitch == PitchKind::network;
    EXPECT_EQ (helper.offersMade() > 0, network) << "the network pitch model, and only it, hands tasks to the helper";

    const auto offersBefore = helper.offersMade();
    auto editAlone = std::make_shared<PreComputeData> (*alone);
    ASSERT_EQ (buildPreComputeData (editAlone, *data, hostSequence (edited)), juce::String());
    auto editHelped = std::make_shared<PreComputeData> (*alone);
    ASSERT_EQ (buildPreComputeData (editHelped, *data, hostSequence (edited), {}, &helper), juce::String());
    ASSERT_NE (editAlone->pitchFrames, alone->pitchFrames) << "the edit changes frames";
    expectSameFrames (*editHelped, *editAlone);
    EXPECT_EQ (helper.offersMade() > offersBefore, network);

    int checks = 0;
    auto counted = std::make_shared<PreComputeData>();
    ASSERT_EQ (buildPreComputeData (counted, *data, hostSequence (notes), [&checks] { ++checks; return false; }, &helper), juce::String());
    int seen = 0;
    auto stopped = std::make_shared<PreComputeData>();
    EXPECT_THROW (buildPreComputeData (stopped, *data, hostSequence (notes), [&] { return ++seen >= checks / 2; }, &helper), BuildStopped);
    EXPECT_EQ (seen, checks / 2);
    BackgroundRelease::waitUntilIdle();
}

// With a third thread the timbre frames are made beside the pitch frames, and the published frames
// the edit merges into are copied there: the whole part and the edit are the one thread's bits, the
// stop check is asked from both threads but never at once, and a stop in the middle leaves at that check.
TEST_P (RealModelPreCompute, WithTheTimbreFramesBesideThePitchFramesTheFramesAreTheSameBitForBit)
{
    const auto notes = phrasedPart (12);
    auto edited = notes;
    edited[edited.size() / 2 + (edited[edited.size() / 2].isRest != 0 ? 1 : 0)].pitch += 150.0f;

    HelperThread helper, beside;
    const BuildHelpers both { &helper, &beside };
    auto alone = std::make_shared<PreComputeData>();
    ASSERT_EQ (buildPreComputeData (alone, *data, hostSequence (notes)), juce::String());
    ASSERT_GT (alone->pitchFrames.size(), 0u);
    auto editAlone = std::make_shared<PreComputeData> (*alone);
    ASSERT_EQ (buildPreComputeData (editAlone, *data, hostSequence (edited)), juce::String());
    ASSERT_NE (editAlone->pitchFrames, alone->pitchFrames) << "the edit changes frames";

    auto helped = std::make_shared<PreComputeData>();
    ASSERT_EQ (buildPreComputeData (helped, *data, hostSequence (notes), {}, both), juce::String());
    expectSameFrames (*helped, *alone);
    EXPECT_GT (beside.offersMade(), 0u);

    // On a full copy, and on a copy without its frames that takes them from the published data.
    auto editHelped = std::make_shared<PreComputeData> (*alone);
    ASSERT_EQ (buildPreComputeData (editHelped, *data, hostSequence (edited), {}, both), juce::String());
    expectSameFrames (*editHelped, *editAlone);
    for (const bool besideToo : { false, true })
    {
        auto frameless = std::make_shared<PreComputeData> (copyWithoutFrames (*alone));
        ASSERT_TRUE (frameless->pitchFrames.empty() && frameless->timbreFrames.empty());
        ASSERT_EQ (buildPreComputeData (frameless, *data, hostSequence (edited), {}, BuildHelpers { &helper, besideToo ? &beside : nullptr },
                                        alone.get()),
                   juce::String());
        SCOPED_TRACE (besideToo ? "frameless copy, beside" : "frameless copy, one thread");
        expectSameFrames (*frameless, *editAlone);
        EXPECT_EQ (frameless->pitchDim, editAlone->pitchDim);
        EXPECT_EQ (frameless->timbreDim, editAlone->timbreDim);
    }

    // Asked from two threads, never from both at once.
    std::atomic<int> inside { 0 }, overlaps { 0 };
    std::mutex idsLock;
    std::set<std::thread::id> askers;
    const auto asked = [&] {
        if (inside.fetch_add (1) != 0)
            ++overlaps;
        std::this_thread::sleep_for (std::chrono::microseconds (50));
        {
            const std::lock_guard<std::mutex> g (idsLock);
            askers.insert (std::this_thread::get_id());
        }
        inside.fetch_sub (1);
    };
    // The calling thread runs both tasks itself when the helper wakes too late (a loaded machine),
    // so the build is tried again until the helper has taken the timbre frames at least once.
    int checks = 0;
    for (int attempt = 0; attempt < 20 && askers.size() < 2; ++attempt)
    {
        checks = 0;
        askers.clear();
        auto counted = std::make_shared<PreComputeData> (copyWithoutFrames (*alone));
        ASSERT_EQ (buildPreComputeData (counted, *data, hostSequence (edited), [&] { asked(); ++checks; return false; }, both, alone.get()),
                   juce::String());
        expectSameFrames (*counted, *editAlone);
    }
    EXPECT_EQ (overlaps.load(), 0) << "the stop check was asked from two threads at once";
    EXPECT_EQ (askers.size(), 2u) << "the timbre frames ran beside the pitch frames";

    for (const int stopAt : { checks / 2, checks - 1 })
    {
        SCOPED_TRACE ("stopped at check " + std::to_string (stopAt) + " of " + std::to_string (checks));
        int seen = 0;
        auto stopped = std::make_shared<PreComputeData> (copyWithoutFrames (*alone));
        EXPECT_THROW (buildPreComputeData (stopped, *data, hostSequence (edited), [&] { asked(); return ++seen >= stopAt; }, both, alone.get()),
                      BuildStopped);
        EXPECT_EQ (seen, stopAt) << "no check asked after the stop";
    }
    EXPECT_EQ (overlaps.load(), 0);
    BackgroundRelease::waitUntilIdle();
}

// A build on a copy without its frames ends with the frames a full copy would have, on every path.
TEST_P (RealModelPreCompute, ABuildOnAFramelessCopyKeepsThePublishedFramesWhereAFullCopyWould)
{
    const auto notes = phrasedPart (6);
    auto published = std::make_shared<PreComputeData>();
    ASSERT_EQ (buildPreComputeData (published, *data, hostSequence (notes)), juce::String());
    auto edited = notes;
    edited[edited.size() / 2 + (edited[edited.size() / 2].isRest != 0 ? 1 : 0)].pitch += 150.0f;
    auto missing = hostSequence (notes);
    missing.kind = SequenceKind::file;
    missing.filePath = "/nonexistent-lirava-folder/part.mid";
    missing.fileName = "part.mid";
    Zel::lrva::Sequence nothing;
    nothing.kind = SequenceKind::none;
    auto moreNotes = notes;
    moreNotes.insert (moreNotes.begin(), moreNotes.front());

    const struct
    {
        const char* what;
        Zel::lrva::Sequence sequence;
    } cases[] = {
        { "unchanged", hostSequence (notes) },
        { "one note edited", hostSequence (edited) },
        { "a note put first (the whole part)", hostSequence (moreNotes) },
        { "a missing file", missing },
        { "no sequence", nothing },
    };
    HelperThread helper, beside;
    for (const auto& c : cases)
        for (const bool besideToo : { false, true })
        {
            SCOPED_TRACE (std::string (c.what) + (besideToo ? ", beside" : ", one thread"));
            auto full = std::make_shared<PreComputeData> (*published);
            const auto fullText = buildPreComputeData (full, *data, c.sequence);
            auto frameless = std::make_shared<PreComputeData> (copyWithoutFrames (*published));
            EXPECT_EQ (buildPreComputeData (frameless, *data, c.sequence, {}, BuildHelpers { &helper, besideToo ? &beside : nullptr },
                                            published.get()),
                       fullText);
            expectSameFrames (*frameless, *full);
            EXPECT_EQ (frameless->pitchDim, full->pitchDim);
            EXPECT_EQ (frameless->timbreDim, full->timbreDim);
            EXPECT_EQ (frameless->summary.notes != nullptr ? frameless->summary.notes->size() : 0u,
                       full->summary.notes != nullptr ? full->summary.notes->size() : 0u);
        }
    BackgroundRelease::waitUntilIdle();
}

INSTANTIATE_TEST_SUITE_P (Models, RealModelPreCompute,
                          ::testing::Values (ModelChoice { PitchKind::ruleBased, -1 }, ModelChoice { PitchKind::network, -1 },
                                             ModelChoice { PitchKind::network, 0 }, ModelChoice { PitchKind::ruleBased, 1 },
                                             ModelChoice { PitchKind::network, 2 }),
                          [] (const auto& test) {
                              return std::string (test.param.pitch == PitchKind::ruleBased ? "RuleBasedPitch" : "NetworkPitch")
                                   + (test.param.timbreType < 0 ? std::string ("ScriptedTimbre") : "TimbreType" + std::to_string (test.param.timbreType));
                          });
} // namespace
