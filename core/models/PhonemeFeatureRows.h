#pragma once
#include <cstdint>
#include <vector>

#include "core/nn/SequenceNetwork.h"

namespace Tvk
{
struct SegmentItem;

/** Where an item lies in its syllable. */
enum class SyllablePart : std::int32_t
{
    onset = 0,
    nucleus = 1,
    coda = 2
};

/** The part of every item, by one running pass (consonants after a nucleus are coda). */
std::vector<SyllablePart> syllableParts (const std::vector<SegmentItem>& items);

/** Values of one feature row: the current item, the next and the previous, eleven each. */
constexpr std::int32_t featureRowWidth = 33;

/**
    ceil(last end / p) rows of 33 values: the item under each frame, its
    neighbours and the timing of the nucleus group that covers the frame.
    Needs at least one item.
*/
std::vector<float> buildPhonemeFeatureRows (const std::vector<SegmentItem>& items, const PhonemeIdMap& unitIds,
                                            float p);

/** Columns 2 to 28 of a network pitch frame from one feature row. */
void copyFeatureColumns (const float* row, float* frame) noexcept;
} // namespace Tvk
