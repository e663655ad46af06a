/*
 * Carries out the calls of the ICoreModelCalls interface by forwarding them to the core library's
 * exported functions. Records are passed by reinterpreting the caller's own objects, which rests
 * on the compile-time layout checks at the top. Long computations can instead run as a job
 * advanced slice by slice, with a callback between slices that may throw to stop the work; where
 * no job can be created, the matching single call is used. The implementing class adds no data of
 * its own, so one shared constant instance serves all callers.
 */
#include "engine/resources/CoreModelCalls.h"

#include <cstddef>
#include <memory>

#include "core/include/lirava_core.h"
#include "engine/BackgroundRelease.h"

namespace Zel::SynthRT::Resource
{
namespace
{
// The seam's records are handed to the core as they are, so their layouts must match.
template <typename Ours, typename Theirs>
constexpr bool sameSize = sizeof (Ours) == sizeof (Theirs) && alignof (Ours) == alignof (Theirs);

// Size and alignment alone would miss two fields of equal size that changed places, so each
// field's offset is compared as well. The checks do not compare field types: an int put where the
// core has a float of the same size would still compile, so types have to be kept in step by hand.
// A field added to either record needs its own line here.
static_assert (sameSize<Core::NoteSequence, TvkNoteSequence>, "note sequence layout");
static_assert (offsetof (Core::NoteSequence, notes) == offsetof (TvkNoteSequence, notes));
static_assert (offsetof (Core::NoteSequence, count) == offsetof (TvkNoteSequence, count));
static_assert (offsetof (Core::NoteSequence, timingSinger) == offsetof (TvkNoteSequence, timingSinger));
static_assert (offsetof (Core::NoteSequence, insertBreaths) == offsetof (TvkNoteSequence, insertBreaths));
static_assert (offsetof (Core::NoteSequence, timingShiftScale) == offsetof (TvkNoteSequence, timingShiftScale));

// No asCore overload takes a lone segment, yet its size and alignment must match too, because
// whole sequences of segments are handed over.
static_assert (sameSize<Core::PhonemeSegment, TvkPhonemeSegment>, "segment layout");
static_assert (offsetof (Core::PhonemeSegment, startSec) == offsetof (TvkPhonemeSegment, startSec));
static_assert (offsetof (Core::PhonemeSegment, endSec) == offsetof (TvkPhonemeSegment, endSec));
static_assert (offsetof (Core::PhonemeSegment, pitchCents) == offsetof (TvkPhonemeSegment, pitchCents));
// The two sides name these fields differently: roleA is the core's syllableStart and roleB its
// nucleus. The offsets are what tie them together.
static_assert (offsetof (Core::PhonemeSegment, roleA) == offsetof (TvkPhonemeSegment, syllableStart));
static_assert (offsetof (Core::PhonemeSegment, roleB) == offsetof (TvkPhonemeSegment, nucleus));
static_assert (offsetof (Core::PhonemeSegment, phoneme) == offsetof (TvkPhonemeSegment, phoneme));
static_assert (offsetof (Core::PhonemeSegment, value) == offsetof (TvkPhonemeSegment, value));

// This record travels both ways: read-only as input to the pitch and timbre calls, and writable as
// the output of makeSegments().
static_assert (sameSize<Core::SegmentSequence, TvkSegmentSequence>, "segment sequence layout");
static_assert (offsetof (Core::SegmentSequence, items) == offsetof (TvkSegmentSequence, items));
static_assert (offsetof (Core::SegmentSequence, count) == offsetof (TvkSegmentSequence, count));

// Handed over only as a writable output, by the calls that make pitch and timbre frames. A
// mismatch here could let the core write through the wrong pointer or outside the caller's object.
static_assert (sameSize<Core::FrameMatrix, TvkFrameMatrix>, "frame matrix layout");
static_assert (offsetof (Core::FrameMatrix, data) == offsetof (TvkFrameMatrix, data));
static_assert (offsetof (Core::FrameMatrix, frames) == offsetof (TvkFrameMatrix, frames));
static_assert (offsetof (Core::FrameMatrix, dim) == offsetof (TvkFrameMatrix, dim));

// The core receives a writable pointer to this record in getPitchModelInfo(), so a size that
// differs could mean a write past its end.
static_assert (sameSize<Core::PitchModelInfo, TvkPitchModelInfo>, "pitch model information layout");
static_assert (offsetof (Core::PitchModelInfo, sampleRate) == offsetof (TvkPitchModelInfo, sampleRate));
static_assert (offsetof (Core::PitchModelInfo, hop) == offsetof (TvkPitchModelInfo, hop));
static_assert (offsetof (Core::PitchModelInfo, dim) == offsetof (TvkPitchModelInfo, dim));
static_assert (offsetof (Core::PitchModelInfo, singerCount) == offsetof (TvkPitchModelInfo, singerCount));
static_assert (offsetof (Core::PitchModelInfo, leadColumns) == offsetof (TvkPitchModelInfo, leadColumns));
static_assert (offsetof (Core::PitchModelInfo, isHeuristic) == offsetof (TvkPitchModelInfo, isHeuristic));

// The same record serves as the start frame of createPitchGenerator() and as the input of each
// pitchGeneratorStep(), so one mismatch would disturb both.
static_assert (sameSize<Core::PitchFrameInput, TvkPitchFrameInput>, "pitch frame input layout");
static_assert (offsetof (Core::PitchFrameInput, frame) == offsetof (TvkPitchFrameInput, frame));
static_assert (offsetof (Core::PitchFrameInput, control) == offsetof (TvkPitchFrameInput, control));
static_assert (offsetof (Core::PitchFrameInput, noiseAmount) == offsetof (TvkPitchFrameInput, noiseAmount));
static_assert (offsetof (Core::PitchFrameInput, singer) == offsetof (TvkPitchFrameInput, singer));
static_assert (offsetof (Core::PitchFrameInput, vibratoDepth) == offsetof (TvkPitchFrameInput, vibratoDepth));

// The counterpart that pitchGeneratorStep() hands over for writing. With shifted offsets one cents
// term would show up under another's name, with no error to reveal it.
static_assert (sameSize<Core::PitchFrameOutput, TvkPitchFrameOutput>, "pitch frame output layout");
static_assert (offsetof (Core::PitchFrameOutput, pitchCents) == offsetof (TvkPitchFrameOutput, pitchCents));
static_assert (offsetof (Core::PitchFrameOutput, autoVibratoCents) == offsetof (TvkPitchFrameOutput, autoVibratoCents));
static_assert (offsetof (Core::PitchFrameOutput, manualVibratoCents) == offsetof (TvkPitchFrameOutput, manualVibratoCents));
static_assert (offsetof (Core::PitchFrameOutput, transitionCents) == offsetof (TvkPitchFrameOutput, transitionCents));
static_assert (offsetof (Core::PitchFrameOutput, unitOffsetCents) == offsetof (TvkPitchFrameOutput, unitOffsetCents));
static_assert (offsetof (Core::PitchFrameOutput, spareTermCents) == offsetof (TvkPitchFrameOutput, spareTermCents));

// Separate from the pitch model's information record, with engineType where that one has
// isHeuristic, so neither set of checks can stand in for the other.
static_assert (sameSize<Core::TimbreModelInfo, TvkTimbreModelInfo>, "timbre model information layout");
static_assert (offsetof (Core::TimbreModelInfo, sampleRate) == offsetof (TvkTimbreModelInfo, sampleRate));
static_assert (offsetof (Core::TimbreModelInfo, hop) == offsetof (TvkTimbreModelInfo, hop));
static_assert (offsetof (Core::TimbreModelInfo, singerCount) == offsetof (TvkTimbreModelInfo, singerCount));
static_assert (offsetof (Core::TimbreModelInfo, dim) == offsetof (TvkTimbreModelInfo, dim));
static_assert (offsetof (Core::TimbreModelInfo, leadColumns) == offsetof (TvkTimbreModelInfo, leadColumns));
static_assert (offsetof (Core::TimbreModelInfo, engineType) == offsetof (TvkTimbreModelInfo, engineType));

// Passed read-only to both metadataLength() and metadataValue(), so the two can be asked with the
// same query object.
static_assert (sameSize<Core::MetadataQuery, TvkMetadataQuery>, "metadata query layout");
static_assert (offsetof (Core::MetadataQuery, name) == offsetof (TvkMetadataQuery, name));
static_assert (offsetof (Core::MetadataQuery, index) == offsetof (TvkMetadataQuery, index));

// The writable half of a metadata request. The core sees the caller's own data and length fields,
// not copies of them.
static_assert (sameSize<Core::MetadataBuffer, TvkMetadataBuffer>, "metadata buffer layout");
static_assert (offsetof (Core::MetadataBuffer, data) == offsetof (TvkMetadataBuffer, data));
static_assert (offsetof (Core::MetadataBuffer, length) == offsetof (TvkMetadataBuffer, length));

// Used both to create a render engine and for each rendered frame.
static_assert (sameSize<Core::RenderFrameInput, TvkRenderFrameInput>, "render frame input layout");
static_assert (offsetof (Core::RenderFrameInput, frame) == offsetof (TvkRenderFrameInput, frame));
static_assert (offsetof (Core::RenderFrameInput, pitchCents) == offsetof (TvkRenderFrameInput, pitchCents));
static_assert (offsetof (Core::RenderFrameInput, control) == offsetof (TvkRenderFrameInput, control));
static_assert (offsetof (Core::RenderFrameInput, singer) == offsetof (TvkRenderFrameInput, singer));
// Despite their names, reservedInt and reservedFloat line up with the core's blendSinger and
// blend. Whatever a caller leaves in them reaches the core under those meanings, so they should
// not be left unset.
static_assert (offsetof (Core::RenderFrameInput, reservedInt) == offsetof (TvkRenderFrameInput, blendSinger));
static_assert (offsetof (Core::RenderFrameInput, reservedFloat) == offsetof (TvkRenderFrameInput, blend));
static_assert (offsetof (Core::RenderFrameInput, formantShift) == offsetof (TvkRenderFrameInput, formant));
static_assert (offsetof (Core::RenderFrameInput, airAmount) == offsetof (TvkRenderFrameInput, air));

// These overloads pick the core's type from the argument's type, so a record cannot be cast to the
// wrong counterpart by mistake. They take references, so the pointer handed on is not null, and
// they copy nothing: what the core writes lands directly in the caller's record.
const TvkNoteSequence* asCore (const Core::NoteSequence& notes) noexcept { return reinterpret_cast<const TvkNoteSequence*> (&notes); }
// The two segment overloads differ only in const: an output argument selects this one and an input
// argument the next, so input sequences stay read-only.
TvkSegmentSequence* asCore (Core::SegmentSequence& segments) noexcept { return reinterpret_cast<TvkSegmentSequence*> (&segments); }
const TvkSegmentSequence* asCore (const Core::SegmentSequence& segments) noexcept { return reinterpret_cast<const TvkSegmentSequence*> (&segments); }
TvkFrameMatrix* asCore (Core::FrameMatrix& frames) noexcept { return reinterpret_cast<TvkFrameMatrix*> (&frames); }
TvkPitchModelInfo* asCore (Core::PitchModelInfo& info) noexcept { return reinterpret_cast<TvkPitchModelInfo*> (&info); }
const TvkPitchFrameInput* asCore (const Core::PitchFrameInput& in) noexcept { return reinterpret_cast<const TvkPitchFrameInput*> (&in); }
TvkPitchFrameOutput* asCore (Core::PitchFrameOutput& out) noexcept { return reinterpret_cast<TvkPitchFrameOutput*> (&out); }
TvkTimbreModelInfo* asCore (Core::TimbreModelInfo& info) noexcept { return reinterpret_cast<TvkTimbreModelInfo*> (&info); }
const TvkMetadataQuery* asCore (const Core::MetadataQuery& query) noexcept { return reinterpret_cast<const TvkMetadataQuery*> (&query); }
TvkMetadataBuffer* asCore (Core::MetadataBuffer& buffer) noexcept { return reinterpret_cast<TvkMetadataBuffer*> (&buffer); }
const TvkRenderFrameInput* asCore (const Core::RenderFrameInput& in) noexcept { return reinterpret_cast<const TvkRenderFrameInput*> (&in); }

// Deleter shared by the owning pointer in runInSlices() and by the handover to the background
// thread, so a job is released through the same core function on either path.
struct FrameJobRelease
{
    void operator() (TvkFrameJob* job) const noexcept { Func_98d4e6f2 (job); }
};

/** Runs a started job to its end, betweenSlices after every unfinished slice; 0 or -1 as the one call
    answers, or with counting the counting job's count (-1 on failure). */
std::int32_t runInSlices (TvkFrameJob* started, std::int32_t sliceFrames, const ICoreModelCalls::BetweenSlices& betweenSlices,
                          bool counting = false)
{
    // Ownership is taken at once, so each way out of the loop, by return or by exception, releases
    // the job. Callers must not touch their pointer afterwards.
    std::unique_ptr<TvkFrameJob, FrameJobRelease> job (started);
    for (;;)
    {
        // The loop reads 0 as more work left, 1 as finished and anything else as failure. With
        // answers 0, 0, 1 the callback runs twice: after each of the first two slices but not
        // after the last.
        const auto answer = Func_0b7a5c3d (job.get(), sliceFrames);
        if (answer != 0)
        {
            if (answer != 1)
                return -1;
            // The count is read from the job before the owning pointer releases it on return.
            return counting ? Func_5a0e7b19 (job.get()) : 0;
        }
        // Without a callback the slices simply run back to back, and nothing can stop the job
        // early.
        if (! betweenSlices)
            continue;
        try
        {
            // Throwing from here is the way to cancel: the callback has no return value that the
            // loop looks at.
            betweenSlices();
        }
        catch (...)
        {
            // A stopped job's rows can be hundreds of megabytes: they go on another thread, so the
            // stop reaches whoever waits for it at once. The job holds only its own memory.
            BackgroundRelease::drop (std::shared_ptr<TvkFrameJob> (job.release(), FrameJobRelease {}));
            // Passes the callback's own exception on to the caller. The owning pointer was emptied
            // by release(), so unwinding does not free the job a second time.
            throw;
        }
    }
}

// Every entry is the core's own export; the seam only renames and retypes.
class SynthesisCoreCalls final : public ICoreModelCalls
{
public:
    // Null data or a length of zero or less gives a null model without calling the core. The
    // pitch, timbre and vocoder creators follow the same rule. A model obtained here goes back
    // through destroyTimingModel().
    Tvk::TimingModel* createTimingModel (const void* data, std::int32_t length) const override
    {
        return data != nullptr && length > 0 ? Func_4cd84bb7 (data, length) : nullptr;
    }
    void destroyTimingModel (Tvk::TimingModel* model) const override { Func_7b0b2f07 (model); }
    // The core answers with a status and writes the count separately. Any status but 0 becomes -1,
    // so a caller can tell a failed query from a model with zero singers.
    std::int32_t timingSingerCount (Tvk::TimingModel* model) const override
    {
        std::int32_t count = 0;
        return Func_ab21a6d2 (model, &count) == 0 ? count : -1;
    }
    // The core's answer is returned as it is, including any failure code, and neither the model
    // nor the notes are checked first.
    std::int32_t countSegments (Tvk::TimingModel* model, const Core::NoteSequence& notes) const override
    {
        return Func_9cbce37f (model, asCore (notes));
    }
    std::int32_t makeSegments (Tvk::TimingModel* model, const Core::NoteSequence& notes, Core::SegmentSequence& out) const override
    {
        return Func_cfc85a30 (model, asCore (notes), asCore (out));
    }

