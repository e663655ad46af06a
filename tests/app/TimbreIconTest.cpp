// The singer icons the timbre-model writer puts in a model's metadata decode
// as images through JUCE, as the plug-in decodes them.
#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include "tools/modelwriter/TimbreModelWriter.h"

TEST (TimbreModelIcon, WrittenIconsDecodeAsPngImages)
{
    const auto metadata = Tvk::Writer::defaultMetadata (3);
    const auto& icons = metadata.at ("decoder_group_icon").get<picojson::array>();
    ASSERT_EQ (icons.size(), 3u);
    juce::Colour previous;
    for (std::size_t s = 0; s < icons.size(); ++s)
    {
        SCOPED_TRACE (s);
        juce::MemoryOutputStream bytes;
        ASSERT_TRUE (juce::Base64::convertFromBase64 (bytes, icons[s].get<std::string>()));
        const auto image = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getDataSize());
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 4);
        EXPECT_EQ (image.getHeight(), 4);
        const auto colour = image.getPixelAt (3, 3);
        EXPECT_EQ (colour.getAlpha(), 0xff);
        EXPECT_EQ (image.getPixelAt (0, 0), colour);
        EXPECT_NE (colour, previous); // one colour per singer
        previous = colour;
    }

    // A wider icon crosses several stored deflate blocks.
    const auto wide = Tvk::Writer::solidPng (200, 100, 0x112233ffu);
    const auto image = juce::ImageFileFormat::loadFrom (wide.data(), wide.size());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getPixelAt (199, 99).getRed(), 0x11);
    EXPECT_EQ (image.getPixelAt (199, 99).getGreen(), 0x22);
    EXPECT_EQ (image.getPixelAt (199, 99).getBlue(), 0x33);
}
