// The embedded resource table: its names, order and lookups, and that every resource is what
// the editor expects of it (images at their sizes, fonts of the right family, the documents'
// texts, the licence page's sections).
#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include "BinaryData.h"
#include "settings/LegalDocument.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Checks the compiled-in resource table against hand-written expectations, first as a table and
// then by the content of its resources. The list of names and files below is the shared reference:
// the table test walks it index by index, and the image test counts its PNG files to see that its
// own size table has kept up. The later tests fetch bytes by name, or through the generated
// symbols, and decode them as images, typefaces, JSON or HTML. No test changes anything that
// another one reads, so they can run in any order, but adding a resource means extending the list
// here at the same position.
struct Resource
{
    const char* name;
    const char* file;
};

// Resource names and source files, in the table's order.
const std::vector<Resource> resources {
    { "MPLUS1pRegular_ttf", "MPLUS1p-Regular.ttf" },
    { "RobotoMedium_ttf", "Roboto-Medium.ttf" },
    { "RobotoRegular_ttf", "Roboto-Regular.ttf" },
    { "RobotoSemiBold_ttf", "Roboto-SemiBold.ttf" },
    { "image_icon_arrow_button_down_disabled_png", "image_icon_arrow_button_down_disabled.png" },
    { "image_icon_arrow_button_down_hover_png", "image_icon_arrow_button_down_hover.png" },
    { "image_icon_arrow_button_down_normal_png", "image_icon_arrow_button_down_normal.png" },
    { "image_icon_arrow_button_up_disabled_png", "image_icon_arrow_button_up_disabled.png" },
    { "image_icon_arrow_button_up_hover_png", "image_icon_arrow_button_up_hover.png" },
    { "image_icon_arrow_button_up_normal_png", "image_icon_arrow_button_up_normal.png" },
    { "image_icon_check_png", "image_icon_check.png" },
    { "image_icon_check_circle_png", "image_icon_check_circle.png" },
    { "image_icon_close_button_hover_png", "image_icon_close_button_hover.png" },
    { "image_icon_close_button_normal_png", "image_icon_close_button_normal.png" },
    { "image_icon_copy_button_hover_png", "image_icon_copy_button_hover.png" },
    { "image_icon_copy_button_normal_png", "image_icon_copy_button_normal.png" },
    { "image_icon_info_button_hover_png", "image_icon_info_button_hover.png" },
    { "image_icon_info_button_normal_png", "image_icon_info_button_normal.png" },
    { "image_icon_open_in_new_png", "image_icon_open_in_new.png" },
    { "image_icon_settings_button_hover_png", "image_icon_settings_button_hover.png" },
    { "image_icon_settings_button_normal_png", "image_icon_settings_button_normal.png" },
    { "image_knob_large_arrow_hover_png", "image_knob_large_arrow_hover.png" },
    { "image_knob_large_arrow_normal_png", "image_knob_large_arrow_normal.png" },
    { "image_knob_large_base_hover_png", "image_knob_large_base_hover.png" },
    { "image_knob_large_base_normal_png", "image_knob_large_base_normal.png" },
    { "image_knob_medium_arrow_hover_png", "image_knob_medium_arrow_hover.png" },
    { "image_knob_medium_arrow_normal_png", "image_knob_medium_arrow_normal.png" },
    { "image_knob_medium_base_hover_png", "image_knob_medium_base_hover.png" },
    { "image_knob_medium_base_normal_png", "image_knob_medium_base_normal.png" },
    { "image_knob_small_arrow_hover_png", "image_knob_small_arrow_hover.png" },
    { "image_knob_small_arrow_normal_png", "image_knob_small_arrow_normal.png" },
    { "image_knob_small_base_hover_png", "image_knob_small_base_hover.png" },
    { "image_knob_small_base_normal_png", "image_knob_small_base_normal.png" },
    { "image_listbox_button_down_hover_png", "image_listbox_button_down_hover.png" },
    { "image_listbox_button_down_normal_png", "image_listbox_button_down_normal.png" },
    { "image_logo_company_png", "image_logo_company.png" },
    { "image_logo_product_png", "image_logo_product.png" },
    { "image_switch_ellipse_hover_png", "image_switch_ellipse_hover.png" },
    { "image_switch_ellipse_normal_png", "image_switch_ellipse_normal.png" },
    { "image_switch_off_hover_png", "image_switch_off_hover.png" },
    { "image_switch_off_normal_png", "image_switch_off_normal.png" },
    { "image_switch_on_hover_png", "image_switch_on_hover.png" },
    { "image_switch_on_normal_png", "image_switch_on_normal.png" },
    { "APDC_json", "APDC.json" },
    { "EULA_json", "EULA.json" },
    { "PrivacyPolicy_json", "PrivacyPolicy.json" },
    { "ThirdParty_html", "ThirdParty.html" },
    { "UsageDataSharing_json", "UsageDataSharing.json" },
    { "LongTexts_json", "LongTexts.json" },
};

