#pragma once
#include <cstdint>
#include <vector>

#include "core/models/PitchModel.h"
#include "core/nn/NormalNoise.h"

namespace Tvk
{
struct SegmentItem;

/** One note of the rule-based curves: from one nucleus item to the next. */
struct HeuristicNote
{
    float startSec = 0.0f;
    float endSec = 0.0f;
    float pitchCents = 0.0f;
    bool isRest = false;
};

struct VibratoTracks
{
    std::vector<float> depth;
    std::vector<float> rate;
};

using NoiseState = NormalNoise::Scalar;

std::vector<float> buildNotePitchTrack (const std::vector<SegmentItem>& items, std::int32_t n);
std::vector<HeuristicNote> collectNotes (const std::vector<SegmentItem>& items);
VibratoTracks buildVibratoTracks (const std::vector<SegmentItem>& items, std::int32_t n,
                                  const std::map<std::string, NoteShape>& noteShapes, NoiseState& noise);
std::vector<float> buildUnitValueTrack (const std::vector<SegmentItem>& items, std::int32_t n,
                                        const std::map<std::string, float>& table, float scale);
std::vector<float> buildTransitionTrack (const std::vector<SegmentItem>& items, std::int32_t n,
                                         const TransitionParams& transition);
/** Noise drawn every step frames and joined linearly, times scale; smoothing > 1 smooths the draws first. */
std::vector<float> makeNoiseTrack (std::int32_t length, std::int32_t step, NoiseState& noise, std::int32_t smoothing,
                                   float scale);

/**
    Seven tracks per singer over n frames, after the two shared columns; the
    first `written` frames go into out (2 + 7 x singers wide) and out.frames is
    set to that count. The tracks always span the whole stretch, so a short
    buffer gets the same first frames as a long one.
*/
void predictHeuristic (const std::vector<HeuristicSinger>& singers, const std::vector<SegmentItem>& items,
                       std::int32_t n, std::int32_t written, FrameMatrix& out);
} // namespace Tvk
