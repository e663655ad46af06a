/*
 * Checks that recomputing only the edited stretch of a note sequence gives the same pitch and
 * timbre frames as computing everything. The helpers come first: the 5 ms frame grid, note
 * equality, the search for the changed range and the smoothing filter. The build tests load models
 * from a fake core, compute a part, edit its notes and build again on a copy, because a build
 * updates the data it is given. The calls the fake records show how much was timed and which
 * phonemes reached the pitch model. Refused input surfaces as a returned message or as an
 * exception, and both forms are tested.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/EnginePhonemeTables.h"
#include "engine/PreCompute.h"
#include "tests/app/FakeSynthesisCore.h"
#include "tests/app/PreComputeTestSupport.h"

namespace
{
using namespace Zel::SynthRT;
using namespace Zel::SynthRT::Resource;
namespace lrva = Zel::lrva;
using LiravaTest::FakeSynthesisCore;
using LiravaTest::makeNote;
using LiravaTest::computeFresh;
using LiravaTest::expectSameFrames;

/** Phrases of four half-second notes and a one-second rest: 3 s each. */
std::vector<TvkNote> longPart (int phrases)
{
    std::vector<TvkNote> notes;
    double t = 0.0;
    // Note k of phrase p lands at index 5p + k and its rest at 5p + 4, which the index sums in the
    // tests rely on. The pitch 100k + p is different for each sung note as long as there are at
    // most 100 phrases, so one phrase cannot be mistaken for another. Steps of 0.5 and 1.0 are
    // exact in binary, so the times add up without drift.
    for (int p = 0; p < phrases; ++p)
    {
        for (int k = 0; k < 4; ++k, t += 0.5)
            notes.push_back (makeNote (t, t + 0.5, (float) (100 * k + p)));
        notes.push_back (makeNote (t, t + 1.0, 0.0f, true));
        t += 1.0;
    }
    return notes;
}

// Wraps notes as a sequence that carries them itself. The kind has to be set, since a default
// Sequence counts as empty and clears the data; the path names no file on disk.
lrva::Sequence hostSequence (const std::vector<TvkNote>& notes)
{
    lrva::Sequence s;
    s.kind = SequenceKind::hostNotes;
    s.filePath = "SVS API - part";
    s.fileName = "SVS API - part";
    s.notes = notes;
    return s;
}

// Builds the full set of models a build needs from one fake core. The core's address is stored in
// data, so the tests declare the core first and it outlives this struct. The pitch and timbre
// texts choose the row widths, for example "PITCH dim=4" for four values per pitch frame.
struct LoadedModels
{
    explicit LoadedModels (FakeSynthesisCore& core, const std::string& pitch = "PITCH dim=4", const std::string& timbre = "TIMBRE dim=3")
    {
        data.core = &core;
        data.timingModel = core.createTimingModel ("TIMING", 6);
        data.pitchModel = core.createPitchModel (pitch.data(), (int) pitch.size());
        Core::PitchFrameInput start;
        // start.frame only points at this array, so the array must still exist when the generator
        // is created. Four zeros match the default pitch width.
        float zero[4] {};
        start.frame = zero;
        data.pitchGenerator = core.createPitchGenerator (data.pitchModel, start);
        data.timbreModel = core.createTimbreModel (timbre.data(), (int) timbre.size());
        data.renderingEngine = reinterpret_cast<Tvk::RenderEngine*> (new FakeSynthesisCore::Handle { FakeSynthesisCore::engine, {} });
        // The engine handle is made directly rather than through one of the core's create
        // functions, so its live count is raised here by hand.
        ++core.live[FakeSynthesisCore::engine];
    }

    ModelData data;
};

