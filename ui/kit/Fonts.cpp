/*
 * Makes fonts by point size, converting points to JUCE heights and back with one factor per
 * typeface, taken from the TypefaceProvider when it knows the typeface and from JUCE otherwise.
 */
#include "ui/kit/Fonts.h"

namespace Zel::lrva
{

namespace
{
float heightPerPointFor (const juce::Font& font)
{
    auto* provider = TypefaceProvider::getInstance();
    const auto typeface = font.getTypefacePtr();

    if (provider != nullptr)
        if (const auto kind = provider->findKind (typeface.get()); kind >= 0)
            return provider->getHeightPerPoint (kind);

    const auto factor = typeface != nullptr ? typeface->getHeightToPointsFactor() : 0.0f;
    // JUCE's factor is points per unit of height, so it is inverted: 0.8 gives 1.25. With no
    // usable factor, points and height count as equal.
    return factor > 0.0f ? 1.0f / factor : 1.0f;
}
} // namespace

juce::Font withPointHeight (const juce::Font& font, float pointHeight)
{
    const auto points = juce::jlimit (minimumPointHeight, maximumPointHeight, pointHeight);
    return font.withHeight (points * heightPerPointFor (font));
}

float getPointHeight (const juce::Font& font)
{
    return font.getHeight() / heightPerPointFor (font);
}

juce::Font makeFont (FontKind kind, float pointHeight)
{
    if (auto* provider = TypefaceProvider::getInstance())
        return provider->getFont (kind, pointHeight);

    return withPointHeight (juce::Font(), pointHeight);
}

juce::Font makeTextFont()
{
    auto font = makeFont (robotoRegular, 12.0f);
    font.setUnderline (true);
    return font;
}

} // namespace Zel::lrva
