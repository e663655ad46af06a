#pragma once
// The few numbers of a TrueType/OpenType file that turn a point size (the em size, as the rest of
// the world and later JUCE versions mean it) into a JUCE 7 font height (ascender to descender).
#include <cstddef>
#include <optional>

namespace Zel::lrva
{

struct FontFileMetrics
{
    int unitsPerEm = 0;  ///< 'head' table
    int ascender = 0;    ///< 'hhea' table, font units, positive up
    int descender = 0;   ///< 'hhea' table, font units, negative below the baseline
    int capHeight = 0;   ///< 'OS/2' table version 2 or later; 0 when absent

    /** JUCE 7 font height per point: (ascender - descender) / unitsPerEm. */
    float getHeightPerPoint() const noexcept { return (float) (ascender - descender) / (float) unitsPerEm; }
};

/** Reads the metrics from the bytes of a font file (or the first font of a collection); nothing
    when the bytes are not a font or the tables are missing, truncated or unusable. */
std::optional<FontFileMetrics> readFontFileMetrics (const void* data, size_t size);

} // namespace Zel::lrva