TEST (PreComputeGrid, TimesAreLoweredToFiveMilliseconds)
{
    // The grid has 200 steps per second and rounds down: 1.2349 s is 246.98 steps, so it becomes
    // step 246, or 1.230 s. Values already on the grid, such as 0.005 and 3.0, must not slip to
    // the step below.
    const struct { double in, out; } cases[] = { { 0.0, 0.0 }, { 0.004, 0.0 }, { 0.005, 0.005 }, { 1.2349, 1.230 }, { 3.0, 3.0 }, { 180.0071, 180.005 } };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (onFrameGrid (c.in), c.out) << c.in;
}

TEST (PreComputeNoteRange, EqualityLooksAtEveryFieldButIgnoresPhonemesPastTheCount)
{
    const auto base = makeNote (1.0, 1.5, 200.0f);
    auto same = base;
    std::strcpy (same.phonemes[3], "zz"); // beyond the count
    EXPECT_TRUE (notesEqual (base, same));

    // The 1e-9 edits show that times are compared exactly, without a tolerance. Raising
    // phonemeCount to 2 must count as a change even though no phoneme text is touched.
    auto edits = std::vector<std::function<void (TvkNote&)>> {
        [] (TvkNote& n) { n.beginTime += 1e-9; },
        [] (TvkNote& n) { n.endTime += 1e-9; },
        [] (TvkNote& n) { n.pitch += 0.01f; },
        [] (TvkNote& n) { n.measurePosition = 0.5f; },
        [] (TvkNote& n) { n.timeSignatureNumerator = 3; },
        [] (TvkNote& n) { n.isMelisma = 1; },
        [] (TvkNote& n) { std::strcpy (n.phonemes[0], "i"); },
        [] (TvkNote& n) { n.phonemeValues[0] = 4; },
        [] (TvkNote& n) { n.phonemeCount = 2; },
    };
    for (size_t i = 0; i < edits.size(); ++i)
    {
        // Each edit starts from a clean copy, so a failure points to the one field that was
        // overlooked.
        auto changed = base;
        edits[i] (changed);
        EXPECT_FALSE (notesEqual (base, changed)) << "edit " << i;
    }
}

TEST (PreComputeNoteRange, MiddleEditWidensToRestsWithThreeSecondsOfContext)
{
    const auto previous = longPart (20);
    auto edited = previous;
    const int target = 10 * 5 + 2; // third note of phrase 10, begins at 31 s
    edited[(size_t) target].pitch += 50.0f;

    const auto change = findChangedNoteRange (edited, previous);
    ASSERT_FALSE (change.isUnchanged);
    EXPECT_FALSE (change.coversWholeSequence);
    // Back: the last note beginning before 28 s is phrase 9's second (27.5 s, index 46); the rest before it is phrase 8's (44).
    EXPECT_EQ (change.firstIndex, 44);
    // Forward: the first note ending after 34.5 s is phrase 11's fourth (index 58); the rest after it is 59.
    EXPECT_EQ (change.endIndex, 60);
    // endIndex is exclusive: notes 44 to 59 make 16 entries. Their times are counted from the
    // start of the stretch, so the first note begins at 0 while rangeStartTime keeps its place in
    // the part, 26 s. No lead-in is added because the stretch already opens with a rest.
    EXPECT_EQ (change.notes.size(), (size_t) (change.endIndex - change.firstIndex));
    EXPECT_DOUBLE_EQ (change.notes.front().beginTime, 0.0);
    EXPECT_DOUBLE_EQ (change.leadIn, 0.0);
    EXPECT_DOUBLE_EQ (change.rangeStartTime, onFrameGrid (edited[(size_t) change.firstIndex].beginTime));
    EXPECT_DOUBLE_EQ (change.newEndTime, 60.0);
}

