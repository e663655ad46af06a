// The typeface provider and the font helper: every kind is its embedded face, and a point size is
// the font's em, as later JUCE versions and design tools mean it (JUCE 7's own Font heights and
// its withPointHeight are not that).
#include <gtest/gtest.h>

#include "BinaryData.h"
#include "ui/kit/FontFileMetrics.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/TypefaceProvider.h"

#include <atomic>
#include <thread>
#include <vector>

namespace
{
using namespace Zel::lrva;

/** The ink height of a capital H in the font, in pixels. */
float capitalHeight (const juce::Font& font)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, "H", 0.0f, 0.0f);
    juce::Path outline;
    glyphs.createPath (outline);
    return outline.getBounds().getHeight();
}

struct KindCase
{
    FontKind kind;
    const char* resource;
    const char* family;
    const char* style;
    int unitsPerEm, ascender, descender, capHeight; // the font files' own tables
};

// M PLUS 1 (Debian's M+ fonts) stands in for M PLUS 1p under the resource's name.
const KindCase kinds[] = {
    { robotoMedium,   "RobotoMedium_ttf",   "Roboto",   "Medium",   2048, 1900, -500, 1456 },
    { robotoRegular,  "RobotoRegular_ttf",  "Roboto",   "Regular",  2048, 1900, -500, 1456 },
    { robotoSemiBold, "RobotoSemiBold_ttf", "Roboto",   "SemiBold", 2048, 1900, -500, 1456 },
    { mPlus1pRegular, "MPLUS1pRegular_ttf", "M PLUS 1", "Regular",  1000, 1160, -288, 730 },
};

TEST (TypefaceProvider, EveryKindIsItsEmbeddedFace)
{
    auto* provider = TypefaceProvider::getInstance();
    ASSERT_NE (provider, nullptr);
    EXPECT_EQ (provider, TypefaceProvider::getInstance());

    for (const auto& k : kinds)
    {
        SCOPED_TRACE (k.resource);
        const auto typeface = provider->getTypeface (k.kind);
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), k.family);
        EXPECT_EQ (typeface->getStyle(), k.style);
        EXPECT_EQ (typeface, provider->getTypeface (k.kind)) << "made once, handed out again";
        EXPECT_EQ (provider->findKind (typeface.get()), (int) k.kind);
    }

    // A kind without an entry gets the default font's typeface; asking does not add it.
    EXPECT_EQ (provider->getTypeface (7), juce::Font().getTypefacePtr());
    EXPECT_EQ (provider->getTypeface (-1), juce::Font().getTypefacePtr());
    EXPECT_EQ (provider->findKind (provider->getTypeface (7).get()), -1);
}

TEST (TypefaceProvider, AMissingResourceLeavesTheDefaultFace)
{
    auto* provider = TypefaceProvider::getInstance();
    provider->loadTypeface (9, "NoSuchFont_ttf");
    EXPECT_EQ (provider->getTypeface (9), juce::Font().getTypefacePtr());
    EXPECT_EQ (provider->getTypeface (robotoRegular)->getStyle(), "Regular") << "other kinds untouched";
}

TEST (TypefaceProvider, ConcurrentFirstCallsMakeOneInstance)
{
    for (int round = 0; round < 5; ++round)
    {
        TypefaceProvider::deleteInstance();
        std::atomic<bool> go { false };
        std::vector<TypefaceProvider*> seen (4, nullptr);
        std::vector<std::thread> threads;

        for (size_t i = 0; i < seen.size(); ++i)
            threads.emplace_back ([&, i]
            {
                while (! go.load())
                    std::this_thread::yield();
                seen[i] = TypefaceProvider::getInstance();
            });

        go = true;
        for (auto& t : threads)
            t.join();

        for (auto* p : seen)
            EXPECT_EQ (p, seen.front());
        EXPECT_EQ (seen.front(), TypefaceProvider::getInstance());
    }

    // A fresh provider after a deletion works like the first; typefaces handed out outlive it.
    const auto kept = TypefaceProvider::getInstance()->getTypeface (robotoMedium);
    TypefaceProvider::deleteInstance();
    EXPECT_EQ (kept->getStyle(), "Medium");
    EXPECT_EQ (TypefaceProvider::getInstance()->getTypeface (robotoMedium)->getStyle(), "Medium");
}

//==============================================================================
TEST (FontFileMetrics, ReadsTheTablesOfTheEmbeddedFonts)
{
    for (const auto& k : kinds)
    {
        SCOPED_TRACE (k.resource);
        int size = 0;
        const auto* data = BinaryData::getNamedResource (k.resource, size);
        const auto metrics = readFontFileMetrics (data, (size_t) size);
        ASSERT_TRUE (metrics.has_value());
        EXPECT_EQ (metrics->unitsPerEm, k.unitsPerEm);
        EXPECT_EQ (metrics->ascender, k.ascender);
        EXPECT_EQ (metrics->descender, k.descender);
        EXPECT_EQ (metrics->capHeight, k.capHeight);
    }
}

TEST (FontFileMetrics, RefusesBytesThatAreNoUsableFont)
{
    int size = 0;
    const auto* roboto = BinaryData::getNamedResource ("RobotoRegular_ttf", size);
    const auto* json = BinaryData::getNamedResource ("LongTexts_json", size);
    const char zeros[64] = {};

    struct Case { const char* what; const void* data; size_t size; };
    for (const auto& c : { Case { "null", nullptr, 100 },
                           Case { "empty", roboto, 0 },
                           Case { "header only", roboto, 12 },
                           Case { "directory cut short", roboto, 12 + 16 * 3 },
                           Case { "cut inside the hhea table", roboto, 400 },
                           Case { "zeros", zeros, sizeof (zeros) },
                           Case { "a JSON text", json, 200 } })
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (readFontFileMetrics (c.data, c.size).has_value());
    }
}

