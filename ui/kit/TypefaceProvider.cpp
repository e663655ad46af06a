#include "ui/kit/TypefaceProvider.h"
#include "ui/kit/FontFileMetrics.h"
#include "ui/kit/Fonts.h"
#include "BinaryData.h"

namespace Zel::lrva
{

JUCE_IMPLEMENT_SINGLETON (TypefaceProvider)

namespace
{
juce::Typeface::Ptr getDefaultFontTypeface()
{
    return juce::Font().getTypefacePtr();
}

float getJuceHeightPerPoint (const juce::Typeface::Ptr& typeface)
{
    const auto factor = typeface != nullptr ? typeface->getHeightToPointsFactor() : 0.0f;
    return factor > 0.0f ? 1.0f / factor : 1.0f;
}

/** The embedded font of each kind. */
const char* resourceFor (int kind)
{
    switch (kind)
    {
        case robotoMedium:   return "RobotoMedium_ttf";
        case robotoRegular:  return "RobotoRegular_ttf";
        case robotoSemiBold: return "RobotoSemiBold_ttf";
        case mPlus1pRegular: return "MPLUS1pRegular_ttf";
        default:             return nullptr;
    }
}

int uses = 0; // message thread only

/**
    JUCE's Graphics keeps the last 128 texts it laid out for each of drawSingleLineText,
    drawMultiLineText, drawText and drawFittedText for the life of the process, each with its font,
    so the faces an editor drew with would outlive it. Laying out 128 other texts with each, in a
    face of empty digits, pushes them out.
*/
void pushFacesOutOfJucesTextLayouts()
{
    auto* digits = new juce::CustomTypeface();
    for (juce::juce_wchar c = '0'; c <= '9'; ++c)
        digits->addGlyph (c, juce::Path(), 0.5f);
    const juce::Typeface::Ptr face (digits);

    constexpr int layoutsKept = 128;
    juce::Image image (juce::Image::ARGB, 8, 8, true);
    juce::Graphics g (image);
    g.setFont (juce::Font (face));
    for (int i = 0; i < layoutsKept; ++i)
    {
        const auto text = juce::String (i);
        g.drawSingleLineText (text, 0, 4);
        g.drawMultiLineText (text, 0, 4, 8);
        g.drawText (text, juce::Rectangle<float> (0.0f, 0.0f, 8.0f, 8.0f), juce::Justification::left, false);
        g.drawFittedText (text, juce::Rectangle<int> (0, 0, 8, 8), juce::Justification::left, 1);
    }
}
} // namespace

TypefaceProvider::Use::Use()
{
    JUCE_ASSERT_MESSAGE_THREAD
    ++uses;
    TypefaceProvider::getInstance();
}

TypefaceProvider::Use::~Use()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (--uses > 0)
        return;

    // The cache holds the faces the default look handed out, the glyph cache their outlines, and
    // JUCE's kept text layouts their fonts.
    pushFacesOutOfJucesTextLayouts();
    juce::Typeface::clearTypefaceCache();
    TypefaceProvider::deleteInstance();
}

int TypefaceProvider::Use::getCount()
{
    return uses;
}

TypefaceProvider::TypefaceProvider() = default;

TypefaceProvider::~TypefaceProvider()
{
    fonts.clear();
    typefaces.clear();
    heightsPerPoint.clear();
    clearSingletonInstance();
}

bool TypefaceProvider::ensureEmbedded (int kind) const
{
    const auto* resource = resourceFor (kind);
    if (resource == nullptr)
        return false;

    if (typefaces.find (kind) == typefaces.end())
        const_cast<TypefaceProvider*> (this)->loadTypeface (kind, resource);
    return true;
}

juce::Typeface::Ptr TypefaceProvider::getTypeface (int kind) const
{
    {
        const juce::ScopedLock sl (lock);
        ensureEmbedded (kind);

        if (const auto found = typefaces.find (kind); found != typefaces.end())
            return found->second;
    }

    return getDefaultFontTypeface();
}

juce::Font TypefaceProvider::getFont (int kind, float pointHeight)
{
    const std::pair<int, juce::uint32> key (kind, juce::readUnaligned<juce::uint32> (&pointHeight));
    {
        const juce::ScopedLock sl (lock);
        if (const auto found = fonts.find (key); found != fonts.end())
            return found->second;
    }

    // Made outside the lock: a default font's typeface may be asked for on the way (see loadTypeface).
    const auto typeface = getTypeface (kind);
    auto font = withPointHeight (typeface != nullptr ? juce::Font (typeface) : juce::Font(), pointHeight);

    // Label heights vary; a few dozen sizes are all the editor shows at once.
    constexpr size_t mostKept = 64;
    const juce::ScopedLock sl (lock);
    if (fonts.size() >= mostKept)
        fonts.clear();
    // Kept only on the kind's own typeface, if it is still the one the font was made with.
    if (const auto found = typefaces.find (kind); typeface != nullptr && found != typefaces.end() && found->second == typeface)
        fonts.emplace (key, font);
    return font;
}

bool TypefaceProvider::hasTypeface (int kind) const
{
    const juce::ScopedLock sl (lock);
    return typefaces.find (kind) != typefaces.end();
}

void TypefaceProvider::loadTypeface (int kind, const char* resourceName)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (resourceName, size);

    if (data == nullptr || size <= 0)
    {
        // Asked for outside the lock: the default font's typeface may come through the look, and so here.
        auto fallback = getDefaultFontTypeface();
        const juce::ScopedLock sl (lock);
        heightsPerPoint[kind] = getJuceHeightPerPoint (fallback);
        typefaces[kind] = std::move (fallback);
        fonts.clear();
        return;
    }

    const juce::ScopedLock sl (lock);
    auto typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);

    // JUCE 7 always returns an object; one FreeType could not open has no family name.
    if (typeface != nullptr && typeface->getName().isEmpty())
        typeface = nullptr;

    const auto metrics = readFontFileMetrics (data, (size_t) size);
    heightsPerPoint[kind] = metrics ? metrics->getHeightPerPoint() : getJuceHeightPerPoint (typeface);
    typefaces[kind] = std::move (typeface);
    fonts.clear(); // made with the typeface replaced, or their heights with its metrics
}

float TypefaceProvider::getHeightPerPoint (int kind) const
{
    {
        const juce::ScopedLock sl (lock);
        ensureEmbedded (kind);

        if (const auto found = heightsPerPoint.find (kind); found != heightsPerPoint.end())
            return found->second;
    }

    return getJuceHeightPerPoint (getTypeface (kind));
}

int TypefaceProvider::findKind (const juce::Typeface* typeface) const
{
    // A kind not made yet has handed out no typeface to look for.
    const juce::ScopedLock sl (lock);
    if (typeface != nullptr)
        for (const auto& [kind, stored] : typefaces)
            if (stored.get() == typeface)
                return kind;

    return -1;
}

} // namespace Zel::lrva