// A name the table does not know comes back as an empty string instead of a failure here, so the
// caller's own check has to catch it: the JSON tests assert that the parse gives an object, and
// the licence page test looks for its opening words. The explicit size means the bytes are decoded
// as UTF-8 up to their stated length, without relying on a terminating zero.
juce::String resourceText (const char* name)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (name, size);
    return data == nullptr ? juce::String() : juce::String::fromUTF8 (data, size);
}

// The outline is filled only when the text maps to exactly one glyph. No glyph, or several, leaves
// the path empty, which the font test reads as a failure, so pass a single character.
juce::Path outlineOf (juce::Typeface& typeface, const juce::String& character)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface.getGlyphPositions (character, glyphs, offsets);
    juce::Path outline;
    if (glyphs.size() == 1)
        typeface.getOutlineForGlyph (glyphs[0], outline);
    return outline;
}

// Works out the 31-based hash the twin names below rely on: each step multiplies by 31 and adds
// the next byte, wrapping modulo 2^32. For "ab" that is 31 * 97 + 98 = 3105, and "bC" gives 31 *
// 98 + 67 = 3105 as well.
std::uint32_t nameHash (const std::string& name)
{
    std::uint32_t h = 0;
    // The casts make each byte signed before it is widened, whatever the platform's plain char is:
    // a byte of 0xff adds -1, not 255. The sum itself stays unsigned so that overflow wraps
    // instead of being undefined.
    for (const char c : name)
        h = 31u * h + (std::uint32_t) (std::int32_t) (signed char) c;
    return h;
}
} // namespace

TEST (EmbeddedResources, TableListsEveryResourceInOrderWithItsSourceFile)
{
    const auto count = (std::size_t) BinaryData::namedResourceListSize;
    // This has to stop the test when it fails, because the loop uses one index for the generated
    // arrays and for the list above; with different lengths it would read past the end of the
    // shorter one.
    ASSERT_EQ (count, resources.size());

    for (std::size_t i = 0; i < count; ++i)
    {
        SCOPED_TRACE (resources[i].name);
        // Comparing by position is what pins the order: two swapped entries fail here even though
        // looking each of them up by name would still work.
        EXPECT_STREQ (BinaryData::namedResourceList[i], resources[i].name);
        EXPECT_STREQ (BinaryData::originalFilenames[i], resources[i].file);
        EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (resources[i].name), resources[i].file);

        // Every array carries one zero byte past its size, so text resources are C strings.
        int size = -1;
        // The size starts at -1, so a lookup that returned data without setting it would fail the
        // check for a positive size. Both asserts must pass before the byte after the data is
        // read.
        const auto* data = BinaryData::getNamedResource (resources[i].name, size);
        ASSERT_NE (data, nullptr);
        ASSERT_GT (size, 0);
        EXPECT_EQ (data[size], 0);
    }

    int size = 0;
    // Two char pointers given to EXPECT_EQ are compared as addresses, not as text, so this asks
    // that the lookup hands out the very array behind the generated symbol.
    EXPECT_EQ (BinaryData::getNamedResource ("RobotoMedium_ttf", size), BinaryData::RobotoMedium_ttf);
    EXPECT_EQ (size, BinaryData::RobotoMedium_ttfSize);
    // strlen stops at the first zero byte, so it equals the stated size only when the text holds
    // no zero inside and has one directly after its end.
    EXPECT_EQ (std::strlen (BinaryData::LongTexts_json), (std::size_t) BinaryData::LongTexts_jsonSize);
}

