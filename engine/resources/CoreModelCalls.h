#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

struct TvkNote;

namespace Tvk
{
class TimingModel;
class PitchModel;
class PitchGenerator;
class TimbreModel;
class RenderEngine;
struct VocoderHandle;
} // namespace Tvk

namespace Zel::SynthRT::Resource
{
// Records the engine exchanges with the synthesis core. Their layouts equal the
// core's own records, so the adapter onto the C interface passes them straight on.
namespace Core
{
struct NoteSequence
{
    const TvkNote* notes = nullptr;
    std::int32_t count = 0;
    std::int32_t timingSinger = 0;
    std::uint8_t insertBreaths = 1;
    float timingShiftScale = 0.0f;
};

struct PhonemeSegment
{
    double startSec = 0.0;
    double endSec = 0.0;
    float pitchCents = 0.0f;
    std::uint8_t roleA = 0;
    std::uint8_t roleB = 0;
    char phoneme[8] {};
    std::int32_t value = 0;
};
static_assert (sizeof (PhonemeSegment) == 40, "segment layout");

struct SegmentSequence
{
    PhonemeSegment* items = nullptr;
    std::int32_t count = 0;
};

struct FrameMatrix
{
    float* data = nullptr;
    std::int32_t frames = 0;
    std::int32_t dim = 0;
};

struct PitchModelInfo
{
    std::int32_t sampleRate = 0, hop = 0, dim = 0, singerCount = 0, leadColumns = 0, isHeuristic = 0;
};

struct TimbreModelInfo
{
    std::int32_t sampleRate = 0, hop = 0, singerCount = 0, dim = 0, leadColumns = 0, engineType = 0;
};

struct PitchFrameInput
{
    const float* frame = nullptr;
    float control = 0.0f;
    float noiseAmount = 0.0f;
    std::int32_t singer = 0;
    float vibratoDepth = 0.0f;
};

struct PitchFrameOutput
{
    float pitchCents = 0.0f;
    float autoVibratoCents = 0.0f;
    float manualVibratoCents = 0.0f;
    float transitionCents = 0.0f;
    float unitOffsetCents = 0.0f;
    float spareTermCents = 0.0f;
};

struct RenderFrameInput
{
    const float* frame = nullptr;
    float pitchCents = 0.0f;
    float control = 0.0f;
    std::int32_t singer = 0;
    std::int32_t reservedInt = 0;
    float reservedFloat = 0.0f;
    float formantShift = 0.0f;
    float airAmount = 0.0f;
};

/** The core's task runner: run calls task (taskContext, i) for each i in [0, count), maybe side by side. */
struct TaskRunner
{
    void (*run) (void* context, std::int32_t count, void (*task) (void* taskContext, std::int32_t index), void* taskContext) = nullptr;
    void* context = nullptr;
};

struct MetadataQuery
{
    const char* name = nullptr;
    std::int32_t index = 0;
};

struct MetadataBuffer
{
    void* data = nullptr;
    std::int32_t length = 0;
};
} // namespace Core

/**
    The synthesis-core calls that model loading and pre-computation make, one
    virtual per exported function. The engine reaches the core only through
    this seam, so tests can put a scripted core behind it. Every call keeps the
    C interface's contract: null handles and -1 on failure, never an exception.
*/
class ICoreModelCalls
{
public:
    virtual ~ICoreModelCalls() = default;

    // Timing model.
    virtual Tvk::TimingModel* createTimingModel (const void* data, std::int32_t length) const = 0;
    virtual void destroyTimingModel (Tvk::TimingModel*) const = 0;
    /** The model's singer count; -1 on failure. */
    virtual std::int32_t timingSingerCount (Tvk::TimingModel*) const { return -1; }
    virtual std::int32_t countSegments (Tvk::TimingModel*, const Core::NoteSequence&) const = 0;
    virtual std::int32_t makeSegments (Tvk::TimingModel*, const Core::NoteSequence&, Core::SegmentSequence&) const = 0;

    // Pitch model and its generator.
    virtual Tvk::PitchModel* createPitchModel (const void* data, std::int32_t length) const = 0;
    virtual void destroyPitchModel (Tvk::PitchModel*) const = 0;
    virtual std::int32_t getPitchModelInfo (Tvk::PitchModel*, Core::PitchModelInfo&) const = 0;
    virtual std::int32_t pitchSingerNameLength (Tvk::PitchModel*, std::int32_t singer) const = 0;
    virtual std::int32_t pitchSingerName (Tvk::PitchModel*, std::int32_t singer, char* out, std::int32_t capacity) const = 0;
    virtual std::int32_t countPitchFrames (Tvk::PitchModel*, const Core::SegmentSequence&) const = 0;
    virtual std::int32_t makePitchFrames (Tvk::PitchModel*, const Core::SegmentSequence&, Core::FrameMatrix&) const = 0;
    virtual Tvk::PitchGenerator* createPitchGenerator (Tvk::PitchModel*, const Core::PitchFrameInput&) const = 0;
    virtual void destroyPitchGenerator (Tvk::PitchGenerator*) const = 0;