TEST (PreComputeNoteRange, EditsAtTheEdgesAndAtTheEnd)
{
    const auto previous = longPart (6);
    const auto n = (int) previous.size();

    {
        SCOPED_TRACE ("unchanged");
        EXPECT_TRUE (findChangedNoteRange (previous, previous).isUnchanged);
    }
    {
        SCOPED_TRACE ("first note: no earlier rest, range starts at 0 with a lead-in");
        // With no rest before the edit, a 3 s rest is put in front and the real notes move back by
        // the same amount. That makes notes one entry longer than the index range, and notes[1] is
        // the part's first note.
        auto edited = previous;
        edited[0].pitch = 900.0f;
        const auto change = findChangedNoteRange (edited, previous);
        EXPECT_EQ (change.firstIndex, 0);
        EXPECT_LT (change.endIndex, n);
        EXPECT_DOUBLE_EQ (change.leadIn, 3.0);
        ASSERT_GE (change.notes.size(), 2u);
        EXPECT_TRUE (change.notes[0].isRest);
        EXPECT_DOUBLE_EQ (change.notes[0].endTime, 3.0);
        EXPECT_DOUBLE_EQ (change.notes[1].beginTime, 3.0);
    }
    {
        SCOPED_TRACE ("a part without rests is computed whole");
        // The search for a rest finds none in either direction, so an edit in the middle still
        // widens to all 20 notes, and the start needs the lead-in again.
        std::vector<TvkNote> legato;
        for (int i = 0; i < 20; ++i)
            legato.push_back (makeNote (i * 0.5, i * 0.5 + 0.5, 10.0f * (float) i));
        auto edited = legato;
        edited[10].pitch = -300.0f;
        const auto change = findChangedNoteRange (edited, legato);
        EXPECT_TRUE (change.coversWholeSequence);
        EXPECT_DOUBLE_EQ (change.notes[1].beginTime, legato[0].beginTime + 3.0);
    }
    {
        SCOPED_TRACE ("notes appended at the end");
        auto longer = previous;
        // The six phrases end at 18 s, so the new note follows without a gap. Nothing in the old
        // notes changed; only the extra length gives the edit away.
        longer.push_back (makeNote (18.0, 18.5, 0.0f));
        const auto change = findChangedNoteRange (longer, previous);
        EXPECT_FALSE (change.isUnchanged);
        EXPECT_EQ (change.endIndex, n + 1);
        EXPECT_DOUBLE_EQ (change.newEndTime, 18.5);
    }
    {
        SCOPED_TRACE ("notes removed from the end are a change");
        auto shorter = previous;
        // This drops the last rest and the two sung notes before it, leaving 27 notes that end at
        // 16 s. The range can only reach the end of the new, shorter list.
        shorter.resize (shorter.size() - 3);
        const auto change = findChangedNoteRange (shorter, previous);
        EXPECT_FALSE (change.isUnchanged);
        EXPECT_EQ (change.endIndex, (int) shorter.size());
        EXPECT_DOUBLE_EQ (change.newEndTime, onFrameGrid (shorter.back().endTime));
        EXPECT_FALSE (findChangedNoteRange ({}, previous).isUnchanged);
    }
    {
        SCOPED_TRACE ("a repeated note appended is found although the tail looks equal");
        // With identical notes, the first three and the last three of the longer list both match
        // the old one. Matching from both ends without regard to the overlap would leave no
        // changed note, so the difference in length has to count.
        std::vector<TvkNote> same (3, makeNote (0.0, 0.5, 0.0f));
        auto more = same;
        more.push_back (same.back());
        const auto change = findChangedNoteRange (more, same);
        EXPECT_FALSE (change.isUnchanged);
        EXPECT_EQ (change.endIndex, 4);
    }
}