TEST (EmbeddedResources, LookupsOfNamesThatAreNoResourceNames)
{
    // The near misses each differ in one way: a source file's name in place of the resource name,
    // lower case, one letter short, a trailing space. The cast on nullptr gives the list's
    // elements one common type, without which it would not compile.
    for (const char* name : { (const char*) nullptr, "", "Roboto-Medium.ttf", "robotomedium_ttf", "RobotoMedium_tt",
                              "RobotoMedium_ttf ", "image_icon_check.png", "NoSuchResource" })
    {
        SCOPED_TRACE (name == nullptr ? "null" : name);
        // Starts at a value no miss may leave behind: the lookup has to write 0 itself, so that a
        // caller who looks only at the size also sees that nothing was found.
        int size = 123;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);
        EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (name), nullptr);
    }
}

// Pins down that the data lookup goes by the hash alone and does not compare the name afterwards.
// RobotoMedium_ttf becomes RobotoMedium_tuG: the last two bytes contribute 31 * 116 + 102 = 3698
// before and 31 * 117 + 71 = 3698 after. A lookup that also compared names would fail this test.
TEST (EmbeddedResources, ANameWithTheHashOfAResourceNameFindsThatResource)
{
    // Raising the last but one byte by 1 and lowering the last by 31 keeps the 31-based hash.
    for (const auto* real : { "RobotoMedium_ttf", "LongTexts_json", "image_icon_check_png" })
    {
        SCOPED_TRACE (real);
        std::string twin (real);
        twin[twin.size() - 2] = (char) (twin[twin.size() - 2] + 1);
        twin[twin.size() - 1] = (char) (twin[twin.size() - 1] - 31);
        // Both conditions are needed for the lookups below to mean anything: the twin must be
        // different text, and it must collide under the hash as computed here.
        ASSERT_NE (twin, real);
        ASSERT_EQ (nameHash (twin), nameHash (real));

        int realSize = 0, twinSize = 0;
        const auto* data = BinaryData::getNamedResource (real, realSize);
        EXPECT_EQ (BinaryData::getNamedResource (twin.c_str(), twinSize), data);
        EXPECT_EQ (twinSize, realSize);
        // The file-name lookup compares names exactly.
        EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (twin.c_str()), nullptr);
    }
}

