/*
 * Checks flipImageVertically on small images: the result must keep the size, mirror the rows and
 * keep the format, except that RGB comes back as ARGB, and a null image must give a null image.
 */
#include "ui/kit/ImageFlip.h"
#include <gtest/gtest.h>

TEST (ImageFlip, RowsSwapTopToBottomAndFormatsFollowTheSource)
{
    struct Case { juce::Image::PixelFormat in, out; };
    for (const auto& c : { Case { juce::Image::ARGB, juce::Image::ARGB },
                           Case { juce::Image::RGB, juce::Image::ARGB },
                           Case { juce::Image::SingleChannel, juce::Image::SingleChannel } })
    {
        SCOPED_TRACE ((int) c.in);
        juce::Image source (c.in, 3, 4, true);
        // Red differs at every pixel, from 5 to 145, and alpha steps 50, 90, 130, 170 by row,
        // because a single-channel image stores no red to tell its rows apart.
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 3; ++column)
                source.setPixelAt (column, row, juce::Colour::fromRGBA ((juce::uint8) (40 * row + 10 * column + 5), 0, 0, (juce::uint8) (50 + 40 * row)));

        const auto flipped = Zel::lrva::flipImageVertically (source);
        ASSERT_EQ (flipped.getFormat(), c.out);
        ASSERT_EQ (flipped.getWidth(), 3);
        ASSERT_EQ (flipped.getHeight(), 4);
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 3; ++column)
                EXPECT_EQ (flipped.getPixelAt (column, row).getARGB(), source.getPixelAt (column, 3 - row).getARGB());
    }

    EXPECT_FALSE (Zel::lrva::flipImageVertically ({}).isValid());
}
