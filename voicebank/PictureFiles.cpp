/*
 * Turns picture files into JUCE images, with the size named in the header checked before any
 * pixels are decoded. load looks in the image cache first, then reads a bounded number of bytes
 * and passes them to decode, which picks a decoder by the leading bytes. PNG and JPEG both end as
 * plain RGBA rows that fromRgba converts, while GIF goes to JUCE. Every failure comes back as an
 * invalid image, and only valid ones are put in the cache.
 */
#include "voicebank/PictureFiles.h"

#include "util/RegularFileInputStream.h"

#include <juce_events/juce_events.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace Zel::VoiceBank::PictureFiles
{
namespace
{
int bigEndian16 (const juce::uint8* p) { return (p[0] << 8) | p[1]; }
int littleEndian16 (const juce::uint8* p) { return p[0] | (p[1] << 8); }
// The first byte is widened before the shift because 0xff << 24 is 4278190080, more than an int
// holds.
juce::int64 bigEndian32 (const juce::uint8* p) { return ((juce::int64) p[0] << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

const juce::uint8 pngSignature[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };

bool isPng (const juce::uint8* p, size_t size) { return size >= 8 && std::memcmp (p, pngSignature, 8) == 0; }
bool isJpeg (const juce::uint8* p, size_t size) { return size >= 4 && p[0] == 0xff && p[1] == 0xd8; }

std::optional<std::pair<int, int>> jpegDimensions (const juce::uint8* p, size_t size)
{
    // Segments after the start-of-image marker, up to the first start-of-frame.
    size_t at = 2;
    // Four bytes must remain: two for the marker and two for the length that may follow it.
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

        // The length counts its own two bytes but not the marker, so less than 2 is malformed and
        // the next marker lies 2 + length further on. A segment at offset 2 with length 16 leads
        // to offset 20.
        const auto length = (size_t) bigEndian16 (p + at + 2);
        if (length < 2)
            return std::nullopt;

        // 0xc4, 0xc8 and 0xcc lie inside the range of frame markers but do not start a frame, so
        // their bytes must not be read as a size.
        const bool startOfFrame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (startOfFrame)
        {
            if (at + 9 > size)
                return std::nullopt;
            // In the frame header one precision byte follows the length, then height at offset 5
            // and width at offset 7; the pair is returned width first.
            return std::make_pair (bigEndian16 (p + at + 7), bigEndian16 (p + at + 5));
        }

        at += 2 + length;
    }
    return std::nullopt;
}

/** Straight (not premultiplied) RGBA rows into JUCE's premultiplied ARGB. */
juce::Image fromRgba (const std::vector<juce::uint8>& rgba, int width, int height)
{
    // The memory is left uncleared because the loops below write every pixel.
    juce::Image image (juce::Image::ARGB, width, height, false);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        const auto* row = rgba.data() + (size_t) y * (size_t) width * 4;
        for (int x = 0; x < width; ++x)
        {
            const auto* px = row + (size_t) x * 4;
            pixels.setPixelColour (x, y, juce::Colour (px[0], px[1], px[2], px[3]));
        }
    }
    return image;
}

juce::Image decodePng (const void* data, size_t size)
{
    // libpng's simplified reader keeps its error handling to itself and reports failure by result.
    png_image png {};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory (&png, data, size) == 0)
        return {};

    // Checked again on what libpng itself parsed, before the buffer is sized from it. At 4096 by
    // 4096 that buffer is 67108864 bytes.
    if (png.width < 1 || png.height < 1 || png.width > (png_uint_32) maximumSide || png.height > (png_uint_32) maximumSide)
    {
        png_image_free (&png);
        return {};
    }

    // Set before PNG_IMAGE_SIZE, which works from the format. It makes libpng convert palette,
    // grey and 16-bit pictures to four bytes a pixel.
    png.format = PNG_FORMAT_RGBA;
    std::vector<juce::uint8> rgba (PNG_IMAGE_SIZE (png));
    if (png_image_finish_read (&png, nullptr, rgba.data(), 0, nullptr) == 0)
    {
        png_image_free (&png);
        return {};
    }
    return fromRgba (rgba, (int) png.width, (int) png.height);
}

// manager must stay the first member: libjpeg hands back a pointer to it, and jpegFailed casts
// that pointer to the whole struct.
struct JpegErrorManager
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit never returns, and its default ends the process. The jump lands
// at the setjmp in decodeJpegInto, so it may only be used while that function is running.
void jpegFailed (j_common_ptr info)
{
    std::longjmp (reinterpret_cast<JpegErrorManager*> (info->err)->jump, 1);
}

// Replaces the default, which prints messages to stderr.
void jpegQuiet (j_common_ptr) {}

/** The decoded rows live on the heap behind a pointer set before setjmp, so nothing the jump
    skips over changes in this frame. */
struct JpegPixels
{
    std::vector<juce::uint8> rgba, line;
    int width = 0, height = 0;
};

bool decodeJpegInto (const void* data, size_t size, JpegPixels& out)
{
    jpeg_decompress_struct info;
    JpegErrorManager errors;
    info.err = jpeg_std_error (&errors.manager);
    errors.manager.error_exit = jpegFailed;
    errors.manager.output_message = jpegQuiet;

    // setjmp gives 0 when called directly and 1 when jpegFailed jumps back, so this branch is the
    // common exit for errors raised by the libjpeg calls below.
    if (setjmp (errors.jump) != 0)
    {
        jpeg_destroy_decompress (&info);
        return false;
    }

    jpeg_create_decompress (&info);
    jpeg_mem_src (&info, static_cast<const unsigned char*> (data), (unsigned long) size);
    if (jpeg_read_header (&info, TRUE) != JPEG_HEADER_OK || info.image_width < 1 || info.image_height < 1
        || info.image_width > (JDIMENSION) maximumSide || info.image_height > (JDIMENSION) maximumSide)
    {
        jpeg_destroy_decompress (&info);
        return false;
    }

    info.out_color_space = JCS_RGB;
    jpeg_start_decompress (&info);
    out.width = (int) info.output_width;
    out.height = (int) info.output_height;
    // Filling with 0xff makes every pixel opaque, since the loop below writes three colour bytes
    // and leaves the fourth.
    out.rgba.assign ((size_t) out.width * (size_t) out.height * 4, 0xff);

    auto& line = out.line;
    line.assign ((size_t) out.width * (size_t) info.output_components, 0);
    while (info.output_scanline < info.output_height)
    {
        auto* rowPointer = line.data();
        const auto y = (size_t) info.output_scanline;
        if (jpeg_read_scanlines (&info, &rowPointer, 1) != 1)
            break;
        for (size_t x = 0; x < (size_t) out.width; ++x)
            for (size_t c = 0; c < 3; ++c)
                out.rgba[(y * (size_t) out.width + x) * 4 + c] = line[x * (size_t) info.output_components + c];
    }

    // libjpeg raises an error here if rows are still unread, so leaving the loop early ends in the
    // setjmp branch and returns false.
    jpeg_finish_decompress (&info);
    jpeg_destroy_decompress (&info);
    return true;
}
} // namespace

