#pragma once
#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <utility>

namespace Zel::VoiceBank
{
/** Singer-style images come from a folder anyone may drop files into: only regular files of a
    bounded size are read, only images whose header names modest dimensions are decoded, and PNG
    and JPEG files are decoded here rather than by JUCE, whose loaders let the system libraries run
    on after an error in a damaged file (and so crash). */
namespace PictureFiles
{
constexpr juce::int64 maximumFileBytes = 8 * 1024 * 1024;
constexpr int maximumSide = 4096;

/** Width and height from a PNG, GIF or JPEG header; none for anything else or a cut-off header. */
std::optional<std::pair<int, int>> readDimensions (const void* data, size_t size);

/** The decoded image, or an invalid image for data that is not a complete, modest PNG, JPEG or GIF. */
juce::Image decode (const void* data, size_t size);

/** The image of the file, or an invalid image for a missing, oversized, damaged or unreadable
    file. Call it with no voicebank lock held; decoded images are cached by path, size and time
    (one decoded on another thread joins the cache when the message thread next runs). */
juce::Image load (const juce::File& file);

/** The image of the file as load reads it, but neither looked up in nor added to the cache: for a
    thread that may outlive JUCE's message manager and image cache. */
juce::Image readUncached (const juce::File& file);

/** The key of a file's decoded picture: its path, size and time, so a file replaced on disk has a
    new one. */
juce::int64 cacheKey (const juce::File& file);

/** The image load would give from its cache, or an invalid image when it has none for the file as
    it is now; reads no byte of the file, so a caller may ask on the message thread. */
juce::Image findCached (const juce::File& file);
} // namespace PictureFiles
} // namespace Zel::VoiceBank
