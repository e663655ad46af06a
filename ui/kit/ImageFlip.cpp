#include "ui/kit/ImageFlip.h"
#include <cstring>

namespace Zel::lrva
{

juce::Image flipImageVertically (const juce::Image& source)
{
    if (! source.isValid())
        return {};

    // Rows are copied as stored, so premultiplied pixels come back exactly (a per-pixel
    // get/set would round them through unpremultiplied colours).
    const auto input = source.getFormat() == juce::Image::RGB ? source.convertedToFormat (juce::Image::ARGB) : source;
    const auto width = input.getWidth();
    const auto height = input.getHeight();
    juce::Image flipped (input.getFormat(), width, height, true);

    const juce::Image::BitmapData from (input, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData to (flipped, juce::Image::BitmapData::writeOnly);
    const auto rowBytes = (size_t) (width * from.pixelStride);

    for (int row = 0; row < height; ++row)
        std::memcpy (to.getLinePointer (row), from.getLinePointer (height - 1 - row), rowBytes);

    return flipped;
}

} // namespace Zel::lrva