TEST (EmbeddedResources, EveryImageIsAn8BitRgbaPngOfItsSize)
{
    struct Image
    {
        const char* name;
        int width, height;
        int peakAlpha; // the most opaque pixel: shows the variant's opacity came through
    };
    // One row for each PNG in the resource list, in pixels. The peak alpha is on a scale of 0 to
    // 255, so 204 stands for 80 percent opacity and 128 for about half.
    const Image images[] {
        { "image_icon_arrow_button_down_disabled_png", 28, 28, 56 },
        { "image_icon_arrow_button_down_hover_png", 28, 28, 255 },
        { "image_icon_arrow_button_down_normal_png", 28, 28, 204 },
        { "image_icon_arrow_button_up_disabled_png", 28, 28, 56 },
        { "image_icon_arrow_button_up_hover_png", 28, 28, 255 },
        { "image_icon_arrow_button_up_normal_png", 28, 28, 204 },
        { "image_icon_check_png", 20, 14, 255 },
        { "image_icon_check_circle_png", 28, 28, 255 },
        { "image_icon_close_button_hover_png", 52, 52, 255 },
        { "image_icon_close_button_normal_png", 52, 52, 255 },
        { "image_icon_copy_button_hover_png", 52, 52, 255 },
        { "image_icon_copy_button_normal_png", 52, 52, 255 },
        { "image_icon_info_button_hover_png", 52, 52, 255 },
        { "image_icon_info_button_normal_png", 52, 52, 255 },
        { "image_icon_open_in_new_png", 24, 24, 255 },
        { "image_icon_settings_button_hover_png", 52, 52, 255 },
        { "image_icon_settings_button_normal_png", 52, 52, 255 },
        { "image_knob_large_arrow_hover_png", 232, 232, 255 },
        { "image_knob_large_arrow_normal_png", 232, 232, 255 },
        { "image_knob_large_base_hover_png", 232, 232, 255 },
        { "image_knob_large_base_normal_png", 232, 232, 255 },
        { "image_knob_medium_arrow_hover_png", 80, 80, 255 },
        { "image_knob_medium_arrow_normal_png", 80, 80, 255 },
        { "image_knob_medium_base_hover_png", 80, 80, 255 },
        { "image_knob_medium_base_normal_png", 80, 80, 255 },
        { "image_knob_small_arrow_hover_png", 64, 64, 255 },
        { "image_knob_small_arrow_normal_png", 64, 64, 255 },
        { "image_knob_small_base_hover_png", 64, 64, 255 },
        { "image_knob_small_base_normal_png", 64, 64, 255 },
        { "image_listbox_button_down_hover_png", 28, 28, 255 },
        { "image_listbox_button_down_normal_png", 28, 28, 128 },
        { "image_logo_company_png", 262, 104, 255 },
        { "image_logo_product_png", 328, 76, 255 },
        { "image_switch_ellipse_hover_png", 40, 40, 255 },
        { "image_switch_ellipse_normal_png", 40, 40, 255 },
        { "image_switch_off_hover_png", 60, 40, 255 },
        { "image_switch_off_normal_png", 60, 40, 255 },
        { "image_switch_on_hover_png", 60, 40, 255 },
        { "image_switch_on_normal_png", 60, 40, 255 },
    };
    // Counts the PNG files in the shared list so that a new image without a row in this table
    // fails the test instead of going unchecked. Only the number is compared; a misspelt name in a
    // row shows up below as a null lookup.
    int pngs = 0;
    for (const auto& r : resources)
        pngs += juce::String (r.file).endsWith (".png") ? 1 : 0;
    ASSERT_EQ (std::size (images), (std::size_t) pngs);

    for (const auto& expected : images)
    {
        SCOPED_TRACE (expected.name);
        int size = 0;
        const auto* bytes = reinterpret_cast<const unsigned char*> (BinaryData::getNamedResource (expected.name, size));
        ASSERT_NE (bytes, nullptr);

        // The header itself: the PNG signature and an IHDR of 8 bits per channel, colour type 6 (RGBA).
        ASSERT_GT (size, 33);
        // The escape \x89 ends at the P because P is no hexadecimal digit. The size check before
        // this covers the 8 signature bytes and the whole IHDR chunk of 4 + 4 + 13 + 4 = 25 bytes,
        // 33 together, so the fixed offsets below stay inside the data.
        EXPECT_EQ (std::memcmp (bytes, "\x89PNG\r\n\x1a\n", 8), 0);
        // The chunk's type follows the 8 signature bytes and a 4-byte length, hence offset 12. Its
        // data starts at 16 with 4 bytes of width and 4 of height, which puts the bit depth at 24
        // and the colour type at 25.
        EXPECT_EQ (std::memcmp (bytes + 12, "IHDR", 4), 0);
        EXPECT_EQ (bytes[24], 8);
        EXPECT_EQ (bytes[25], 6);

        // Decoding comes after the header checks because a decoded image no longer tells how the
        // file stored its pixels: the header shows the stored format, the decoded image its size
        // and alpha.
        const auto image = juce::ImageFileFormat::loadFrom (bytes, (size_t) size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), expected.width);
        EXPECT_EQ (image.getHeight(), expected.height);
        EXPECT_EQ (image.getFormat(), juce::Image::ARGB);

        // Artwork on a transparent ground: clear corners, and somewhere the variant's full opacity.
        int peak = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                peak = std::max (peak, (int) image.getPixelAt (x, y).getAlpha());
        // The margin of 3 allows for rounding: a variant expected at 204 passes from 201 to 207,
        // which still keeps it well apart from a fully opaque one at 255.
        EXPECT_NEAR (peak, expected.peakAlpha, 3);
        // The last pixel is at size minus 1, so an image of 60 by 40 is read at (59, 39). The
        // first entry spells out its type so that the bare braces after it can be taken as points
        // too.
        for (const auto corner : { juce::Point<int> { 0, 0 }, { expected.width - 1, 0 }, { 0, expected.height - 1 },
                                   { expected.width - 1, expected.height - 1 } })
            EXPECT_EQ (image.getPixelAt (corner.x, corner.y).getAlpha(), 0) << corner.toString();
    }
}

