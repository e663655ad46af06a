/*
 * Turns an image file into a decoded image, checking the width and height stated in its header
 * before any pixels are decoded. A load first tries JUCE's shared image cache, and on a miss reads
 * the file up to a byte limit, parses the dimensions from those bytes and decodes the same bytes.
 * PNG, GIF and JPEG headers are recognised; other data yields no dimensions, so it is never
 * decoded. Each failure gives a null image.
 */
#include "voicebank/ui/TileImage.h"

#include "voicebank/RegularFileInputStream.h"

#include <cstring>
#include <limits>

namespace Zel::VoiceBank::TileImage
{
namespace
{
int bigEndian16 (const juce::uint8* p) { return (p[0] << 8) | p[1]; }
int littleEndian16 (const juce::uint8* p) { return p[0] | (p[1] << 8); }
// Widened to 64 bits so that a first byte of 0x80 or more stays positive.
juce::int64 bigEndian32 (const juce::uint8* p) { return ((juce::int64) p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

std::optional<std::pair<int, int>> jpegDimensions (const juce::uint8* p, size_t size)
{
    // Segments after the start-of-image marker, up to the first start-of-frame.
    size_t at = 2;
    // Four bytes cover the marker and its length field, the most read before the frame check
    // below.
    while (at + 4 <= size)
    {
        if (p[at] != 0xff)
            return std::nullopt;

        const auto marker = p[at + 1];
        if (marker == 0xff) { ++at; continue; }                   // fill byte
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) // no length
        {
            at += 2;
            continue;
        }

        const auto length = (size_t) bigEndian16 (p + at + 2);
        if (length < 2)
            return std::nullopt;

        // C4, C8 and CC lie inside the range but are not frame headers, so their bytes hold no
        // dimensions.
        const bool startOfFrame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (startOfFrame)
        {
            if (at + 9 > size)
                return std::nullopt;
            // Height is stored before width, hence the swapped offsets.
            return std::make_pair (bigEndian16 (p + at + 7), bigEndian16 (p + at + 5));
        }

        // The length counts its own two bytes but not the marker's: a length of 16 moves on by 18.
        at += 2 + length;
    }
    return std::nullopt;
}
} // namespace

std::optional<std::pair<int, int>> readDimensions (const void* data, size_t size)
{
    const auto* p = static_cast<const juce::uint8*> (data);
    if (p == nullptr)
        return std::nullopt;

    static const juce::uint8 pngSignature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    if (size >= 24 && std::memcmp (p, pngSignature, sizeof (pngSignature)) == 0 && std::memcmp (p + 12, "IHDR", 4) == 0)
    {
        const auto w = bigEndian32 (p + 16), h = bigEndian32 (p + 20);
        // Clamped because a value such as 0x80000000 would turn negative as an int.
        if (w > std::numeric_limits<int>::max() || h > std::numeric_limits<int>::max())
            return std::make_pair (std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
        return std::make_pair ((int) w, (int) h);
    }

    if (size >= 10 && (std::memcmp (p, "GIF87a", 6) == 0 || std::memcmp (p, "GIF89a", 6) == 0))
        return std::make_pair (littleEndian16 (p + 6), littleEndian16 (p + 8));

    if (size >= 4 && p[0] == 0xff && p[1] == 0xd8)
        return jpegDimensions (p, size);

    return std::nullopt;
}

juce::Image load (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! isRegularFile (file))
        return {};

    // Size and modification time are part of the key, so a changed file misses its old cache
    // entry.
    const auto key = (file.getFullPathName() + "|" + juce::String (file.getSize()) + "|"
                      + juce::String (file.getLastModificationTime().toMilliseconds())).hashCode64();
    if (auto cached = juce::ImageCache::getFromHashCode (key); cached.isValid())
        return cached;

    juce::MemoryBlock bytes;
    if (! readRegularFile (file, bytes, maximumFileBytes))
        return {};

    const auto dimensions = readDimensions (bytes.getData(), bytes.getSize());
    if (! dimensions || dimensions->first < 1 || dimensions->second < 1
        || dimensions->first > maximumSide || dimensions->second > maximumSide)
        return {};

    auto image = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
    // Failed decodes are not cached, so the next call tries the file again.
    if (image.isValid())
        juce::ImageCache::addImageToCache (image, key);
    return image;
}
} // namespace Zel::VoiceBank::TileImage