    // Counts by running the same kind of job that makes segments, in pieces of sliceRows, so a
    // long count can be interrupted as well.
    std::int32_t countSegmentsInSlices (Tvk::TimingModel* model, const Core::NoteSequence& notes, std::int32_t sliceRows,
                                        const BetweenSlices& betweenSlices) const override
    {
        // The null third argument stands where makeSegmentsInSlices() passes its output, so no
        // segments are delivered. The counting flag then makes runInSlices() return the job's
        // count instead of 0.
        auto* job = Func_e3a1c9d2 (model, asCore (notes), nullptr);
        // If no job was created, the single call runs to its end without calling betweenSlices, so
        // it cannot be cancelled midway. The other sliced calls fall back in the same way.
        return job != nullptr ? runInSlices (job, sliceRows, betweenSlices, true) : countSegments (model, notes);
    }
    std::int32_t makeSegmentsInSlices (Tvk::TimingModel* model, const Core::NoteSequence& notes, Core::SegmentSequence& out,
                                       std::int32_t sliceRows, const BetweenSlices& betweenSlices) const override
    {
        // Here the job receives the caller's output record, so out must stay in place until the
        // run has ended. Success is reported as 0, not as a number of segments.
        auto* job = Func_e3a1c9d2 (model, asCore (notes), asCore (out));
        return job != nullptr ? runInSlices (job, sliceRows, betweenSlices) : makeSegments (model, notes, out);
    }