TEST (EmbeddedResources, KnobFacesAndMarksAreDrawnWhereTheEditorExpectsThem)
{
    // Does no checking of its own. The names passed to it below all have a row in the image test's
    // table, which is where their presence and validity are asserted.
    const auto load = [] (const char* name)
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource (name, size);
        return juce::ImageFileFormat::loadFrom (data, (size_t) size);
    };

    // A face is an opaque disc about the image's centre that reaches past the pointer's outer end.
    struct Face
    {
        const char* name;
        float pointerOuterEnd; // in image pixels: twice the drawn radius of the pointer's outer cap
    };
    for (const auto& face : { Face { "image_knob_small_base_normal_png", 2 * 13.75f },
                              Face { "image_knob_small_base_hover_png", 2 * 14.35f },
                              Face { "image_knob_medium_base_normal_png", 2 * 17.4f },
                              Face { "image_knob_medium_base_hover_png", 2 * 17.8f },
                              Face { "image_knob_large_base_normal_png", 2 * 53.95f },
                              Face { "image_knob_large_base_hover_png", 2 * 54.5f } })
    {
        SCOPED_TRACE (face.name);
        const auto image = load (face.name);
        // One number serves as both centre coordinates because the knob bases are square.
        const auto c = image.getWidth() / 2;
        for (const auto& direction : { juce::Point<float> { 0, -1 }, { 1, 0 }, { 0, 1 }, { -1, 0 } })
        {
            // Samples one pixel short of the pointer's end, up, right, down and left of the
            // centre. For the small normal knob the centre is 32 and the distance 2 * 13.75 - 1 =
            // 26.5, so going up lands on y = 5.5, read as pixel row 5. The alpha there must be
            // exactly 255, so the disc's smoothed edge has to lie further out.
            const auto at = juce::Point<float> ((float) c, (float) c) + direction * (face.pointerOuterEnd - 1.0f);
            EXPECT_EQ (image.getPixelAt ((int) at.x, (int) at.y).getAlpha(), 255) << at.toString();
        }
        // Light enough for the dark pointer to show on it.
        EXPECT_GT (image.getPixelAt (c, c).getPerceivedBrightness(), 0.75f);
    }

    // The done badge is a disc with the tick cut out of it.
    const auto badge = load ("image_icon_check_circle_png");
    EXPECT_EQ (badge.getPixelAt (14, 4).getAlpha(), 255);
    // This pixel falls inside the cut-out tick. A limit of 40 rather than 0 leaves room for
    // smoothing along the tick's edges.
    EXPECT_LT (badge.getPixelAt (12, 18).getAlpha(), 40);

    // Up arrows are the down arrows turned over (give or take the edge's smoothing).
    const auto down = load ("image_icon_arrow_button_down_normal_png");
    const auto up = load ("image_icon_arrow_button_up_normal_png");
    // The 28 is the arrows' width and height from the image test. Mapping (x, y) to (27 - x, 27 -
    // y) is a half turn, so (3, 5) in the down arrow is held against (24, 22) in the up arrow. The
    // assert ends the test at the first pixel that differs, instead of reporting hundreds.
    for (int y = 0; y < 28; ++y)
        for (int x = 0; x < 28; ++x)
            ASSERT_NEAR (up.getPixelAt (27 - x, 27 - y).getAlpha(), down.getPixelAt (x, y).getAlpha(), 8) << x << ", " << y;
}

