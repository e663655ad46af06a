#pragma once
#include <cstdint>
#include <memory>

#include "core/models/FrameJob.h"

#include "lirava_core.h"

namespace Tvk
{
class TimbreModel;

/** Capacity of each per-call scratch arena (network states only). */
constexpr std::int64_t acousticScratchBytes = 524288;

/** Longest stretch one prediction takes (about 23 hours at 5 ms frames). */
constexpr std::int64_t maxAcousticFrames = std::int64_t { 1 } << 24;

/**
    Timed phoneme segments to acoustic frames, one per frame period: the lead
    columns of the phoneme under the frame, the sequence network's features and,
    for engine type 2, the outer network's columns moved back by its look-ahead.

    Writes min(out.frames, frames of the stretch) frames at out.data + f * out.dim
    and sets out.frames. out.dim must be the model's frameWidth. Throws on failure;
    frames written before stay, and out.frames keeps the value passed in unless
    the failure came in the outer pass (it then already holds the count).
*/
void predictAcousticFrames (const TimbreModel& model, const SegmentSequence& segments, FrameMatrix& out);

/** predictAcousticFrames a slice at a time; segments' items and out's data are borrowed until the job ends. */
std::unique_ptr<FrameJob> startAcousticFrames (const TimbreModel& model, const SegmentSequence& segments, FrameMatrix& out);
} // namespace Tvk
