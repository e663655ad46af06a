// Timing segments, pitch and acoustic frames a slice at a time: every slicing
// gives the one call's segments and frames bit for bit (networks' state and look-ahead carried across),
// failures end as the one call's do, and a job left midway is released.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "lirava_core.h"
#include "tests/core/PitchTestSupport.h"
#include "tests/core/TimbreTestSupport.h"
#include "tests/core/TimingTestSupport.h"
#include "tools/modelwriter/ModelFileWriter.h"
#include "tools/modelwriter/PitchModelWriter.h"
#include "tools/modelwriter/TimbreModelWriter.h"
#include "tools/modelwriter/TimingModelWriter.h"

namespace
{
namespace W = Tvk::Writer;

/** What a prediction left behind: its answer, the frame count and every value of the buffer. */
struct Outcome
{
    // Both ways of running report success as 0 here, so the results can be compared directly;
    // bySlices converts the job's own answer for this.
    std::int32_t result = 0;
    std::int32_t frames = 0;
    // Holds the full buffer, not just the frames reported, so that a write beyond the last frame
    // shows up in a comparison.
    std::vector<float> data;
};

using OneCall = std::function<std::int32_t (const TvkSegmentSequence*, TvkFrameMatrix*)>;
using StartJob = std::function<TvkFrameJob* (const TvkSegmentSequence*, TvkFrameMatrix*)>;

// Puts the one call and the job start of one model behind the same signatures, so that one test
// body can serve pitch and timbre models. The functions hold a bare pointer to the model, which
// must outlive them.
struct Predictor
{
    std::string label;
    std::int32_t dim = 0;
    OneCall oneCall;
    StartJob start;
};

// The reference run. The frames field goes in as the buffer's capacity and comes back as the
// number of frames made, which is why it is read from m after the call.
Outcome byOneCall (const Predictor& p, const std::vector<TvkPhonemeSegment>& segs, std::int32_t capacity, std::int32_t dim)
{
    Outcome o;
    // The fill value marks floats that were not written. Both sizes are raised to at least 1, so a
    // case with no capacity still passes a real pointer: capacity 0 with 10 columns gives a buffer
    // of 10 floats.
    o.data.assign ((std::size_t) std::max (capacity, 1) * (std::size_t) std::max (dim, 1), -777.0f);
    TvkSegmentSequence seq { const_cast<TvkPhonemeSegment*> (segs.data()), (std::int32_t) segs.size() };
    TvkFrameMatrix m { o.data.data(), capacity, dim };
    o.result = p.oneCall (&seq, &m);
    o.frames = m.frames;
    return o;
}

/** Runs a job in slices of sliceFrames; counts the slices it took. */
Outcome bySlices (const Predictor& p, const std::vector<TvkPhonemeSegment>& segs, std::int32_t capacity, std::int32_t dim,
                  std::int32_t sliceFrames, int& slices)
{
    Outcome o;
    // The buffer is filled exactly as in byOneCall, so that places neither run writes compare
    // equal.
    o.data.assign ((std::size_t) std::max (capacity, 1) * (std::size_t) std::max (dim, 1), -777.0f);
    TvkSegmentSequence seq { const_cast<TvkPhonemeSegment*> (segs.data()), (std::int32_t) segs.size() };
    TvkFrameMatrix m { o.data.data(), capacity, dim };
    // The job writes through m later on, so m and o.data must stay in place until the last slice
    // has run. Both are locals that outlive the job here.
    auto* job = p.start (&seq, &m);
    EXPECT_NE (job, nullptr) << p.label;
    if (job == nullptr)
        return o;
    // The record is the job's from here on: changing the caller's copy of the segment list must not matter.
    seq.count = 0;
    // An answer of 0 asks for another slice, and any other answer ends the job. The upper bound
    // turns a job that makes no progress into a failed comparison instead of a test that hangs.
    // The final call is counted as well.
    slices = 0;
    do
    {
        o.result = Func_0b7a5c3d (job, sliceFrames);
        ++slices;
    } while (o.result == 0 && slices < 10000000);
    // One call more than needed: it must repeat the final answer and must not start anything
    // again.
    EXPECT_EQ (Func_0b7a5c3d (job, sliceFrames), o.result) << "a finished job keeps its answer";
    Func_98d4e6f2 (job);
    // Complete is the one call's 0.
    o.result = o.result == 1 ? 0 : o.result;
    // Read after the job's release, which is fine because the count lives in the caller's matrix
    // and not in the job.
    o.frames = m.frames;
    return o;
}

/** Syllables "k a" of uneven lengths between pauses: phonemes of 11 to 60 frames, so slices cut them anywhere. */
std::vector<TvkPhonemeSegment> part (double seconds, const char* pause)
{
    // Segments follow one another without gaps, each starting at the time t where the last one
    // ended. The opening pause is 0.2 s.
    std::vector<PitchTest::Seg> list;
    double t = 0.0;
    list.push_back ({ t, t + 0.2, pause, 0, 0, 0.0f });
    t += 0.2;
    for (int i = 0; t < seconds; ++i)
    {
        // The lengths and pitches cycle with periods 3, 4 and 5, so the combination repeats only
        // after 60 syllables. For i = 0 the consonant lasts 0.055 s and the vowel 0.12 s; at 200
        // frames a second that is 11 and 24 frames. The pitch runs through -200, -100, 0, 100 and
        // 200.
        const double consonant = 0.055 + 0.01 * (i % 3), vowel = 0.12 + 0.07 * (i % 4);
        list.push_back ({ t, t + consonant, "k", 1, 0, 100.0f * (float) (i % 5) - 200.0f });
        t += consonant;
        list.push_back ({ t, t + vowel, "a", 0, 1, 100.0f * (float) (i % 5) - 200.0f });
        t += vowel;
        // A pause of 0.3 s follows every sixth syllable, first after i = 5. The time is tested
        // only at the top of the loop, so the part can end somewhat after the requested seconds.
        if (i % 6 == 5)
        {
            list.push_back ({ t, t + 0.3, pause, 0, 0, 0.0f });
            t += 0.3;
        }
    }
    return PitchTest::segments (list);
}

struct Models
{
    // The models are owned here, and predictors() hands out bare pointers to them. A Models object
    // must therefore live as long as any list made from it.
    PitchTest::ModelPtr pitch;
    TimbreTest::ModelPtr timbre[3];

