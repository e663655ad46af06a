#pragma once
#include <cstdint>

#include "lirava_core.h"

namespace Tvk
{
class TimbreModel;

/** Values before the acoustic features in every acoustic frame: the phoneme under the frame. */
constexpr std::int32_t acousticLeadColumns = 7;

/** Capacity of each per-call scratch arena (network states only). */
constexpr std::int64_t acousticScratchBytes = 524288;

/** Longest stretch one prediction takes (about 23 hours at 5 ms frames). */
constexpr std::int64_t maxAcousticFrames = std::int64_t { 1 } << 24;

/** The sequence network's feature count F (0 when it has no output head). */
std::int32_t acousticFeatureCount (const TimbreModel& model) noexcept;

/** Decoder columns W after the features: the outer network's half width for engine type 2, else 0. */
std::int32_t decoderColumnCount (const TimbreModel& model) noexcept;

/** Floats per acoustic frame: 7 + F (+ W for engine type 2). */
std::int32_t acousticFrameWidth (const TimbreModel& model) noexcept;

/**
    Timed phoneme segments to acoustic frames, one per frame period: the lead
    columns of the phoneme under the frame, the sequence network's features and,
    for engine type 2, the outer network's columns moved back by its look-ahead.

    Writes min(out.frames, frames of the stretch) frames at out.data + f * out.dim
    and sets out.frames. out.dim must be acousticFrameWidth. Throws on failure;
    frames written before stay, and out.frames keeps the value passed in unless
    the failure came in the outer pass (it then already holds the count).
*/
void predictAcousticFrames (const TimbreModel& model, const SegmentSequence& segments, FrameMatrix& out);
} // namespace Tvk
