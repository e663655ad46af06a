#pragma once
// Fonts by kind and point size. JUCE 7 has no FontOptions and no typeface metrics kinds, and its
// Font height is not a point size: a JUCE 7 height spans the font's ascender to its descender,
// while a point size (the em, as later JUCE versions, CSS and design tools mean it) is
// unitsPerEm font units. Every font of the kit comes from here; no widget builds one by hand.
#include "ui/kit/TypefaceProvider.h"
#include <juce_graphics/juce_graphics.h>

namespace Zel::lrva
{

/** Smallest and largest point height, as later JUCE versions limit it. */
constexpr float minimumPointHeight = 0.1f;
constexpr float maximumPointHeight = 10000.0f;

/** A font on the kind's embedded typeface at pointHeight points (limited to 0.1..10000). A kind
    whose typeface could not be made falls back to the default font. */
juce::Font makeFont (FontKind kind, float pointHeight);

/** The same font at another point height (limited to 0.1..10000), keeping its typeface and
    underline; the conversion uses the embedded font's own metrics when the typeface is one of the
    provider's, else JUCE's factor. Use this, not juce::Font::withPointHeight, which in JUCE 7
    sizes by the ascent. */
juce::Font withPointHeight (const juce::Font& font, float pointHeight);

/** The point height of a font made by the two functions above. */
float getPointHeight (const juce::Font& font);

/** The font of the editor's link buttons: Roboto Regular, underlined, 12 points. */
juce::Font makeTextFont();

} // namespace Zel::lrva