std::optional<std::pair<int, int>> readDimensions (const void* data, size_t size)
{
    const auto* p = static_cast<const juce::uint8*> (data);
    if (p == nullptr)
        return std::nullopt;

    // 24 bytes cover the signature (8), the chunk length (4), the IHDR name (4), the width (4) and
    // the height (4).
    if (size >= 24 && isPng (p, size) && std::memcmp (p + 12, "IHDR", 4) == 0)
    {
        const auto w = bigEndian32 (p + 16), h = bigEndian32 (p + 20);
        constexpr auto most = (juce::int64) std::numeric_limits<int>::max();
        // Clamped because a width of 4294967295 would turn negative as an int; as the largest int
        // it is plainly over maximumSide.
        return std::make_pair ((int) juce::jmin (w, most), (int) juce::jmin (h, most));
    }

    if (size >= 10 && (std::memcmp (p, "GIF87a", 6) == 0 || std::memcmp (p, "GIF89a", 6) == 0))
        return std::make_pair (littleEndian16 (p + 6), littleEndian16 (p + 8));

    if (isJpeg (p, size))
        return jpegDimensions (p, size);

    return std::nullopt;
}

juce::Image decode (const void* data, size_t size)
{
    const auto dimensions = readDimensions (data, size);
    if (! dimensions || dimensions->first < 1 || dimensions->second < 1
        || dimensions->first > maximumSide || dimensions->second > maximumSide)
        return {};

    const auto* p = static_cast<const juce::uint8*> (data);
    if (isPng (p, size))
        return decodePng (data, size);

    if (isJpeg (p, size))
    {
        auto pixels = std::make_unique<JpegPixels>();
        return decodeJpegInto (data, size, *pixels) ? fromRgba (pixels->rgba, pixels->width, pixels->height) : juce::Image();
    }

    // GIF: JUCE's own decoder, which reads through a bounded stream.
    return juce::ImageFileFormat::loadFrom (data, size);
}

juce::int64 cacheKey (const juce::File& file)
{
    // The separators keep the numbers apart: size 12 with time 34 and size 123 with time 4 would
    // otherwise give the same text.
    return (file.getFullPathName() + "|" + juce::String (file.getSize()) + "|"
            + juce::String (file.getLastModificationTime().toMilliseconds())).hashCode64();
}

namespace
{
/** JUCE's cache starts its timer and asks whether it runs outside its lock, racing its own timer
    callback: it is only added to on the message thread. */
void keepInCache (const juce::Image& image, juce::int64 key)
{
    // Off the message thread the image joins the cache later, so another load of the same file
    // before then decodes it again.
    if (juce::MessageManager::existsAndIsCurrentThread())
        juce::ImageCache::addImageToCache (image, key);
    else
        juce::MessageManager::callAsync ([image, key] { juce::ImageCache::addImageToCache (image, key); });
}
} // namespace

juce::Image findCached (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! Utility::isRegularFile (file))
        return {};

    return juce::ImageCache::getFromHashCode (cacheKey (file));
}

juce::Image load (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! Utility::isRegularFile (file))
        return {};

    // Taken before the file is read: if the file is replaced afterwards, its new size or time
    // gives a different key and the image stored under this one is not found for it.
    const auto key = cacheKey (file);
    if (auto cached = juce::ImageCache::getFromHashCode (key); cached.isValid())
        return cached;

    auto image = readUncached (file);
    // Failures are not remembered, so a damaged file is read again at each load.
    if (image.isValid())
        keepInCache (image, key);
    return image;
}

juce::Image readUncached (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! Utility::isRegularFile (file))
        return {};

    juce::MemoryBlock bytes;
    if (! Utility::readRegularFile (file, bytes, maximumFileBytes))
        return {};

    return decode (bytes.getData(), bytes.getSize());
}
} // namespace Zel::VoiceBank::PictureFiles
