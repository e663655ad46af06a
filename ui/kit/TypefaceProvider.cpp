#include "ui/kit/TypefaceProvider.h"
#include "ui/kit/FontFileMetrics.h"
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
} // namespace

TypefaceProvider::TypefaceProvider()
{
    loadTypeface (robotoRegular, "RobotoRegular_ttf");
    loadTypeface (robotoMedium, "RobotoMedium_ttf");
    loadTypeface (robotoSemiBold, "RobotoSemiBold_ttf");
    loadTypeface (mPlus1pRegular, "MPLUS1pRegular_ttf");
}

TypefaceProvider::~TypefaceProvider()
{
    typefaces.clear();
    heightsPerPoint.clear();
    clearSingletonInstance();
}

juce::Typeface::Ptr TypefaceProvider::getTypeface (int kind) const
{
    if (const auto found = typefaces.find (kind); found != typefaces.end())
        return found->second;

    return getDefaultFontTypeface();
}

void TypefaceProvider::loadTypeface (int kind, const char* resourceName)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (resourceName, size);

    if (data == nullptr || size <= 0)
    {
        auto fallback = getDefaultFontTypeface();
        heightsPerPoint[kind] = getJuceHeightPerPoint (fallback);
        typefaces[kind] = std::move (fallback);
        return;
    }

    auto typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);

    // JUCE 7 always returns an object; one FreeType could not open has no family name.
    if (typeface != nullptr && typeface->getName().isEmpty())
        typeface = nullptr;

    const auto metrics = readFontFileMetrics (data, (size_t) size);
    heightsPerPoint[kind] = metrics ? metrics->getHeightPerPoint() : getJuceHeightPerPoint (typeface);
    typefaces[kind] = std::move (typeface);
}

float TypefaceProvider::getHeightPerPoint (int kind) const
{
    if (const auto found = heightsPerPoint.find (kind); found != heightsPerPoint.end())
        return found->second;

    return getJuceHeightPerPoint (getTypeface (kind));
}

int TypefaceProvider::findKind (const juce::Typeface* typeface) const
{
    if (typeface != nullptr)
        for (const auto& [kind, stored] : typefaces)
            if (stored.get() == typeface)
                return kind;

    return -1;
}

} // namespace Zel::lrva
