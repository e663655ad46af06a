/*
 * Turns timed phoneme items into one feature row per frame, made of three 11-value blocks: the
 * current item, the next and the previous. Per-item blocks are built first, then copied to the
 * frames each item covers, and a last pass adds syllable timing to the current block. That pass
 * relies on the onset, nucleus and coda labels, which are worked out from item flags in a single
 * forward scan. A separate step picks the row values that go into a model frame.
 */
#include "core/models/PhonemeFeatureRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/models/PhonemeTables.h"
#include "core/models/SegmentItem.h"

namespace Tvk
{
namespace
{
constexpr std::int32_t blockWidth = 11;

bool isVowelName (const std::string& name)
{
    if (name == "SIL" || name == "Sil" || name == "BR" || name == "Br")
        return true;
    return std::find (kVowelPhonemes.begin(), kVowelPhonemes.end(), name) != kVowelPhonemes.end();
}

// Frame count of a time over the period; 0 below zero, saturated far above.
std::int64_t framesUpTo (double seconds, float p)
{
    const double frames = std::ceil (seconds / static_cast<double> (p));
    // NaN fails this test as well and gives 0.
    if (! (frames > 0.0))
        return 0;
    return static_cast<std::int64_t> (std::min (frames, 2147483647.0));
}
} // namespace

std::vector<SyllablePart> syllableParts (const std::vector<SegmentItem>& items)
{
    std::vector<SyllablePart> parts;
    parts.reserve (items.size());
    // Unflagged items before the first nucleus therefore count as onsets. Flags start, none,
    // nucleus, none, start give onset, onset, nucleus, coda, onset.
    auto running = SyllablePart::onset;
    for (const auto& item : items)
    {
        if (item.nucleus != 0)
            running = SyllablePart::nucleus;
        else if (item.syllableStart != 0)
            running = SyllablePart::onset;
        else if (running != SyllablePart::onset)
            running = SyllablePart::coda;
        parts.push_back (running);
    }
    return parts;
}

std::vector<float> buildPhonemeFeatureRows (const std::vector<SegmentItem>& items, const PhonemeIdMap& unitIds, float p)
{
    const auto n = items.size();
    const auto parts = syllableParts (items);
    std::vector<float> blocks (n * blockWidth, 0.0f);
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto& item = items[i];
        float* b = blocks.data() + i * blockWidth;
        const bool continuation = item.name == "-";
        // The previous block already holds a resolved id, so a run of "-" items carries the same
        // id along.
        if (continuation && i > 0)
            b[0] = blocks[(i - 1) * blockWidth];
        else
            b[0] = static_cast<float> (phonemeId (unitIds, item.name));
        b[1] = static_cast<float> (item.syllableStart);
        b[2] = static_cast<float> (item.nucleus);
        b[3] = isVowelName (item.name) ? 1.0f : 0.0f;
        b[4] = continuation ? 1.0f : 0.0f;
        b[5] = static_cast<float> (item.end - item.start);
        const double k = std::trunc (item.start / static_cast<double> (p));
        // Time from the frame boundary at or before the start to the start itself: 0.025 s with a
        // 0.01 s period gives 0.005.
        b[6] = static_cast<float> (item.start - static_cast<double> (static_cast<float> (k) * p));
        b[7] = static_cast<float> (item.pitch);
        b[8] = static_cast<float> (static_cast<std::int32_t> (parts[i]));
    }

    const auto T = n == 0 ? 0 : framesUpTo (items.back().end, p);
    std::vector<float> rows (static_cast<std::size_t> (T) * featureRowWidth, 0.0f);
    float placeholder[blockWidth] = {};
    // Stands in for the missing neighbour at either end of the sequence: all zero but a duration
    // of 1.
    placeholder[5] = 1.0f;

    std::int64_t from = 0;
    for (std::size_t i = 0; i < n; ++i)
    {
        // Clipping to T keeps writes inside rows when an earlier item ends after the last one.
        const auto to = std::min (framesUpTo (items[i].end, p), T);
        for (std::int64_t f = from; f < to; ++f)
        {
            float* row = rows.data() + static_cast<std::size_t> (f) * featureRowWidth;
            std::memcpy (row, blocks.data() + i * blockWidth, sizeof (float) * blockWidth);
            // The block's offset grows by one period per frame, counted from the item's first
            // frame.
            row[6] += static_cast<float> (f - from) * p;
            std::memcpy (row + blockWidth, i + 1 < n ? blocks.data() + (i + 1) * blockWidth : placeholder,
                         sizeof (float) * blockWidth);
            if (i + 1 < n)
                row[blockWidth + 6] = 0.0f;
            std::memcpy (row + 2 * blockWidth, i > 0 ? blocks.data() + (i - 1) * blockWidth : placeholder,
                         sizeof (float) * blockWidth);
            if (i > 0)
                row[2 * blockWidth + 6] = 0.0f;
        }
        // Never moves back, so an item ending before its predecessor gets no frames and no frame
        // is written twice.
        from = std::max (from, to);
    }

    for (std::size_t i = 0; i < n; ++i)
    {
        if (parts[i] != SyllablePart::nucleus)
            continue;
        const float w = static_cast<float> (items[i].start);
        float v = static_cast<float> (items[i].end - items[i].start);
        // Sums the nucleus and the codas after it; the next onset or nucleus ends the syllable.
        for (std::size_t k = i + 1; k < n && parts[k] == SyllablePart::coda; ++k)
            v = v + static_cast<float> (items[k].end - items[k].start);
        if (! (v >= 1e-5f))
            continue;
        // Single precision throughout; out-of-range times clamp instead of overflowing the conversion.
        const float startFrame = w / p;
        const float endFrame = (w + v) / p + 1.0f;
        // With a period of 0.01, a start of 0.104 and a length of 0.25, frames 10 to 35 are
        // filled. Frame 10 begins before the nucleus, so its elapsed time is about -0.004.
        const auto D = std::max<std::int64_t> (0, startFrame >= 2.0e9f ? T : static_cast<std::int64_t> (std::max (startFrame, -1.0f)));
        const auto E = std::min<std::int64_t> (T, endFrame >= 2.0e9f ? T : std::max<std::int64_t> (0, static_cast<std::int64_t> (std::max (endFrame, -1.0f))));
        for (std::int64_t f = D; f < E; ++f)
        {
            float* row = rows.data() + static_cast<std::size_t> (f) * featureRowWidth;
            row[9] = v;
            row[10] = static_cast<float> (f) * p - w;
        }
    }
    return rows;
}

// Needs 30 readable values in row and 29 floats in frame, whose columns 0 and 1 are left alone.
// The two syllable timings swap places, and the neighbours' last three values are dropped.
void copyFeatureColumns (const float* row, float* frame) noexcept
{
    std::memcpy (frame + 2, row, sizeof (float) * 9);   // columns 2..10: values 0..8
    frame[11] = row[10];
    frame[12] = row[9];
    std::memcpy (frame + 13, row + 11, sizeof (float) * 8); // next item, values 11..18
    std::memcpy (frame + 21, row + 22, sizeof (float) * 8); // previous item, values 22..29
}
} // namespace Tvk