    Models()
    {
        // Both networks of the pitch model get four layers with growing dilations, so their output
        // depends on frames well outside a short slice. A job that lost state between slices would
        // then give different frames.
        auto spec = W::consistentPitchNetworks (W::Fill::random, 11, 4);
        for (auto* net : { &spec.sequenceDecoder, &spec.decoder.network })
            net->dilations = { 1, 2, 4, 8 };
        // Fitting comes after the dilations are replaced, so that it works on the final list of
        // layers.
        W::fitPitchNetworks (spec);
        pitch = PitchTest::load (W::networkPitchModel (spec));

        // Kind 0 plain, kind 1 with the recurrent phoneme encoder, kind 2 with the convolutional one and the
        // outer network's look-ahead.
        for (std::int32_t kind = 0; kind < 3; ++kind)
        {
            auto t = W::consistentTimbreModel (kind, W::Fill::random, 20 + (std::uint32_t) kind);
            // At most one encoder is switched on per kind, so each of the three models takes a
            // different path. The flags have to be set before the widths are fitted.
            t.withRecurrent = kind == 1;
            t.withEncoder = kind == 2;
            W::fitSequenceWidths (t);
            timbre[kind] = TimbreTest::load (t);
        }
    }

    std::vector<Predictor> predictors() const
    {
        std::vector<Predictor> list;
        // The pointer is captured by value: the functions stay valid after this method returns,
        // though not after the Models object is gone.
        const auto* p = pitch.get();
        list.push_back ({ "pitch network", PitchTest::info (p).dim,
                          [p] (const TvkSegmentSequence* s, TvkFrameMatrix* m) { return Func_417eec3e (p, s, m); },
                          [p] (const TvkSegmentSequence* s, TvkFrameMatrix* m) { return Func_6e2d95b1 (p, s, m); } });
        for (int kind = 0; kind < 3; ++kind)
        {
            const auto* t = timbre[kind].get();
            list.push_back ({ "timbre kind " + std::to_string (kind), TimbreTest::info (t).dim,
                              [t] (const TvkSegmentSequence* s, TvkFrameMatrix* m) { return Func_133d38ab (t, s, m); },
                              [t] (const TvkSegmentSequence* s, TvkFrameMatrix* m) { return Func_c1f4a38e (t, s, m); } });
        }
        return list;
    }
};

/** Columns of the frames that vary from frame to frame: the networks' output is no constant. */
bool framesVary (const Outcome& o, std::int32_t dim, std::int32_t firstColumn)
{
    // Each frame is compared with frame 0, column by column, and one difference is enough. Columns
    // before firstColumn are skipped because they could vary without the networks doing anything.
    // With fewer than two frames the answer is false.
    for (std::int32_t c = firstColumn; c < dim; ++c)
        for (std::int32_t f = 1; f < o.frames; ++f)
            if (o.data[(std::size_t) f * (std::size_t) dim + (std::size_t) c] != o.data[(std::size_t) c])
                return true;
    return false;
}

TEST (FrameSlices, EverySlicingGivesTheOneCallsFramesBitForBit)
{
    const Models models;
    ASSERT_NE (models.pitch, nullptr);
    for (const auto& t : models.timbre)
        ASSERT_NE (t, nullptr);
    // Makes sure the third model really is of the engine type whose outer network has a
    // look-ahead; otherwise that path would go untested unnoticed.
    ASSERT_EQ (TimbreTest::info (models.timbre[2].get()).engineType, 2);

    const auto pitchSegments = part (12.0, "pau");
    const auto timbreSegments = part (12.0, "pau");
    for (const auto& p : models.predictors())
    {
        const auto& segs = p.label == "pitch network" ? pitchSegments : timbreSegments;
        TvkSegmentSequence seq { const_cast<TvkPhonemeSegment*> (segs.data()), (std::int32_t) segs.size() };
        // Used just to size the buffers. For timbre models it is simply 12 * 200 = 2400, which
        // gives capacities of 2450 and 800.
        const auto frames = p.label == "pitch network" ? Func_efe389ac (models.pitch.get(), &seq) : (std::int32_t) (12.0 * 200.0);
        // Whole stretch, and a buffer shorter than the stretch.
        for (const auto capacity : { frames + 50, frames / 3 })
        {
            // One reference per capacity, compared with all slice sizes below. The three
            // assertions after it rule out an empty comparison: two runs that both failed, made
            // hardly any frames or wrote constants would match as well.
            const auto whole = byOneCall (p, segs, capacity, p.dim);
            ASSERT_EQ (whole.result, 0) << p.label;
            ASSERT_GT (whole.frames, 100) << p.label;
            ASSERT_TRUE (framesVary (whole, p.dim, 7)) << p.label << ": the networks' columns must vary to show anything";

            // One frame at a time, a prime that cuts every phoneme, about a phoneme, longer than the stretch.
            for (const auto slice : { 1, 7, 37, 160, 1 << 30 })
            {
                int slices = 0;
                const auto sliced = bySlices (p, segs, capacity, p.dim, slice, slices);
                const auto where = p.label + ", capacity " + std::to_string (capacity) + ", slices of " + std::to_string (slice);
                EXPECT_EQ (sliced.result, whole.result) << where;
                EXPECT_EQ (sliced.frames, whole.frames) << where;
                // Must hold before the memcmp below, which reads whole.data.size() floats from
                // both buffers.
                ASSERT_EQ (sliced.data.size(), whole.data.size()) << where;
                // Compares bytes, not values, so even 0.0 against -0.0 counts as a difference. The
                // unused end of the buffer is included, which catches writes past the last frame.
                EXPECT_EQ (std::memcmp (sliced.data.data(), whole.data.data(), whole.data.size() * sizeof (float)), 0)
                    << where << ": the frames differ";
                // Guards against a job that does everything in its first call. With 800 frames and
                // slices of 37 the quotient is 21, so at least 22 calls are needed. Larger slices
                // are left out because they may take few calls.
                if (slice < 100)
                    EXPECT_GT (slices, whole.frames / slice) << where << ": the work was not sliced";
            }
        }
    }
}

TEST (FrameSlices, FailuresAndEmptyStretchesEndAsTheOneCallEnds)
{
    const Models models;
    const auto segs = part (3.0, "pau");
    // A single "-" segment of one second, with no phoneme before it to continue.
    const std::vector<TvkPhonemeSegment> onlyContinuations = PitchTest::segments ({ { 0.0, 1.0, "-", 0, 0, 0.0f } });
    for (const auto& p : models.predictors())
    {
        // The segments are held by pointer, so the vectors named in the table must outlive it.
        struct Case
        {
            const char* label;
            const std::vector<TvkPhonemeSegment>* segments;
            std::int32_t capacity, dim;
        };
        const std::vector<TvkPhonemeSegment> none;
        const Case cases[] = {
            { "a frame width the model does not have", &segs, 700, p.dim + 1 },
            { "no capacity", &segs, 0, p.dim },
            { "no segments", &none, 700, p.dim },
            { "continuations only", &onlyContinuations, 700, p.dim },
        };
        for (const auto& c : cases)
        {
            // The buffer is made with the case's own width, so even the wrong width of p.dim + 1
            // has room for every column it claims.
            const auto whole = byOneCall (p, *c.segments, c.capacity, c.dim);
            int slices = 0;
            const auto sliced = bySlices (p, *c.segments, c.capacity, c.dim, 5, slices);
            EXPECT_EQ (sliced.result, whole.result) << p.label << ", " << c.label;
            EXPECT_EQ (sliced.frames, whole.frames) << p.label << ", " << c.label;
            // Places that were not written still hold the fill value in both runs, so this also
            // shows that a refused job wrote no more than the refused call did.
            EXPECT_EQ (sliced.data, whole.data) << p.label << ", " << c.label;
        }
        // A frame width the model lacks is a failure, not an empty answer.
        EXPECT_EQ (byOneCall (p, segs, 700, p.dim + 1).result, -1) << p.label;
    }
}

struct TimingModelDeleter
{
    // Called by unique_ptr for non-null pointers only, so a model that failed to load needs no
    // extra check here.
    void operator() (TvkTimingModel* m) const noexcept { Func_7b0b2f07 (m); }
};

/** Runs a timing job in slices: the count (out null) or the segments; the job's answer, 1 meaning complete. */
std::int32_t timingBySlices (const TvkTimingModel* model, const TvkNoteSequence& notes, TvkSegmentSequence* out,
                             std::int32_t sliceRows, int& slices, std::int32_t& count)
{
    // A null out asks for a count job, anything else for a segment job. If no job comes back,
    // slices and count keep the values the caller gave them.
    auto* job = Func_e3a1c9d2 (model, &notes, out);
    EXPECT_NE (job, nullptr);
    if (job == nullptr)
        return -1;
    std::int32_t answer = 0;
    slices = 0;
    // Counts just the calls that left work to do, unlike bySlices, which counts the final one too.
    // A job that fails on its first call therefore reports 0 slices.
    while ((answer = Func_0b7a5c3d (job, sliceRows)) == 0)
        ++slices;
    // The count belongs to the job, so it has to be read before the release on the next line.
    count = Func_5a0e7b19 (job);
    Func_98d4e6f2 (job);
    return answer;
}

TEST (FrameSlices, TimingSegmentsAndTheirCountInSlicesAreTheOneCalls)
{
    const auto file = W::modelFile (W::usableTimingModel (W::Fill::random, 48, 4, 3), W::ContainerKind::TMG, 1);
    // The unique_ptr releases the model on every way out, including an ASSERT that returns early.
    const std::unique_ptr<TvkTimingModel, TimingModelDeleter> model (Func_4cd84bb7 (file.data(), (std::int32_t) file.size()));
    ASSERT_NE (model, nullptr);

    // Phrases of syllables between rests: a few hundred note rows, so the rows of each layer take many slices.
    std::vector<TimingTest::NoteSpec> specs { TimingTest::rest (0.0, 0.5) };
    // Running start time of the next note. It begins where the opening rest of 0.5 s ends.
    double t = 0.5;
    for (int p = 0; p < 40; ++p)
    {
        static const char* const syllables[][2] = { { "k", "a" }, { "s", "a" }, { "m", "a" } };
        // The step in the loop header is the same expression as the note's length, so each note
        // starts where the last one stopped. Lengths alternate between 0.4 and 0.5 s, which with
        // the 0.8 s rest makes 2.6 s a phrase.
        for (int k = 0; k < 4; ++k, t += 0.4 + 0.1 * (k % 2))
            specs.push_back (TimingTest::sung (t, t + 0.4 + 0.1 * (k % 2), (float) (100 * ((k + p) % 5) - 200),
                                               { syllables[(k + p) % 3][0], syllables[(k + p) % 3][1] }));
        // In all there are 40 * 4 = 160 sung notes of two phonemes each and 41 rests, enough for
        // the count of more than 300 segments asserted below.
        specs.push_back (TimingTest::rest (t, t + 0.8));
        t += 0.8;
    }
    const auto notes = TimingTest::makeNotes (specs);
    const auto sequence = TimingTest::sequenceOf (notes, 1);

    // The count is asked for first because it sets the size of the buffers. The one call for the
    // segments must then report the same number.
    const auto expectedCount = Func_9cbce37f (model.get(), &sequence);
    ASSERT_GT (expectedCount, 300);
    // Five spare entries lie beyond the expected segments, so that writing too many shows up in
    // the comparison.
    std::vector<TvkPhonemeSegment> expected ((std::size_t) expectedCount + 5);
    // The comparison further down is over raw bytes, padding and spare entries included. Both
    // buffers therefore start from the same non-zero pattern, against which even a stray zero
    // would be seen.
    std::memset (expected.data(), 0x5a, expected.size() * sizeof (TvkPhonemeSegment));
    // The count field goes in as the number of entries available and comes back as the number
    // written.
    TvkSegmentSequence expectedOut { expected.data(), (std::int32_t) expected.size() };
    ASSERT_EQ (Func_cfc85a30 (model.get(), &sequence, &expectedOut), 0);
    ASSERT_EQ (expectedOut.count, expectedCount);

    // The same sizes are used for the count job and the segment job. The largest exceeds the work
    // there is, so it stands for a job run in one go.
    for (const auto slice : { 1, 5, 64, 1 << 30 })
    {
        int slices = 0;
        std::int32_t count = -7;
        EXPECT_EQ (timingBySlices (model.get(), sequence, nullptr, slice, slices, count), 1);
        EXPECT_EQ (count, expectedCount) << "slices of " << slice;
        // With one row a slice there must be more than six unfinished calls per note. A job that
        // took the notes through just one layer step by step would stay far below that.
        if (slice == 1)
            EXPECT_GT (slices, 6 * (int) notes.size()) << "every layer's rows went one at a time";

        // A new buffer for each size, so that segments left from the previous round cannot hide
        // missing ones.
        std::vector<TvkPhonemeSegment> got (expected.size());
        std::memset (got.data(), 0x5a, got.size() * sizeof (TvkPhonemeSegment));
        TvkSegmentSequence out { got.data(), (std::int32_t) got.size() };
        EXPECT_EQ (timingBySlices (model.get(), sequence, &out, slice, slices, count), 1);
        EXPECT_EQ (out.count, expectedCount) << "slices of " << slice;
        EXPECT_EQ (count, -1) << "a segment job has no count to read";
        EXPECT_EQ (std::memcmp (got.data(), expected.data(), got.size() * sizeof (TvkPhonemeSegment)), 0)
            << "slices of " << slice << ": the segments differ";
    }

    // Failures end as the one call's: a singer the model lacks, and a capacity without items.
    auto badSinger = sequence;
    // A copy of the sequence with one field changed, so the notes are still good and the singer is
    // the sole reason to refuse.
    badSinger.timingSinger = 99;
    int slices = 0;
    std::int32_t count = 0;
    EXPECT_EQ (Func_9cbce37f (model.get(), &badSinger), -1);
    // The helper expects a job to exist, so this failure must arrive as the answer of a slice and
    // not as a null job.
    EXPECT_EQ (timingBySlices (model.get(), badSinger, nullptr, 16, slices, count), -1);
    // Claims room for four segments without giving any memory for them.
    TvkSegmentSequence noItems { nullptr, 4 };
    EXPECT_EQ (Func_cfc85a30 (model.get(), &sequence, &noItems), -1);
    EXPECT_EQ (timingBySlices (model.get(), sequence, &noItems, 16, slices, count), -1);
    // The very first call answered -1, so no unfinished call was counted.
    EXPECT_EQ (slices, 0) << "refused before any work";
    // Neither the one call nor the job may touch the caller's count when it refuses.
    EXPECT_EQ (noItems.count, 4);
    // A missing model is treated differently from a bad singer: there is no job at all, so there
    // is nothing to run or release.
    EXPECT_EQ (Func_e3a1c9d2 (nullptr, &sequence, nullptr), nullptr);
    EXPECT_EQ (Func_5a0e7b19 (nullptr), -1);
}

TEST (FrameSlices, JobsRefuseNullsAndMayBeLeftMidway)
{
    const Models models;
    const auto segs = part (6.0, "pau");
    TvkSegmentSequence seq { const_cast<TvkPhonemeSegment*> (segs.data()), (std::int32_t) segs.size() };
    std::vector<float> data (2000 * 64);
    // The capacity of 1200 frames is 6 s at 200 frames a second, and the value doubles as the mark
    // checked at the end of the test.
    TvkFrameMatrix m { data.data(), 1200, PitchTest::info (models.pitch.get()).dim };

    // The model, the segments and the matrix are each required. Every line leaves out a different
    // one, across both kinds of job.
    EXPECT_EQ (Func_6e2d95b1 (nullptr, &seq, &m), nullptr);
    EXPECT_EQ (Func_6e2d95b1 (models.pitch.get(), nullptr, &m), nullptr);
    EXPECT_EQ (Func_c1f4a38e (models.timbre[0].get(), &seq, nullptr), nullptr);
    EXPECT_EQ (Func_0b7a5c3d (nullptr, 10), -1);
    // Releasing null must do nothing, so callers can release without checking whether a start
    // succeeded.
    Func_98d4e6f2 (nullptr);

    // Left after a few slices: released without running on (the sanitizer builds see any leak).
    auto* job = Func_6e2d95b1 (models.pitch.get(), &seq, &m);
    ASSERT_NE (job, nullptr);
    // Four slices of 16 cover at most 64 of 1200 frames, so each call must still answer 0 and the
    // job is certainly unfinished when it is released.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (Func_0b7a5c3d (job, 16), 0);
    Func_98d4e6f2 (job);
    EXPECT_EQ (m.frames, 1200) << "an unfinished pitch job leaves the caller's count as passed";
}
} // namespace

