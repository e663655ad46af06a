#pragma once
#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/BuildStop.h"
#include "engine/HelperThread.h"
#include "engine/RenderResource.h"

namespace Zel::SynthRT::Resource
{
/** What changed between the notes of a pre-computation and a new sequence, and the slice to compute again. */
struct NoteRangeChange
{
    std::vector<TvkNote> notes;    ///< the slice: re-timed, with an optional lead-in rest
    double newEndTime = 0.0;       ///< end of the last new note, on the 5 ms grid
    std::int32_t firstIndex = 0;   ///< first new note of the range
    std::int32_t endIndex = 0;     ///< one past the last new note of the range
    double rangeStartTime = 0.0;   ///< begin of note firstIndex, on the grid
    double rangeEndTime = 0.0;     ///< end of note endIndex - 1, on the grid
    double sliceEndTime = 0.0;     ///< end of the slice's last note, on the grid
    double leadIn = 0.0;           ///< 3.0 when a lead-in rest was put before the slice
    bool coversWholeSequence = false;
    bool isUnchanged = false;      ///< nothing else is filled then
};

/** Frames of a pitch or timbre prediction between two stop checks: a few milliseconds of network steps. */
constexpr int framesPerSlice = 128;

/** Note rows of one timing-network layer between two stop checks: a few milliseconds. */
constexpr int rowsPerSlice = 512;

/** Longest stretch whose timbre frames are made beside its pitch frames. The core prepares a timbre
    prediction's per-frame inputs in one piece before its first slice; beside the pitch frames of a
    longer part that piece would hold a stop (a host deleting the instance) for tens of milliseconds. */
constexpr double maxSecondsBeside = 600.0;

/** Seconds of unchanged context kept on either side of an edit. */
constexpr double kContextSeconds = 3.0;

/** t lowered to a whole multiple of 5 ms. */
double onFrameGrid (double seconds) noexcept;

/** Note equality as pre-computation sees it: times within 2^-52 s, pitch and measure within 2^-23, the rest exact. */
bool notesEqual (const TvkNote& a, const TvkNote& b) noexcept;

/**
    Compares the new notes with those of the previous pre-computation and
    widens the changed stretch back and forth to rests with at least 3 s of
    unchanged context. Notes removed from the end count as a change there.
*/
NoteRangeChange findChangedNoteRange (const std::vector<TvkNote>& newNotes, const std::vector<TvkNote>& previousNotes);

/** Taps of the smoothing filter: a smoothed row reads its own row and the 31 before it. */
constexpr int smoothingTaps = 32;

/** Causal 32-tap Hamming smoothing over rows of a row-major matrix. */
std::vector<float> smoothFrameRows (const float* values, std::size_t count, int width);

/** Smooths rows [fromRow, toRow) of values (count floats) into the same rows of result, which holds count floats. */
void smoothFrameRowsInto (const float* values, std::size_t count, int width, float* result, std::size_t fromRow, std::size_t toRow);
inline std::vector<float> smoothFrameRows (const std::vector<float>& values, int width) { return smoothFrameRows (values.data(), values.size(), width); }

/** Rows [begin, end) of a frame vector. */
struct FrameSpan
{
    std::size_t begin = 0;
    std::size_t end = 0;
};

/** Writes a recomputed timbre slice into the full frames, leaving up to 3 s of context at both ends unwritten;
    returns the rows written. */
FrameSpan mergeTimbreFrames (const NoteRangeChange& change, std::vector<float>& full, const std::vector<float>& slice, int width, int fps);

/** Writes a recomputed pitch slice into the full frames at its absolute position; returns the rows written. */
FrameSpan mergePitchFrames (const NoteRangeChange& change, std::vector<float>& full, const std::vector<float>& slice, int width, int fps);

/**
    Brings data (the build's private copy, which this may replace) up to date
    with the sequence, recomputing only the changed stretch through the model
    data's core. Returns an empty text, or the missing-file text. Throws on
    allocation and length errors and on a model whose frames do not fit the
    audio path.
*/
juce::String buildPreComputeData (std::shared_ptr<PreComputeData>& data, const ModelData& model,
                                  const lrva::Sequence& sequence, const StopCheck& shouldStop = {},
                                  HelperThread* helper = nullptr);

/** The threads a build may use beside its own; either may be null. */
struct BuildHelpers
{
    HelperThread* pitchTasks = nullptr; ///< takes the pitch model's decoder beside its sequence network
    HelperThread* beside = nullptr;     ///< makes the timbre frames and copies the published frames beside the pitch frames
};

/** The helpers a build job uses here: none where this thread may run on one core only, as the
    threads would then only take turns with it. */
BuildHelpers helpersForThisMachine (HelperThread& pitchTasks, HelperThread& beside);

/**
    buildPreComputeData on more threads, the same frames. With helpers.beside the stop check is
    asked from two threads, one at a time; once either sees the stop, neither asks again.
    framesOf, when given, is the published data that data copies but for its frame rows
    (copyWithoutFrames): they are copied only where the build keeps them, beside the networks
    when it can. framesOf must outlive the call.
*/
juce::String buildPreComputeData (std::shared_ptr<PreComputeData>& data, const ModelData& model,
                                  const lrva::Sequence& sequence, const StopCheck& shouldStop,
                                  const BuildHelpers& helpers, const PreComputeData* framesOf = nullptr);

/** A copy of everything in data but its frame rows, which stay empty. */
PreComputeData copyWithoutFrames (const PreComputeData& data);
} // namespace Zel::SynthRT::Resource