TEST (PreComputeSmoothing, CausalHammingFilterOverPastRows)
{
    // Naive reference in double precision.
    const int width = 2, rows = 50;
    std::vector<float> values ((size_t) (width * rows));
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = (float) std::sin (0.37 * (double) i) + (i % 7 == 0 ? 3.0f : 0.0f);

    // The weights are the falling half of a Hamming window, from 1.0 for the current row to 0.08
    // for the row 31 back. Dividing by their sum keeps the overall level.
    double w[32], sum = 0.0;
    for (int k = 0; k < 32; ++k)
        sum += (w[k] = 0.54 + 0.46 * std::cos (k * juce::MathConstants<double>::pi / 31.0));

    const auto smoothed = smoothFrameRows (values, width);
    ASSERT_EQ (smoothed.size(), values.size());
    for (int j = 0; j < rows; ++j)
        for (int c = 0; c < width; ++c)
        {
            double expected = 0.0;
            // Rows before the start are replaced by row 0. At j = 2, for instance, k = 2 to 31 all
            // read row 0.
            for (int k = 0; k < 32; ++k)
                expected += w[k] / sum * values[(size_t) (std::max (j - k, 0) * width + c)];
            EXPECT_NEAR (smoothed[(size_t) (j * width + c)], expected, 1e-5) << j << "," << c;
        }

    // Ten rows of three values are fewer than the 32 weights, so this also covers a filter that
    // never has its full history. A constant must come through unchanged.
    const std::vector<float> constant (30, 2.5f);
    for (auto v : smoothFrameRows (constant, 3))
        EXPECT_NEAR (v, 2.5f, 1e-5f);
}

TEST (PreComputeBuild, MiddleEditRecomputesOnlyTheWidenedStretchAndMatchesAFullRecomputation)
{
    FakeSynthesisCore core;
    LoadedModels models (core);
    const auto part = longPart (60); // three minutes
    auto first = computeFresh (models.data, part);
    // 180 s at 200 frames per second is 36000 frames, with four pitch values or three timbre
    // values in each.
    ASSERT_EQ (first->pitchFrames.size(), (size_t) (4 * 36000));
    ASSERT_EQ (first->firstPitchColumn.size(), 36000u);
    ASSERT_EQ (first->timbreFrames.size(), (size_t) (3 * 36000));

    auto edited = part;
    const size_t target = 30 * 5 + 1;
    edited[target].pitch += 75.0f;
    edited[target].phonemeValues[0] = 3;

    // The build changes its data in place. Working on a copy keeps first as the old state for the
    // comparisons below.
    auto incremental = std::make_shared<PreComputeData> (*first);
    const auto callsBefore = core.segmentCalls().size();
    ASSERT_EQ (buildPreComputeData (incremental, models.data, hostSequence (edited)), juce::String());

    const auto calls = core.segmentCalls();
    // One further timing call means the edit was handled as a single stretch. A full recomputation
    // would have passed all 300 notes to it.
    ASSERT_EQ (calls.size(), callsBefore + 1);
    const auto& sliceNotes = calls.back().notes;
    EXPECT_LT (sliceNotes.size(), 20u) << "only a stretch around the edit is timed";
    EXPECT_GE (sliceNotes.size(), 5u);

    const auto full = computeFresh (models.data, edited);
    expectSameFrames (*incremental, *full);

    // Outside the stretch nothing moved; inside, the edited note's frames did.
    const auto change = findChangedNoteRange (edited, part);
    const auto startFrame = (size_t) std::llround (change.rangeStartTime * 200);
    const auto endFrame = (size_t) std::llround (change.rangeEndTime * 200);
    // The frames right next to the stretch would expose a merge that is off by one row; the first
    // and last frames of the part cover the far ends.
    for (size_t f : { size_t (0), startFrame - 1, endFrame + 1, size_t (35999) })
        EXPECT_EQ (incremental->firstPitchColumn[f], first->firstPitchColumn[f]) << f;
    // Three frames into the edited note, at 90.5 s, is frame 18103. A difference here proves that
    // the edit reached the output, which equality with the full result alone would not show.
    const auto editedFrame = (size_t) std::llround (edited[target].beginTime * 200) + 3;
    EXPECT_NE (incremental->firstPitchColumn[editedFrame], first->firstPitchColumn[editedFrame]);
    EXPECT_EQ (incremental->summary.notes->size(), edited.size());
}

