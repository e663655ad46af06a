#pragma once
#include <string>
#include <vector>

#include "core/models/PitchModel.h"
#include "core/models/SegmentItem.h"
#include "core/nn/NetworkState.h"
#include "core/nn/SequenceNetwork.h"

namespace Tvk
{
/** The decoder's working buffers for one prediction call, all in the call's scratch arena. */
struct DecoderStepState
{
    float* hidden1 = nullptr;
    NetworkState network;
};

/** One span per segment, in order, names read as at most 8 characters; nothing merged or dropped. */
std::vector<PhonemeSpan> spansOf (const SegmentSequence& segments);

/** The spans not named name, re-joined: each kept span ends where the next kept one starts, the last keeps the list's end. */
std::vector<PhonemeSpan> removeSpansNamed (const std::vector<PhonemeSpan>& spans, const std::string& name);

/** The spans at least the single-precision 0.001 s long, re-joined the same way. */
std::vector<PhonemeSpan> removeShortSpans (const std::vector<PhonemeSpan>& spans);

/** Spans for the sequence network: breaths merged into silences, "-" and spans under 1 ms dropped, re-joined. */
std::vector<PhonemeSpan> cleanSpans (const SegmentSequence& segments);

/** Items for the frame-level steps: breaths merged, spans under 1 ms dropped, re-joined; "-" items stay. */
std::vector<SegmentItem> cleanItems (const SegmentSequence& segments);

/** 1.0 where the target pitch is to be given to the decoder (silences, breaths, falls into voiced items, nuclei). */
float targetFlag (const std::vector<SegmentItem>& items, std::size_t i);

/** binCount Gaussian bins (100 cents deviation, peak near 1) around q over the configured range. */
void pitchBins (const PitchDecoderConfig& config, float q, float* bins) noexcept;
} // namespace Tvk
