/*
 * Reads the em size, ascender, descender and cap height straight from the bytes of a font file.
 * readFontFileMetrics() finds where the font starts, findTable() looks up each table in the
 * directory there, and the values are read at fixed offsets within the tables. The u32(), u16()
 * and s16() readers check no bounds, so a has() test or a table length test must come before each
 * read.
 */
#include "ui/kit/FontFileMetrics.h"
#include <cstdint>

namespace Zel::lrva
{

namespace
{
class BigEndianBytes
{
public:
    BigEndianBytes (const void* dataIn, size_t sizeIn) : data (static_cast<const uint8_t*> (dataIn)), size (sizeIn) {}

    // Subtracts instead of adding, since offset + count could overflow: in 100 bytes, offset 90
    // allows a count of up to 10.
    bool has (size_t offset, size_t count) const noexcept { return data != nullptr && offset <= size && count <= size - offset; }

    uint32_t u32 (size_t offset) const noexcept
    {
        return (uint32_t (data[offset]) << 24) | (uint32_t (data[offset + 1]) << 16)
             | (uint32_t (data[offset + 2]) << 8) | uint32_t (data[offset + 3]);
    }

    uint16_t u16 (size_t offset) const noexcept { return uint16_t ((data[offset] << 8) | data[offset + 1]); }
    // Takes the 16 bits as two's complement, so 0xFF38 gives -200.
    int16_t s16 (size_t offset) const noexcept  { return (int16_t) u16 (offset); }

private:
    const uint8_t* data;
    size_t size;
};

// Packs four characters in the byte order u32() reads, so tags compare as integers; the fifth
// array element is the terminating null.
constexpr uint32_t tag (const char (&name)[5]) noexcept
{
    return (uint32_t (uint8_t (name[0])) << 24) | (uint32_t (uint8_t (name[1])) << 16)
         | (uint32_t (uint8_t (name[2])) << 8) | uint32_t (uint8_t (name[3]));
}

struct Table
{
    size_t offset = 0, length = 0;
};

std::optional<Table> findTable (const BigEndianBytes& bytes, size_t fontOffset, uint32_t wanted)
{
    if (! bytes.has (fontOffset, 12))
        return std::nullopt;

    const auto numTables = bytes.u16 (fontOffset + 4);

    for (size_t i = 0; i < numTables; ++i)
    {
        // A 12-byte header comes before records of 16 bytes, so record 2 of a font at offset 0
        // starts at 44.
        const auto record = fontOffset + 12 + i * 16;

        if (! bytes.has (record, 16))
            return std::nullopt;

        if (bytes.u32 (record) == wanted)
        {
            // Table offsets count from the start of the file, even in a collection, so fontOffset
            // is not added.
            const Table table { bytes.u32 (record + 8), bytes.u32 (record + 12) };

            if (! bytes.has (table.offset, table.length))
                return std::nullopt;

            return table;
        }
    }

    return std::nullopt;
}
} // namespace

std::optional<FontFileMetrics> readFontFileMetrics (const void* data, size_t size)
{
    const BigEndianBytes bytes (data, size);

    if (! bytes.has (0, 12))
        return std::nullopt;

    size_t fontOffset = 0;
    const auto version = bytes.u32 (0);

    if (version == tag ("ttcf"))
    {
        if (! bytes.has (12, 4))
            return std::nullopt;

        fontOffset = bytes.u32 (12);
    }
    else if (version != 0x00010000u && version != tag ("OTTO") && version != tag ("true"))
    {
        return std::nullopt;
    }

    const auto head = findTable (bytes, fontOffset, tag ("head"));
    const auto hhea = findTable (bytes, fontOffset, tag ("hhea"));

    // The lengths cover the last field read below: two bytes at 18 need 20, and two at 6 need 8.
    if (! head || ! hhea || head->length < 20 || hhea->length < 8)
        return std::nullopt;

    FontFileMetrics metrics;
    metrics.unitsPerEm = bytes.u16 (head->offset + 18);
    metrics.ascender = bytes.s16 (hhea->offset + 4);
    metrics.descender = bytes.s16 (hhea->offset + 6);

    if (const auto os2 = findTable (bytes, fontOffset, tag ("OS/2")); os2 && os2->length >= 90 && bytes.u16 (os2->offset) >= 2)
        metrics.capHeight = bytes.s16 (os2->offset + 88);

    // Keeps getHeightPerPoint() from dividing by zero or giving a height that is zero or negative.
    if (metrics.unitsPerEm <= 0 || metrics.ascender - metrics.descender <= 0)
        return std::nullopt;

    return metrics;
}

} // namespace Zel::lrva