TEST (PreComputeBuild, LengthChangesMatchAFullRecomputation)
{
    FakeSynthesisCore core;
    LoadedModels models (core);
    const auto part = longPart (10);

    // The part lasts 30 s, or 6000 frames. The cases end at 28 s, 32 s and 30.25 s, giving 5600,
    // 6400 and 6050 frames. The last case also moves the closing rest, so the notes stay joined
    // without overlap.
    const struct { const char* name; std::function<std::vector<TvkNote> (std::vector<TvkNote>)> edit; } cases[] = {
        { "three notes removed from the end", [] (auto notes) { notes.resize (notes.size() - 3); return notes; } },
        { "a phrase appended", [] (auto notes) {
              const auto t = notes.back().endTime;
              for (int k = 0; k < 4; ++k)
                  notes.push_back (makeNote (t + 0.5 * k, t + 0.5 * k + 0.5, 700.0f));
              return notes; } },
        { "the last note lengthened", [] (auto notes) { notes[notes.size() - 2].endTime += 0.25; notes.back().beginTime += 0.25; notes.back().endTime += 0.25; return notes; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto edited = c.edit (part);
        // Each case gets its own starting data, so no edit builds on the result of the one before.
        auto incremental = std::make_shared<PreComputeData> (*computeFresh (models.data, part));
        ASSERT_EQ (buildPreComputeData (incremental, models.data, hostSequence (edited)), juce::String());
        const auto full = computeFresh (models.data, edited);
        EXPECT_EQ (incremental->firstPitchColumn.size(), full->firstPitchColumn.size());
        EXPECT_EQ (incremental->firstPitchColumn.size(), (size_t) std::llround (onFrameGrid (edited.back().endTime) * 200));
        EXPECT_EQ (incremental->pitchFrames, full->pitchFrames);
        EXPECT_EQ (incremental->timbreFrames, full->timbreFrames);
    }
}

TEST (PreComputeBuild, SequenceKindsRestsAndUnchangedNotes)
{
    FakeSynthesisCore core;
    LoadedModels models (core);
    const auto part = longPart (3);
    const auto computed = computeFresh (models.data, part);

    {
        SCOPED_TRACE ("unchanged notes compute nothing and keep the frames");
        auto data = std::make_shared<PreComputeData> (*computed);
        // The fake's call count is taken after the shared data was computed, so any further timing
        // call would show up as a difference.
        const auto calls = core.segmentCalls().size();
        EXPECT_EQ (buildPreComputeData (data, models.data, hostSequence (part)), juce::String());
        EXPECT_EQ (core.segmentCalls().size(), calls);
        expectSameFrames (*data, *computed);
    }
    {
        SCOPED_TRACE ("only rests empty every frame vector");
        auto data = std::make_shared<PreComputeData> (*computed);
        EXPECT_EQ (buildPreComputeData (data, models.data, hostSequence ({ makeNote (0, 1, 0, true) })), juce::String());
        EXPECT_TRUE (data->pitchFrames.empty() && data->timbreFrames.empty() && data->smoothedTimbreFrames.empty()
                     && data->firstPitchColumn.empty() && data->secondPitchColumn.empty());
    }
    {
        SCOPED_TRACE ("the empty default resets the summary");
        auto data = std::make_shared<PreComputeData> (*computed);
        // Unlike a sequence of rests, this one also clears the stored notes, leaving no earlier
        // part to compare against.
        EXPECT_EQ (buildPreComputeData (data, models.data, lrva::Sequence()), juce::String());
        EXPECT_EQ (data->summary.notes, nullptr);
        EXPECT_TRUE (data->pitchFrames.empty());
    }
    {
        SCOPED_TRACE ("a missing sequence file keeps the frames and names the file");
        auto data = std::make_shared<PreComputeData> (*computed);
        lrva::Sequence fromFile;
        fromFile.kind = SequenceKind::file;
        fromFile.filePath = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("no-such-part.json").getFullPathName();
        fromFile.fileName = "no-such-part.json";
        EXPECT_EQ (buildPreComputeData (data, models.data, fromFile), juce::String ("The file 'no-such-part.json' was not found."));
        // The error is returned before the copy is altered, so a part that was already computed
        // stays usable.
        expectSameFrames (*data, *computed);
    }
}

TEST (PreComputeBuild, SegmentsAndFailures)
{
    FakeSynthesisCore core;
    LoadedModels models (core);

    {
        SCOPED_TRACE ("Mandarin units become SIL before the pitch and timbre models see them");
        std::vector<TvkNote> notes { makeNote (0.0, 0.5, 0.0f, false, "ia+0"), makeNote (0.5, 1.0, 0.0f, false, "ts\\") };
        auto data = computeFresh (models.data, notes);
        // One second of notes gives 200 frames; the lead-in rest is computed but does not appear
        // in the result. It does reach the pitch model, hence three phonemes for two notes.
        EXPECT_EQ (data->firstPitchColumn.size(), 200u);
        // After the lead-in rest: the two units, both renamed.
        EXPECT_EQ (core.lastPitchPhonemes(), (std::vector<std::string> { "SIL", "SIL", "SIL" }));
        // The explicit zeros pad both texts to at least eight bytes, like a short phoneme in a
        // fixed-width field.
        EXPECT_TRUE (isMandarinUnit ("ia+0\0\0\0"));
        EXPECT_FALSE (isMandarinUnit ("a\0\0\0\0\0\0"));
    }
    {
        SCOPED_TRACE ("a failing timing model throws a length error");
        core.segmentCountOverride = -1;
        auto data = std::make_shared<PreComputeData>();
        EXPECT_THROW (buildPreComputeData (data, models.data, hostSequence (longPart (1))), std::length_error);
        // The next block expects the same exception type, so leaving the override set could let it
        // pass for the wrong reason.
        core.segmentCountOverride = 0;
    }
    {
        SCOPED_TRACE ("a note far beyond any part is refused, not sized");
        auto data = std::make_shared<PreComputeData>();
        // At 200 frames per second this note would need about 2e11 frames, so the length must be
        // rejected before any vector is resized. The grid itself maps negative and NaN times to 0.
        EXPECT_THROW (buildPreComputeData (data, models.data, hostSequence ({ makeNote (1.0e9, 1.0e9 + 1.0, 0.0f) })), std::length_error);
        EXPECT_DOUBLE_EQ (onFrameGrid (-2.0), 0.0);
        EXPECT_DOUBLE_EQ (onFrameGrid (std::nan ("")), 0.0);
    }
    {
        SCOPED_TRACE ("a pitch model whose rows would not fit the audio path is refused with a message");
        FakeSynthesisCore other;
        LoadedModels wide (other, "PITCH dim=1");
        auto data = std::make_shared<PreComputeData>();
        // EXPECT_THROW would check only the type, and the message matters here. An exception of
        // another type is not caught and still fails the test.
        try
        {
            buildPreComputeData (data, wide.data, hostSequence (longPart (1)));
            ADD_FAILURE() << "no error";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_NE (std::string (e.what()).find ("pitch model's frames hold 1 values"), std::string::npos) << e.what();
        }
    }
}

TEST (PreComputeMerge, GrowingFramesHoldTheLastCopiedRow)
{
    NoteRangeChange change;
    change.newEndTime = 0.1;     // 20 frames
    change.rangeStartTime = 0.0;
    change.rangeEndTime = 0.1;
    // The old part has 10 rows, the new end asks for 20, and the slice below supplies only 15.
    // Rows 15 to 19 must therefore repeat row 14 rather than keep -1 or turn to zero.
    std::vector<float> full (10 * 2, -1.0f);
    std::vector<float> slice;
    for (int f = 0; f < 15; ++f)
        slice.insert (slice.end(), { (float) f, (float) f });

    mergePitchFrames (change, full, slice, 2, 200);
    ASSERT_EQ (full.size(), 40u);
    for (int f = 0; f < 15; ++f)
        EXPECT_EQ (full[(size_t) f * 2], (float) f);
    for (int f = 15; f < 20; ++f)
        EXPECT_EQ (full[(size_t) f * 2], 14.0f) << f;
}
} // namespace
