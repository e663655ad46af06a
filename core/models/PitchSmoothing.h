#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace Tvk
{
struct SegmentItem;

/** The 79 voiced phoneme names whose joins get smoothed; built once on first use. */
const std::vector<std::string>& voicedPhonemeSet();

bool isVoicedPhoneme (const std::string& name);

/** Normalised Hamming window of taps values over the track; indices clamp at both ends. */
std::vector<float> hammingSmooth (const std::vector<float>& track, std::int32_t taps);

/** The track blended towards its Hamming-smoothed form around joins of two voiced items (0.005 s frames). */
std::vector<float> smoothAcrossVowels (const SegmentItem* items, std::size_t count, const std::vector<float>& track,
                                       std::int32_t taps);
} // namespace Tvk