TEST (EmbeddedResources, FontsLoadAsTheirFamilyAndStyle)
{
    struct Font
    {
        const char* name;
        const char* family;
        const char* style;
    };
    // M PLUS 1 (Debian's M+ fonts) stands in for M PLUS 1p under the resource's name.
    for (const auto& font : { Font { "RobotoMedium_ttf", "Roboto", "Medium" },
                              Font { "RobotoRegular_ttf", "Roboto", "Regular" },
                              Font { "RobotoSemiBold_ttf", "Roboto", "SemiBold" },
                              Font { "MPLUS1pRegular_ttf", "M PLUS 1", "Regular" } })
    {
        SCOPED_TRACE (font.name);
        int size = 0;
        const auto* data = BinaryData::getNamedResource (font.name, size);
        ASSERT_NE (data, nullptr);
        // The typeface is built from the bytes in memory, so the family and style compared below
        // are what the font data says about itself, whatever the resource is called.
        const auto typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), font.family);
        EXPECT_EQ (typeface->getStyle(), font.style);

        // It has outlines for Latin text (and the M+ face for Japanese too).
        EXPECT_FALSE (outlineOf (*typeface, "L").isEmpty());
        // The Japanese check is tied to the family name, so a font for Japanese text under another
        // family would need this condition widened.
        if (juce::String (font.family).startsWith ("M PLUS"))
        {
            // The wrapper marks the three bytes as UTF-8, so they become one character. Handed
            // over as a plain char pointer they would not be decoded that way, and outlineOf needs
            // text that gives a single glyph.
            EXPECT_FALSE (outlineOf (*typeface, juce::CharPointer_UTF8 ("\xe6\xad\x8c")).isEmpty()); // 歌
        }
    }
}

TEST (EmbeddedResources, LegalDocumentsCarryTheirTexts)
{
    using Zel::lrva::LegalDocument;
    struct Document
    {
        const char* name;
        const char* title;
        const char* explanationStart;
        const char* agree;
        // Whether the document offers a text for refusing; the loop compares it with the disagree
        // text being present, not with its wording.
        bool declines;
        const char* linkText;
        const char* permissionTitle;
    };
    for (const auto& d : {
             Document { "EULA_json", "Terms of Use Agreement",
                        "To use this plugin, you are required to accept the terms outlined in our End User \nLicense",
                        "I have read and agree to the", false, "End User License Agreement (EULA).", "" },
             Document { "PrivacyPolicy_json", "Privacy Policy Agreement",
                        "We collect and handle your personal data in accordance with our Privacy Policy. Your \ninformation",
                        "I have read and agree to the", false, "Privacy Policy.", "" },
             Document { "UsageDataSharing_json", "Usage Data Sharing",
                        "If you allow, we will collect anonymous usage data to help improve the performance \nand quality",
                        "I have read and agree to the Data Use Policy.", false, "", "Data Use Policy" },
             Document { "APDC_json", "Agreement to Personal Data Collection", "", "", true, "Privacy Policy", "" } })
    {
        SCOPED_TRACE (d.name);
        const auto text = resourceText (d.name);
        // Parsing with JUCE first separates a malformed resource from a fault in how LegalDocument
        // reads a well-formed one.
        ASSERT_TRUE (juce::JSON::parse (text).isObject());
        // The byte count leaves out the terminating zero. The pointer belongs to the local string,
        // which is still alive during the call.
        const auto document = LegalDocument::fromUtf8 (text.toRawUTF8(), text.getNumBytesAsUTF8());

        EXPECT_EQ (document.title, d.title);
        EXPECT_TRUE (document.terms.isEmpty());
        EXPECT_TRUE (document.explanation.startsWith (d.explanationStart)) << document.explanation;
        // A row without an agree text skips the exact comparison and is held only to the check
        // below that the document has one at all.
        if (*d.agree != 0)
        {
            EXPECT_EQ (document.agree, d.agree);
        }
        EXPECT_FALSE (document.agree.isEmpty());
        EXPECT_EQ (document.disagree.isNotEmpty(), d.declines);
        EXPECT_EQ (document.hyperlinkText, d.linkText);
        EXPECT_TRUE (document.hyperlinkUrl.isEmpty()) << "addresses are settings, not part of the documents";
        EXPECT_EQ (document.permissionTitle, d.permissionTitle);
        // juce::Time counts months from 0, so 8 means September, and the final true makes it local
        // time. One value serves for all the documents, so a new effective date in only one of
        // them needs a field in the table.
        EXPECT_EQ (document.effectiveDate, juce::Time (2025, 8, 30, 0, 0, 0, 0, true));
    }

    const auto usage = LegalDocument::fromUtf8 (BinaryData::UsageDataSharing_json, (size_t) BinaryData::UsageDataSharing_jsonSize);
    EXPECT_TRUE (usage.permissionExplanation.startsWith ("The Software may collect and store non-personally identifiable"));
    EXPECT_TRUE (usage.permissionExplanation.endsWith ("please turn off the data collection permission in the settings."));
    // Keeping only the line feeds and taking the length counts them: five breaks make six lines.
    // This count and the two checks before it point to what changed when the full comparison below
    // fails.
    EXPECT_EQ (usage.permissionExplanation.retainCharacters ("\n").length(), 5);
    // Word for word, the maker named as the settings folder names it (not the product).
    EXPECT_EQ (usage.permissionExplanation,
               juce::String::fromUTF8 ("The Software may collect and store non-personally identifiable anonymous usage \n"
                                       "data exclusively for Tessaly\xe2\x80\x99s internal purposes, including analysis, enhancement of \n"
                                       "the Software, and promotion of relevant products or services.\n"
                                       "For comprehensive information, please refer to the Privacy Policy.\n"
                                       "If you prefer not to share usage data, you may decline at your discretion. To disable \n"
                                       "data transmission, please turn off the data collection permission in the settings."));

    // Tested by phrases instead of word for word, so the rest of the notice can be reworded
    // without touching this test.
    const auto apdc = LegalDocument::fromUtf8 (BinaryData::APDC_json, (size_t) BinaryData::APDC_jsonSize);
    EXPECT_TRUE (apdc.explanation.contains ("General Data Protection Regulation"));
    EXPECT_TRUE (apdc.explanation.contains ("\n\n")) << "a notice of several paragraphs";
}