    Tvk::PitchModel* createPitchModel (const void* data, std::int32_t length) const override
    {
        return data != nullptr && length > 0 ? Func_5fd62874 (data, length) : nullptr;
    }
    void destroyPitchModel (Tvk::PitchModel* model) const override { Func_68617beb (model); }
    std::int32_t getPitchModelInfo (Tvk::PitchModel* model, Core::PitchModelInfo& info) const override
    {
        return Func_95d13855 (model, asCore (info));
    }
    // The singer index goes to the core unchecked, and its answer comes back unchanged.
    std::int32_t pitchSingerNameLength (Tvk::PitchModel* model, std::int32_t singer) const override
    {
        return Func_24eb46fd (model, singer);
    }
    // capacity is the only thing that tells the core how much room out has, so it must not exceed
    // the real size of the buffer.
    std::int32_t pitchSingerName (Tvk::PitchModel* model, std::int32_t singer, char* out, std::int32_t capacity) const override
    {
        return Func_0339b314 (model, singer, out, capacity);
    }
    std::int32_t countPitchFrames (Tvk::PitchModel* model, const Core::SegmentSequence& segments) const override
    {
        return Func_efe389ac (model, asCore (segments));
    }
    // Computes the whole matrix in one blocking call. It is also the fallback of the two sliced
    // variants below, so a change to its return values affects them too.
    std::int32_t makePitchFrames (Tvk::PitchModel* model, const Core::SegmentSequence& segments, Core::FrameMatrix& out) const override
    {
        return Func_417eec3e (model, asCore (segments), asCore (out));
    }
    std::int32_t makePitchFramesInSlices (Tvk::PitchModel* model, const Core::SegmentSequence& segments, Core::FrameMatrix& out,
                                          std::int32_t sliceFrames, const BetweenSlices& betweenSlices) const override
    {
        // No job (null arguments, no memory): the one call answers as it would.
        auto* job = Func_6e2d95b1 (model, asCore (segments), asCore (out));
        return job != nullptr ? runInSlices (job, sliceFrames, betweenSlices) : makePitchFrames (model, segments, out);
    }
    // Like makePitchFramesInSlices(), except that the job may also be given a task runner. If the
    // job cannot be created, the runner is ignored and the single call does the work.
    std::int32_t makePitchFramesSideBySide (Tvk::PitchModel* model, const Core::SegmentSequence& segments, Core::FrameMatrix& out,
                                            std::int32_t sliceFrames, const BetweenSlices& betweenSlices, const Core::TaskRunner& tasks) const override
    {
        auto* job = Func_6e2d95b1 (model, asCore (segments), asCore (out));
        if (job == nullptr)
            return makePitchFrames (model, segments, out);
        // A runner without a function is allowed and leaves the job as it was created. The runner
        // has to be set before the first slice, and whatever its context refers to must stay valid
        // while the slices run.
        if (tasks.run != nullptr)
            Func_7c3e5a91 (job, tasks.run, tasks.context);
        return runInSlices (job, sliceFrames, betweenSlices);
    }
    // start supplies the generator's first frame input. The result is released with
    // destroyPitchGenerator(), not with the call that destroys the model.
    Tvk::PitchGenerator* createPitchGenerator (Tvk::PitchModel* model, const Core::PitchFrameInput& start) const override
    {
        return Func_236a1ecf (model, asCore (start));
    }
    void destroyPitchGenerator (Tvk::PitchGenerator* generator) const override { Func_95031259 (generator); }