    // Timbre model.
    virtual Tvk::TimbreModel* createTimbreModel (const void* data, std::int32_t length) const = 0;
    virtual void destroyTimbreModel (Tvk::TimbreModel*) const = 0;
    virtual std::int32_t getTimbreModelInfo (Tvk::TimbreModel*, Core::TimbreModelInfo&) const = 0;
    virtual std::int32_t timbreSingerNameLength (Tvk::TimbreModel*, std::int32_t singer) const = 0;
    virtual std::int32_t timbreSingerName (Tvk::TimbreModel*, std::int32_t singer, char* out, std::int32_t capacity) const = 0;
    virtual std::int32_t metadataLength (Tvk::TimbreModel*, const Core::MetadataQuery&) const = 0;
    virtual std::int32_t metadataValue (Tvk::TimbreModel*, const Core::MetadataQuery&, Core::MetadataBuffer&) const = 0;
    virtual std::int32_t countTimbreFrames (Tvk::TimbreModel*, const Core::SegmentSequence&) const = 0;
    virtual std::int32_t makeTimbreFrames (Tvk::TimbreModel*, const Core::SegmentSequence&, Core::FrameMatrix&) const = 0;

    // The timing model and the frame predictions a slice at a time: betweenSlices runs after each
    // slice and may throw to leave (the prediction is then released on the way out). The segments
    // and frames are those of the one call. The defaults make the one call.
    using BetweenSlices = std::function<void()>;
    virtual std::int32_t makePitchFramesInSlices (Tvk::PitchModel* model, const Core::SegmentSequence& segments, Core::FrameMatrix& out,
                                                  std::int32_t /* sliceFrames */, const BetweenSlices& /* betweenSlices */) const
    {
        return makePitchFrames (model, segments, out);
    }
    /** makePitchFramesInSlices handing the core's independent tasks to tasks: the same frames, on more
        threads. The default makes them in slices on this thread. */
    virtual std::int32_t makePitchFramesSideBySide (Tvk::PitchModel* model, const Core::SegmentSequence& segments, Core::FrameMatrix& out,
                                                    std::int32_t sliceFrames, const BetweenSlices& betweenSlices,
                                                    const Core::TaskRunner& /* tasks */) const
    {
        return makePitchFramesInSlices (model, segments, out, sliceFrames, betweenSlices);
    }
    virtual std::int32_t makeTimbreFramesInSlices (Tvk::TimbreModel* model, const Core::SegmentSequence& segments, Core::FrameMatrix& out,
                                                   std::int32_t /* sliceFrames */, const BetweenSlices& /* betweenSlices */) const
    {
        return makeTimbreFrames (model, segments, out);
    }
    /** makeTimbreFramesInSlices when only frames [firstFrame, endFrame) are wanted: those are the
        same bit for bit, the others may be left zero. The default makes them all. */
    virtual std::int32_t makeTimbreFrameRangeInSlices (Tvk::TimbreModel* model, const Core::SegmentSequence& segments, Core::FrameMatrix& out,
                                                       std::int32_t /* firstFrame */, std::int32_t /* endFrame */, std::int32_t sliceFrames,
                                                       const BetweenSlices& betweenSlices) const
    {
        return makeTimbreFramesInSlices (model, segments, out, sliceFrames, betweenSlices);
    }

    virtual std::int32_t countSegmentsInSlices (Tvk::TimingModel* model, const Core::NoteSequence& notes, std::int32_t /* sliceRows */,
                                                const BetweenSlices& /* betweenSlices */) const
    {
        return countSegments (model, notes);
    }
    virtual std::int32_t makeSegmentsInSlices (Tvk::TimingModel* model, const Core::NoteSequence& notes, Core::SegmentSequence& out,
                                               std::int32_t /* sliceRows */, const BetweenSlices& /* betweenSlices */) const
    {
        return makeSegments (model, notes, out);
    }

    // Vocoder and rendering engine.
    virtual Tvk::VocoderHandle* createVocoder (const void* data, std::int32_t length) const = 0;
    virtual void destroyVocoder (Tvk::VocoderHandle*) const = 0;
    virtual Tvk::RenderEngine* createRenderEngine (Tvk::TimbreModel*, Tvk::VocoderHandle* const* vocoder, const Core::RenderFrameInput&) const = 0;
    virtual void destroyRenderEngine (Tvk::RenderEngine*) const = 0;
    /** The rendering engine's output latency in samples at the timbre model's rate; -1 on failure. */
    virtual std::int32_t renderEngineLatency (Tvk::RenderEngine*) const { return -1; }

    // Per-frame calls, made on the audio thread: they must not allocate or lock.
    /** The generator's delay in frames; -1 on failure. */
    virtual std::int32_t pitchGeneratorDelay (Tvk::PitchGenerator*) const { return -1; }
    /** One 5 ms pitch step; 0 on success, -1 on failure. */
    virtual std::int32_t pitchGeneratorStep (Tvk::PitchGenerator*, const Core::PitchFrameInput&, Core::PitchFrameOutput&) const { return -1; }
    /** One frame of samples (one hop, buffer of at least 512 floats); 0 on success, -1 on failure. */
    virtual std::int32_t renderFrame (Tvk::RenderEngine*, const Core::RenderFrameInput&, float* /* out */) const { return -1; }
    /** Keeps the generator's state aside (restore false) or returns to the state kept; 0, or -1. */
    virtual std::int32_t pitchGeneratorState (Tvk::PitchGenerator*, bool /* restore */) const { return -1; }
    /** The same for a rendering engine; -1 too for a kind that does not keep its state. */
    virtual std::int32_t renderEngineState (Tvk::RenderEngine*, bool /* restore */) const { return -1; }
    /** Whether a frame handed to renderFrame makes the next call render exact zeros, whatever the state. */
    virtual bool silencesNextFrame (const float* /* frame */) const { return false; }
};

/** The process's synthesis core behind the seam. */
const ICoreModelCalls& getSynthesisCore();
} // namespace Zel::SynthRT::Resource