namespace
{
// An acoustic-frame job told which frames are wanted makes those bit for bit as the one call
// does, for causal and centred decoders, windows at either end, inside, past the end and empty,
// in any slicing; the other frames keep their lead columns and carry no network columns. The
// outer network (engine type 2) reads every frame, so its job makes them all; pitch jobs too.
TEST (FrameSlices, WantedAcousticFramesAreTheOneCallsAndTheRestCarryNoNetworkColumns)
{
    const Models models;
    // A centred decoder reads frames on both sides of the one it makes. A window therefore needs
    // context from before its start and after its end, where a causal decoder needs earlier frames
    // alone.
    auto centredSpec = W::consistentTimbreModel (0, W::Fill::random, 41);
    centredSpec.mainNetwork.mode = "centred";
    centredSpec.mainNetwork.inputTaps = 3;
    centredSpec.mainNetwork.dilations = { 1, 3, 8 };
    // Done after the mode, taps and dilations are changed, so that the fitted widths belong to the
    // edited network.
    W::fitSequenceWidths (centredSpec);
    const auto centred = TimbreTest::load (centredSpec);
    ASSERT_NE (centred, nullptr);

    // Holds a bare pointer, so models and centred have to outlive the table.
    struct Subject
    {
        std::string label;
        const TvkTimbreModel* timbre;
    };
    const Subject subjects[] = { { "kind 0", models.timbre[0].get() }, { "kind 1, recurrent encoder", models.timbre[1].get() },
                                 { "kind 0, centred decoder", centred.get() }, { "kind 2", models.timbre[2].get() } };

    const auto segs = part (8.0, "pau");
    for (const auto& s : subjects)
    {
        const auto* t = s.timbre;
        const auto info = TimbreTest::info (t);
        // The test uses the one call from here and starts its jobs directly, because the window
        // has to be set between the start and the first slice.
        const Predictor p { s.label, info.dim, [t] (const TvkSegmentSequence* q, TvkFrameMatrix* m) { return Func_133d38ab (t, q, m); },
                            [t] (const TvkSegmentSequence* q, TvkFrameMatrix* m) { return Func_c1f4a38e (t, q, m); } };
        const std::int32_t capacity = 1700;
        const auto whole = byOneCall (p, segs, capacity, info.dim);
        ASSERT_EQ (whole.result, 0) << s.label;
        ASSERT_TRUE (framesVary (whole, info.dim, info.leadColumns)) << s.label;
        const auto F = whole.frames;

        // Windows are half open and may reach past the last frame. The third keeps its final 250
        // frames although it ends 40 too late, the fourth lies wholly beyond the end and the last
        // is empty, so those two want no frame at all.
        const std::pair<std::int32_t, std::int32_t> windows[] = { { 0, 300 }, { 600, 1000 }, { F - 250, F + 40 }, { F + 5, F + 9 }, { 700, 700 } };
        for (const auto& [first, end] : windows)
            for (const auto slice : { 23, 1 << 30 })
            {
                const auto where = s.label + ", frames " + std::to_string (first) + " to " + std::to_string (end) + ", slices of "
                                 + std::to_string (slice);
                Outcome o;
                // The fill value also tells a column set to zero from one left alone: unwanted
                // network columns must read 0.0 below, so the job has to write them.
                o.data.assign ((std::size_t) capacity * (std::size_t) info.dim, -777.0f);
                TvkSegmentSequence seq { const_cast<TvkPhonemeSegment*> (segs.data()), (std::int32_t) segs.size() };
                TvkFrameMatrix m { o.data.data(), capacity, info.dim };
                auto* job = Func_c1f4a38e (t, &seq, &m);
                ASSERT_NE (job, nullptr);
                // Accepted only before the first slice; the same call after the run must be
                // refused.
                ASSERT_EQ (Func_4f8a2c07 (job, first, end), 0);
                do
                    o.result = Func_0b7a5c3d (job, slice);
                while (o.result == 0);
                EXPECT_EQ (Func_4f8a2c07 (job, 0, 10), -1) << "too late once it has run";
                Func_98d4e6f2 (job);
                ASSERT_EQ (o.result, 1) << where;
                ASSERT_EQ (m.frames, F) << where;

                // For this engine type the window is accepted but has no effect, so every frame is
                // held to the one call's values.
                const bool everyFrame = info.engineType == 2;
                std::int32_t differing = 0;
                for (std::int32_t f = 0; f < F; ++f)
                {
                    // Frames are stored one after another, info.dim floats each. The casts come
                    // before the multiplication so that the offset is computed in size_t.
                    const auto* got = o.data.data() + (std::size_t) f * (std::size_t) info.dim;
                    const auto* want = whole.data.data() + (std::size_t) f * (std::size_t) info.dim;
                    const bool wanted = everyFrame || (f >= first && f < end);
                    if (wanted)
                    {
                        ASSERT_EQ (std::memcmp (got, want, sizeof (float) * (std::size_t) info.dim), 0) << where << ": frame " << f;
                        continue;
                    }
                    // Lead columns must be right even in unwanted frames, byte for byte.
                    ASSERT_EQ (std::memcmp (got, want, sizeof (float) * (std::size_t) info.leadColumns), 0) << where << ": lead of " << f;
                    for (std::int32_t c = info.leadColumns; c < info.dim; ++c)
                        ASSERT_EQ (got[c], 0.0f) << where << ": frame " << f << ", column " << c;
                    // Counts unwanted frames whose bytes differ from the one call's. This relies
                    // on the one call having some non-zero network column in every such frame.
                    differing += std::memcmp (got, want, sizeof (float) * (std::size_t) info.dim) != 0 ? 1 : 0;
                }
                // The expected number is all frames less the part of the window inside the
                // stretch. If F were 1600, the window 600 to 1000 would leave 1600 - 400 = 1200.
                // Clipping both ends to F gives 0 wanted frames for a window past the end, not a
                // negative number.
                if (! everyFrame)
                    EXPECT_EQ (differing, F - std::max (0, std::min (end, F) - std::min (first, F))) << where << ": unwanted frames were made";
            }
    }

    // Pitch jobs make every frame, and the call refuses what it cannot take.
    TvkSegmentSequence seq { const_cast<TvkPhonemeSegment*> (segs.data()), (std::int32_t) segs.size() };
    const auto dim = PitchTest::info (models.pitch.get()).dim;
    // The lambdas capture by reference, so this predictor is usable only while models is in scope.
    const Predictor pitch { "pitch", dim, [&] (const TvkSegmentSequence* q, TvkFrameMatrix* m) { return Func_417eec3e (models.pitch.get(), q, m); },
                            [&] (const TvkSegmentSequence* q, TvkFrameMatrix* m) { return Func_6e2d95b1 (models.pitch.get(), q, m); } };
    const auto whole = byOneCall (pitch, segs, 1700, dim);
    std::vector<float> data (whole.data.size(), -777.0f);
    TvkFrameMatrix m { data.data(), 1700, dim };
    auto* job = Func_6e2d95b1 (models.pitch.get(), &seq, &m);
    ASSERT_NE (job, nullptr);
    // An end before the start is refused, and the refusal must leave the job usable, since the
    // same job is given a proper window two lines below and then run.
    EXPECT_EQ (Func_4f8a2c07 (job, 10, 5), -1);
    EXPECT_EQ (Func_4f8a2c07 (nullptr, 0, 5), -1);
    // A pitch job answers 0 to a proper window, yet the final comparison shows that it still makes
    // the frames outside it.
    EXPECT_EQ (Func_4f8a2c07 (job, 100, 200), 0);
    while (Func_0b7a5c3d (job, 1 << 30) == 0)
    {
    }
    Func_98d4e6f2 (job);
    EXPECT_EQ (std::memcmp (data.data(), whole.data.data(), data.size() * sizeof (float)), 0) << "a pitch job makes every frame";
}
} // namespace