    Tvk::TimbreModel* createTimbreModel (const void* data, std::int32_t length) const override
    {
        return data != nullptr && length > 0 ? Func_47a12a73 (data, length) : nullptr;
    }
    void destroyTimbreModel (Tvk::TimbreModel* model) const override { Func_2c6cd280 (model); }
    std::int32_t getTimbreModelInfo (Tvk::TimbreModel* model, Core::TimbreModelInfo& info) const override
    {
        return Func_34c88d60 (model, asCore (info));
    }
    std::int32_t timbreSingerNameLength (Tvk::TimbreModel* model, std::int32_t singer) const override
    {
        return Func_31c06042 (model, singer);
    }
    std::int32_t timbreSingerName (Tvk::TimbreModel* model, std::int32_t singer, char* out, std::int32_t capacity) const override
    {
        return Func_3be9b737 (model, singer, out, capacity);
    }
    // Takes the same query as metadataValue(), so a caller can learn the length before providing a
    // buffer.
    std::int32_t metadataLength (Tvk::TimbreModel* model, const Core::MetadataQuery& query) const override
    {
        return Func_b8d5dd29 (model, asCore (query));
    }
    std::int32_t metadataValue (Tvk::TimbreModel* model, const Core::MetadataQuery& query, Core::MetadataBuffer& buffer) const override
    {
        return Func_e7f8fafc (model, asCore (query), asCore (buffer));
    }
    std::int32_t countTimbreFrames (Tvk::TimbreModel* model, const Core::SegmentSequence& segments) const override
    {
        return Func_b2d96da8 (model, asCore (segments));
    }
    std::int32_t makeTimbreFrames (Tvk::TimbreModel* model, const Core::SegmentSequence& segments, Core::FrameMatrix& out) const override
    {
        return Func_133d38ab (model, asCore (segments), asCore (out));
    }