TEST (EmbeddedResources, LongTextsHoldTheFiveTexts)
{
    const auto json = juce::JSON::parse (resourceText ("LongTexts_json"));
    // Has to be an assert, since the member count below goes through the object pointer, which is
    // null when the text did not parse to an object.
    ASSERT_TRUE (json.isObject());
    struct Text
    {
        // The key exactly as the JSON spells it, NotAvaliable included; a respelling has to happen
        // on both sides together.
        const char* member;
        const char* text;
    };
    // The line breaks, and the space before each of them, are part of the compared text, so
    // rewrapping a text in the resource also means changing it here.
    const Text texts[] {
        { "descriptionGuideTone", "Turning on the Guide Tone allows you to \nmonitor the input sound when entering notes \nin the DAW editor." },
        { "descriptionUsageAnalytics", "Google Analytics is used to collect \nanonymous usage data in order to better \nunderstand how the software is used to help \nus improve the user experience. No personal \ninformation is collected." },
        { "titleNotAvaliable", "Lirava Beta Is Not Available for Unspecified Reasons" },
        { "descriptionNotAvaliable", "Lirava Beta could not retrieve DAW information." },
        { "descriptionDefaultLyricSection", "If no valid phoneme sequence enclosed in \nsquare brackets [ ] is provided, singing will \nuse the phonemes specified by the Default \nLyric setting." },
    };
    // Comparing the counts catches an additional member in the JSON, which the loop would never
    // look at. A missing one reads as an empty string in the loop and fails against its text.
    EXPECT_EQ (json.getDynamicObject()->getProperties().size(), (int) std::size (texts));
    for (const auto& t : texts)
        EXPECT_EQ (json.getProperty (t.member, {}).toString(), juce::String (t.text)) << t.member;
}