namespace
{
/** The caller's task runners: two threads at once, in reverse order on one thread, and one that runs nothing. */
struct Runner
{
    // Chosen when the runner is made, and read by run for each batch of tasks.
    enum class Kind { twoThreads, reversed, none } kind;
    // Atomic because with two threads the tasks add to the counter at the same time.
    std::atomic<int> calls { 0 }, tasks { 0 };

    // Static, so that it can be passed as a plain function pointer; the Runner itself comes back
    // through context.
    static void run (void* context, std::int32_t count, void (*task) (void*, std::int32_t), void* taskContext)
    {
        auto& r = *static_cast<Runner*> (context);
        // Counted before the kind is looked at, so that a runner which does nothing still shows
        // how often it was asked.
        ++r.calls;
        if (r.kind == Kind::none)
            return;
        // Captures by reference, which is valid because every thread using it is joined before run
        // returns.
        const auto one = [&] (std::int32_t i) {
            ++r.tasks;
            task (taskContext, i);
        };
        if (r.kind == Kind::reversed)
        {
            // Running the last task first on one thread shows up any task that depends on an
            // earlier one of the same batch.
            for (auto i = count - 1; i >= 0; --i)
                one (i);
            return;
        }
        // Task 0 stays on the calling thread and each further task gets its own, so a batch of two
        // really uses two threads.
        std::vector<std::thread> threads;
        for (std::int32_t i = 1; i < count; ++i)
            threads.emplace_back (one, i);
        if (count > 0)
            one (0);
        // Tasks must be finished when run returns, because the job goes on with their results. A
        // std::thread destroyed without a join would also end the program.
        for (auto& t : threads)
            t.join();
    }
};

// A pitch job handed a task runner runs its decoder beside the sequence network: the frames are
// the one call's bit for bit in any slicing, whether the runner runs the tasks at once, in another
// order or not at all; a job already run or a null runner is refused.
TEST (FrameSlices, PitchFramesWithTasksSideBySideAreTheOneCallsBitForBit)
{
    const Models models;
    ASSERT_NE (models.pitch, nullptr);
    const auto* p = models.pitch.get();
    const auto dim = PitchTest::info (p).dim;
    const auto segs = part (12.0, "pau");
    TvkSegmentSequence seq { const_cast<TvkPhonemeSegment*> (segs.data()), (std::int32_t) segs.size() };
    const auto frames = Func_efe389ac (p, &seq);
    ASSERT_GT (frames, 2000);

    // Sized to exactly the frames the model announced, so the whole stretch is made and there is
    // no spare room at the end.
    std::vector<float> whole ((std::size_t) frames * (std::size_t) dim, -777.0f);
    TvkFrameMatrix wholeMatrix { whole.data(), frames, dim };
    ASSERT_EQ (Func_417eec3e (p, &seq, &wholeMatrix), 0);
    ASSERT_EQ (wholeMatrix.frames, frames);

    for (const auto kind : { Runner::Kind::twoThreads, Runner::Kind::reversed, Runner::Kind::none })
        for (const auto slice : { 1, 37, 128, 1 << 30 })
        {
            // Fresh for every run so that its counters describe one job. It must outlive the job,
            // which keeps a pointer to it.
            Runner runner { kind };
            std::vector<float> data (whole.size(), -777.0f);
            TvkFrameMatrix m { data.data(), frames, dim };
            auto* job = Func_6e2d95b1 (p, &seq, &m);
            ASSERT_NE (job, nullptr);
            // Given before the first slice; the same call is refused once the job has run.
            ASSERT_EQ (Func_7c3e5a91 (job, &Runner::run, &runner), 0);
            std::int32_t answer = 0;
            int slices = 0;
            do
            {
                // The answer 0 asks for more, as in the other tests. The counter in the condition
                // serves only as a bound against an endless loop.
                answer = Func_0b7a5c3d (job, slice);
            } while (answer == 0 && ++slices < 10000000);
            EXPECT_EQ (Func_7c3e5a91 (job, &Runner::run, &runner), -1) << "a job already run takes no runner";
            Func_98d4e6f2 (job);

            const auto where = "runner " + std::to_string ((int) kind) + ", slices of " + std::to_string (slice);
            EXPECT_EQ (answer, 1) << where;
            EXPECT_EQ (m.frames, frames) << where;
            // Also holds for the runner that runs nothing, so the job must itself carry out the
            // tasks its runner left undone.
            EXPECT_EQ (std::memcmp (data.data(), whole.data(), whole.size() * sizeof (float)), 0) << where << ": the frames differ";
            // Side by side only while both networks have steps left: every slicing but the one slice overlaps.
            if (slice < frames)
                EXPECT_GT (runner.calls.load(), frames / slice / 4) << where << ": the networks never ran side by side";
            // Each batch has two tasks, one for each network. The idle kind is left out because it
            // counts calls but no tasks.
            if (kind != Runner::Kind::none)
                EXPECT_EQ (runner.tasks.load(), 2 * runner.calls.load()) << where;
        }

    // This job is started only to be offered bad arguments and is released without running, so the
    // reference frames behind wholeMatrix are no longer needed.
    auto* job = Func_6e2d95b1 (p, &seq, &wholeMatrix);
    ASSERT_NE (job, nullptr);
    EXPECT_EQ (Func_7c3e5a91 (nullptr, &Runner::run, nullptr), -1);
    EXPECT_EQ (Func_7c3e5a91 (job, nullptr, nullptr), -1);
    Func_98d4e6f2 (job);
}
} // namespace