    // The timbre counterpart of the sliced pitch call, with its own job type but the same loop,
    // callback and fallback.
    std::int32_t makeTimbreFramesInSlices (Tvk::TimbreModel* model, const Core::SegmentSequence& segments, Core::FrameMatrix& out,
                                           std::int32_t sliceFrames, const BetweenSlices& betweenSlices) const override
    {
        auto* job = Func_c1f4a38e (model, asCore (segments), asCore (out));
        return job != nullptr ? runInSlices (job, sliceFrames, betweenSlices) : makeTimbreFrames (model, segments, out);
    }
    // Restricts a timbre job to part of the frames. The bounds are passed on as given, so a caller
    // has to keep them in order and within the matrix.
    std::int32_t makeTimbreFrameRangeInSlices (Tvk::TimbreModel* model, const Core::SegmentSequence& segments, Core::FrameMatrix& out,
                                               std::int32_t firstFrame, std::int32_t endFrame, std::int32_t sliceFrames,
                                               const BetweenSlices& betweenSlices) const override
    {
        auto* job = Func_c1f4a38e (model, asCore (segments), asCore (out));
        // The single call takes no range, so this fallback is not limited to the requested frames.
        if (job == nullptr)
            return makeTimbreFrames (model, segments, out);
        // The range must be set before the first slice runs, since the job would otherwise start
        // on the full set of frames.
        Func_4f8a2c07 (job, firstFrame, endFrame);
        return runInSlices (job, sliceFrames, betweenSlices);
    }