TEST (EmbeddedResources, LicencePageListsItsSectionsInOrder)
{
    const auto page = resourceText ("ThirdParty_html");
    EXPECT_TRUE (page.startsWith ("<!DOCTYPE html>"));
    EXPECT_TRUE (page.contains ("<meta charset=\"utf-8\">"));
    EXPECT_TRUE (page.contains ("<title>Third Party Software Licenses</title>"));
    EXPECT_TRUE (page.contains ("<h1>Third Party Software Licenses</h1>"));
    EXPECT_TRUE (page.contains ("<p>LiravaBeta includes the following third-party software.</p>"));
    // Cuts out the style sheet so that the rules must be found there and not elsewhere in the
    // page. Without a style element the cut is empty and each rule fails.
    const auto style = page.fromFirstOccurrenceOf ("<style>", false, false).upToFirstOccurrenceOf ("</style>", false, false);
    for (const auto* rule : { "pre {", "rgba(230, 230, 230, 0.4)", "padding: 16px", "border-radius: 3px", "overflow: auto",
                              "margin-bottom: 4em" })
        EXPECT_TRUE (style.contains (rule)) << rule;

    struct Section
    {
        const char* name;
        const char* licence;
        const char* phrase; // a line every copy of the licence text has
    };
    // The order is part of the expectation: row i is compared with the page's heading i, so a new
    // licence goes in at the same place in both.
    const Section sections[] {
        { "PicoJSON", "2-clause BSD license", "Redistribution and use in source and binary forms" },
        { "fastapprox", "New BSD License", "Neither the name of Paul Mineiro" },
        { "cppcodec", "MIT License", "Permission is hereby granted, free of charge" },
        { "Compile time hash functions", "MIT License", "Permission is hereby granted, free of charge" },
        { "pystring", "3-clause BSD License", "Redistribution and use in source and binary forms" },
        { "CMUdict", "2-clause BSD license", "Carnegie Mellon University" },
        { "FLAC", "New BSD License", "Redistribution and use in source and binary forms" },
        { "Ogg Vorbis", "New BSD License", "Redistribution and use in source and binary forms" },
        { "jpeglib", "Custom License", "Independent JPEG Group" },
        { "HarfBuzz", "Old MIT License", "Permission is hereby granted, without written agreement" },
        { "SheenBidi", "Apache License, Version 2.0", "TERMS AND CONDITIONS FOR USE, REPRODUCTION, AND DISTRIBUTION" },
        { "Roboto", "SIL OPEN FONT LICENSE Version 1.1", "SIL OPEN FONT LICENSE Version 1.1" },
        { "M PLUS 1p", "SIL OPEN FONT LICENSE Version 1.1", "The OFL allows the licensed fonts to be used" },
    };

    juce::StringArray headings;
    for (auto rest = page; rest.contains ("<h2>");)
    {
        // Dropping everything up to and including the tag shortens the rest on each turn, which is
        // what ends the loop.
        rest = rest.fromFirstOccurrenceOf ("<h2>", false, false);
        headings.add (rest.upToFirstOccurrenceOf ("</h2>", false, false));
    }
    // Stops the test on a difference, because the loop below runs over the headings found and uses
    // the same index for the table.
    ASSERT_EQ (headings.size(), (int) std::size (sections));

    auto rest = page;
    for (int i = 0; i < headings.size(); ++i)
    {
        const auto& s = sections[i];
        SCOPED_TRACE (s.name);
        EXPECT_EQ (headings[i], s.name);
        // The search continues from the previous section and never goes back. A heading that is
        // missing or spelt differently leaves the rest empty, so the sections after it fail as
        // well; the first failure is the one to look at.
        rest = rest.fromFirstOccurrenceOf ("<h2>" + juce::String (s.name) + "</h2>", false, false);
        // The section ends at the next heading. The last one has none after it, and the cut then
        // keeps the whole remainder of the page.
        const auto section = rest.upToFirstOccurrenceOf ("<h2>", false, false);
        EXPECT_TRUE (section.startsWith ("\n<p><b>" + juce::String (s.licence) + "</b></p>\n<p><a href=\"http")) << section.substring (0, 120);
        // A section without a pre element gives an empty text here, which then fails the search
        // for its phrase.
        const auto text = section.fromFirstOccurrenceOf ("<pre>", false, false).upToFirstOccurrenceOf ("</pre>", false, false);
        EXPECT_TRUE (text.contains (s.phrase));
        // A raw angle bracket in a licence would be read as markup by the browser and could
        // swallow words, so the page must carry them as entities.
        EXPECT_FALSE (text.containsAnyOf ("<>")) << "licence texts are escaped";
    }
}