//==============================================================================
TEST (Fonts, APointSizeIsTheEm)
{
    for (const auto& k : kinds)
    {
        for (const auto points : { 12.0f, 14.0f, 100.0f })
        {
            SCOPED_TRACE (juce::String (k.resource) + " at " + juce::String (points));
            const auto font = makeFont (k.kind, points);
            const auto heightPerPoint = (float) (k.ascender - k.descender) / (float) k.unitsPerEm;

            EXPECT_EQ (font.getTypefacePtr(), TypefaceProvider::getInstance()->getTypeface (k.kind));
            EXPECT_NEAR (font.getHeight(), points * heightPerPoint, 1.0e-4f);
            EXPECT_NEAR (getPointHeight (font), points, 1.0e-4f);

            // The ink says the same: a capital H is capHeight / unitsPerEm ems tall.
            EXPECT_NEAR (capitalHeight (font), points * (float) k.capHeight / (float) k.unitsPerEm, 0.02f * points);
        }
    }

    // JUCE 7's own withPointHeight sizes by the ascent: a Roboto H would come out 8 % taller.
    const auto juce7 = juce::Font (TypefaceProvider::getInstance()->getTypeface (robotoMedium)).withPointHeight (100.0f);
    EXPECT_NEAR (capitalHeight (juce7), 100.0f * 1456.0f / 1900.0f, 0.5f);
    EXPECT_GT (capitalHeight (juce7) - capitalHeight (makeFont (robotoMedium, 100.0f)), 5.0f);
}

TEST (Fonts, PointHeightsAreLimitedAndKeepTheFace)
{
    struct Case { float asked, expected; };
    for (const auto& c : { Case { 0.0f, 0.1f }, Case { -3.0f, 0.1f }, Case { 0.05f, 0.1f }, Case { 0.1f, 0.1f }, Case { 20.0f, 20.0f } })
    {
        SCOPED_TRACE (c.asked);
        EXPECT_NEAR (getPointHeight (makeFont (robotoMedium, c.asked)), c.expected, 1.0e-5f);
    }

    auto underlined = makeFont (robotoSemiBold, 10.0f);
    underlined.setUnderline (true);
    const auto resized = withPointHeight (underlined, 30.0f);
    EXPECT_EQ (resized.getTypefacePtr(), underlined.getTypefacePtr());
    EXPECT_TRUE (resized.isUnderlined());
    EXPECT_NEAR (getPointHeight (resized), 30.0f, 1.0e-4f);
}

// Fonts are kept between calls: one made with a typeface that was replaced since, or by a
// provider that has gone, is never handed out again, and none holds a face past its provider.
TEST (Fonts, KeptFontsGoWithTheirTypeface)
{
    auto* provider = TypefaceProvider::getInstance();
    const auto underlinedBefore = makeTextFont();
    EXPECT_EQ (makeFont (robotoRegular, 14.0f).getTypefacePtr()->getStyle(), "Regular");
    EXPECT_FALSE (makeFont (robotoRegular, 12.0f).isUnderlined()) << "the link font's underline is its own";
    EXPECT_TRUE (underlinedBefore.isUnderlined());

    struct Case { const char* resource; const char* style; };
    for (const auto& c : { Case { "RobotoSemiBold_ttf", "SemiBold" }, Case { "RobotoRegular_ttf", "Regular" } })
    {
        SCOPED_TRACE (c.resource);
        provider->loadTypeface (robotoRegular, c.resource);
        const auto font = makeFont (robotoRegular, 14.0f);
        EXPECT_EQ (font.getTypefacePtr(), provider->getTypeface (robotoRegular));
        EXPECT_EQ (font.getTypefacePtr()->getStyle(), c.style);
        EXPECT_NEAR (getPointHeight (font), 14.0f, 1.0e-4f);
    }

    // The last editor closed, another opened: the new provider's own faces; the old ones are held
    // by nothing that was kept.
    TypefaceProvider::deleteInstance();
    auto oldFace = makeFont (robotoSemiBold, 17.0f).getTypefacePtr();
    TypefaceProvider::deleteInstance();
    EXPECT_EQ (oldFace->getReferenceCount(), 1);
    const auto again = makeFont (robotoSemiBold, 17.0f);
    EXPECT_NE (again.getTypefacePtr(), oldFace);
    EXPECT_EQ (again.getTypefacePtr(), TypefaceProvider::getInstance()->getTypeface (robotoSemiBold));
    EXPECT_NEAR (getPointHeight (again), 17.0f, 1.0e-4f);
}

TEST (Fonts, TheLinkFontIsRobotoRegularUnderlinedAt12Points)
{
    const auto font = makeTextFont();
    EXPECT_EQ (font.getTypefacePtr(), TypefaceProvider::getInstance()->getTypeface (robotoRegular));
    EXPECT_EQ (font.getTypefaceName(), "Roboto");
    EXPECT_EQ (font.getTypefaceStyle(), "Regular");
    EXPECT_TRUE (font.isUnderlined());
    EXPECT_NEAR (getPointHeight (font), 12.0f, 1.0e-4f);
    EXPECT_NEAR (font.getHeight(), 12.0f * 2400.0f / 2048.0f, 1.0e-4f);
}

} // namespace