    Tvk::VocoderHandle* createVocoder (const void* data, std::int32_t length) const override
    {
        return data != nullptr && length > 0 ? Func_0ecc5890 (data, length) : nullptr;
    }
    void destroyVocoder (Tvk::VocoderHandle* vocoder) const override { Func_2c8b9800 (vocoder); }
    // Expects the address of a variable that holds the vocoder handle, not the handle itself. Both
    // pointers are passed on unchecked.
    Tvk::RenderEngine* createRenderEngine (Tvk::TimbreModel* model, Tvk::VocoderHandle* const* vocoder, const Core::RenderFrameInput& start) const override
    {
        return Func_6b47c126 (model, vocoder, asCore (start));
    }
    void destroyRenderEngine (Tvk::RenderEngine* engine) const override { Func_0425ac3f (engine); }
    std::int32_t renderEngineLatency (Tvk::RenderEngine* engine) const override { return Func_a5e8ddbb (engine); }

    std::int32_t pitchGeneratorDelay (Tvk::PitchGenerator* generator) const override { return Func_52f85f15 (generator); }
    // in and out are separate records, and the core writes straight into out. The status it
    // returns is passed on, so a caller should check it before using the cents values.
    std::int32_t pitchGeneratorStep (Tvk::PitchGenerator* generator, const Core::PitchFrameInput& in, Core::PitchFrameOutput& out) const override
    {
        return Func_2db29822 (generator, asCore (in), asCore (out));
    }
    // out carries no length, so the caller must provide room for everything the engine writes for
    // one frame.
    std::int32_t renderFrame (Tvk::RenderEngine* engine, const Core::RenderFrameInput& in, float* out) const override
    {
        return Func_92864e29 (engine, asCore (in), out);
    }
    // One core function serves both directions, chosen by 1 for restore and 0 otherwise. No buffer
    // passes through here, so the state itself is not handed to the caller.
    std::int32_t pitchGeneratorState (Tvk::PitchGenerator* generator, bool restore) const override
    {
        return Func_5c07ab19 (generator, restore ? 1 : 0);
    }
    // Works like pitchGeneratorState(), but for a render engine. The two are independent calls, so
    // a caller that rewinds both must make both.
    std::int32_t renderEngineState (Tvk::RenderEngine* engine, bool restore) const override
    {
        return Func_3e91c4d7 (engine, restore ? 1 : 0);
    }
    // Only an answer of exactly 1 counts as yes, so any other code, an error included, reads as
    // false.
    bool silencesNextFrame (const float* frame) const override { return Func_d7a2f640 (frame) == 1; }
};
} // namespace

const ICoreModelCalls& getSynthesisCore()
{
    // Built on the first call, and the language guarantees that threads arriving together still
    // get a single instance. It lives until the program ends, so callers keep the reference and do
    // not delete it.
    static const SynthesisCoreCalls core;
    return core;
}
} // namespace Zel::SynthRT::Resource
