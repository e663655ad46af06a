// The drop-down and tiny drop-down buttons: text and arrow places by size (narrow buttons too),
// where they draw and in which colour, the highlight over both, and goldens.
#include "ButtonTestSupport.h"

#include "ui/kit/ButtonDrawing.h"
#include "ui/kit/LiravaDropDownButton.h"
#include "ui/kit/LiravaLook.h"
#include "ui/kit/LiravaTinyDropDownButton.h"

#include <functional>

namespace
{
using namespace Zel::lrva;
using LiravaTest::ButtonOnScreen;
using R = juce::Rectangle<int>;
// A made-up time in milliseconds for the animation clock. What counts is the distance between two
// updates.
constexpr double dropDownButtonsStart = 60000.0;

TEST (DropDownButton, TextAndArrowBySize)
{
    // The text starts at 6 and is 28 narrower than the button, never below 0: 200 gives 172. The
    // arrow box sits 22 from the right edge, 200 - 22 = 178, and is centred in height, (30 - 14) /
    // 2 = 8. Below a width of 22 it is centred in what is left and goes negative, so it keeps its
    // 14 pixels and sticks out.
    struct Case { int width, height; R text, arrow; };
    const Case cases[] = {
        { 200, 30, { 6, 0, 172, 30 }, { 178, 8, 14, 14 } },
        { 120, 24, { 6, 0, 92, 24 },  { 98, 5, 14, 14 } },
        { 28, 15,  { 6, 0, 0, 15 },   { 6, 0, 14, 14 } },   // (15 - 14) / 2 truncates to 0
        { 22, 30,  { 6, 0, 0, 30 },   { 0, 8, 14, 14 } },
        { 15, 30,  { 6, 0, 0, 30 },   { -3, 8, 14, 14 } },  // narrower than the strip: (7 - 14) / 2
        { 5, 10,   { 6, 0, 0, 10 },   { -7, -2, 14, 14 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        // Both are static functions of the size, so the places are checked without making or
        // painting a button.
        EXPECT_EQ (LiravaDropDownButton::getTextArea (c.width, c.height), c.text);
        EXPECT_EQ (LiravaDropDownButton::getArrowBox (c.width, c.height), c.arrow);
    }
}

TEST (TinyDropDownButton, TextAndArrowBySize)
{
    // The text starts at 10 here and is 32 narrower than the button: 100 gives 68. The arrow
    // follows the rule of the larger button, 100 - 22 = 78. At a width of 20 its place is (12 -
    // 14) / 2 = -1.
    struct Case { int width, height; R text, arrow; };
    const Case cases[] = {
        { 100, 20, { 10, 0, 68, 20 }, { 78, 3, 14, 14 } },
        { 160, 24, { 10, 0, 128, 24 }, { 138, 5, 14, 14 } },
        { 32, 20,  { 10, 0, 0, 20 },  { 10, 3, 14, 14 } },  // no room for text
        { 22, 20,  { 10, 0, 0, 20 },  { 0, 3, 14, 14 } },
        { 20, 20,  { 10, 0, 0, 20 },  { -1, 3, 14, 14 } },  // narrower than 22: the box moves left
        { 10, 14,  { 10, 0, 0, 14 },  { -6, 0, 14, 14 } },  // and no longer fits
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        EXPECT_EQ (LiravaTinyDropDownButton::getTextArea (c.width, c.height), c.text);
        EXPECT_EQ (LiravaTinyDropDownButton::getArrowBox (c.width, c.height), c.arrow);
    }
}

TEST (ButtonDrawing, HoverHighlightAlphaByFactor)
{
    struct Case { float factor; int alpha; };
    // The values fit 26 times the factor, rounded and kept within 0 to 255: 0.019 gives 0.49 and
    // so 0, 0.02 gives 0.52 and so 1, 0.5 gives 13. Factors outside 0 to 1 are held at the ends
    // instead of wrapping round.
    for (const auto& c : { Case { 0.0f, 0 }, Case { 0.019f, 0 }, Case { 0.02f, 1 }, Case { 0.5f, 13 },
                           Case { 0.99f, 26 }, Case { 1.0f, 26 }, Case { 20.0f, 255 }, Case { -1.0f, 0 } })
    {
        SCOPED_TRACE (c.factor);
        const auto colour = getHoverHighlightColour (c.factor);
        EXPECT_EQ (colour.getAlpha(), c.alpha);
        // With the alpha set aside, the colour has to be white even where the highlight is fully
        // transparent.
        EXPECT_EQ (colour.withAlpha (1.0f), juce::Colours::white);
    }
}

//==============================================================================
/** Both drop-downs, made alike for the drawing tests, at the sizes their owners give them. */
struct DropDownKind
{
    const char* name;
    // Returned as the shared base class, which is what the drawing tests need for the size, the
    // text and the hover factor.
    std::function<std::unique_ptr<HoverFadeButton>()> make;
    // The functions checked by size above, so the drawing tests compare the paint with those same
    // places.
    std::function<R (int, int)> textArea, arrowBox;
    int width, height;
    // The start of the golden's name; the hover test adds "_hovered".
    const char* golden;

    std::unique_ptr<HoverFadeButton> build (const juce::String& text) const
    {
        auto button = make();
        button->setSize (width, height);
        button->setButtonText (text);
        return button;
    }
};

std::vector<DropDownKind> dropDownKinds()
{
    return {
        { "drop-down", [] { return std::make_unique<LiravaDropDownButton>(); },
          &LiravaDropDownButton::getTextArea, &LiravaDropDownButton::getArrowBox, 240, 30, "dropdown" },
        { "tiny drop-down", [] { return std::make_unique<LiravaTinyDropDownButton>(); },
          &LiravaTinyDropDownButton::getTextArea, &LiravaTinyDropDownButton::getArrowBox, 100, 20, "tiny_dropdown" },
    };
}

/** Where a render on a transparent background has any paint. */
R paintedBounds (const juce::Image& image, R within)
{
    // Stays empty when nothing is painted. Any alpha above 0 counts, soft edges included. Paint at
    // (2, 3) and (5, 4) gives x 2, y 3, width 4, height 2.
    R found;
    for (int y = within.getY(); y < within.getBottom(); ++y)
        for (int x = within.getX(); x < within.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                found = found.isEmpty() ? R (x, y, 1, 1) : found.getUnion (R (x, y, 1, 1));
    return found;
}

// Counts nearly opaque pixels with each channel less than 30 away, which leaves out most of the
// soft edges of letters. For pure red, (230, 20, 20) counts and (220, 0, 0) does not.
int countPixelsNear (const juce::Image& image, juce::Colour colour)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto p = image.getPixelAt (x, y); p.getAlpha() > 200 && std::abs (p.getRed() - colour.getRed()) < 30
                                                        && std::abs (p.getGreen() - colour.getGreen()) < 30
                                                        && std::abs (p.getBlue() - colour.getBlue()) < 30)
                ++n;
    return n;
}

TEST (DropDownButtons, TextStaysInItsAreaInTheLooksValueColourAndTheArrowInItsBox)
{
    for (const auto& kind : dropDownKinds())
    {
        SCOPED_TRACE (kind.name);
        LiravaTest::ScopedSnapshotLook look;
        // Made anew for each kind, so the red set on it below does not reach the next one, and
        // made before the button, so it outlives it.
        const auto button = kind.build ({});
        const auto all = button->getLocalBounds();
        const auto arrow = kind.arrowBox (kind.width, kind.height);
        const auto text = kind.textArea (kind.width, kind.height);

        // An empty text draws the arrow alone, inside its box.
        const auto arrowOnly = LiravaTest::renderComponent (*button);
        EXPECT_TRUE (arrow.contains (paintedBounds (arrowOnly, all))) << paintedBounds (arrowOnly, all).toString();
        // Guards the check above against a button that draws nothing.
        EXPECT_FALSE (paintedBounds (arrowOnly, all).isEmpty());

        // A text far too long for the button stays in the text area.
        button->setButtonText ("Sopranino Bright Extended Range (Experimental)");
        const auto withText = LiravaTest::renderComponent (*button);
        // Cuts the image off at the arrow's left edge, so the arrow is not taken for text. At a
        // width of 240 the arrow starts at 218 and 22 columns are trimmed.
        const auto textPaint = paintedBounds (withText, all.withTrimmedRight (kind.width - arrow.getX()));
        EXPECT_TRUE (text.contains (textPaint)) << textPaint.toString();
        // Text that vanished, or shrank to an ellipsis, would also stay inside its area; this asks
        // for real text.
        EXPECT_GT (textPaint.getWidth(), text.getWidth() / 2);
        EXPECT_TRUE (LiravaTest::sameImage (LiravaTest::renderComponent (*button).getClippedImage (arrow),
                                            arrowOnly.getClippedImage (arrow))) << "the arrow is unchanged";

        // The text colour is the look's, whatever is set on the button.
        look.get().setColour (LiravaLook::valueTextColourId, juce::Colours::red);
        button->setColour (LiravaLook::valueTextColourId, juce::Colours::lime);
        const auto recoloured = LiravaTest::renderComponent (*button);
        // Both counts are needed: the red shows that the look's colour arrived, the missing lime
        // that the button's own was ignored.
        EXPECT_GT (countPixelsNear (recoloured, juce::Colours::red), 20);
        EXPECT_EQ (countPixelsNear (recoloured, juce::Colours::lime), 0);
    }
}

TEST (DropDownButtons, TheHighlightLiesOverTextAndArrowWhileThePointerIsIn)
{
    // The pointer has to enter a button on a real screen for the highlight to start.
    LIRAVA_SKIP_WITHOUT_SCREEN();

    for (const auto& kind : dropDownKinds())
    {
        SCOPED_TRACE (kind.name);
        LiravaTest::ScopedSnapshotLook look;
        const auto button = kind.build ("Alice");
        ButtonOnScreen screen (*button, look);
        // At scale 1 a pixel of the image is a pixel of the button, so the points below can be
        // used on both images.
        const auto normal = screen.render (1.0f);

        ASSERT_TRUE (screen.enter());
        // The first update gives the animation its start and the second, 100 ms later, finds it
        // finished. The times are handed in, so the test does not wait for them.
        button->getAnimatorUpdater().update (dropDownButtonsStart);
        button->getAnimatorUpdater().update (dropDownButtonsStart + 100.0);
        ASSERT_EQ (button->getHoverFactor(), 1.0f);
        const auto hovered = screen.render (1.0f);
        EXPECT_TRUE (LiravaTest::matchesGolden (screen.render(), juce::String (kind.golden) + "_hovered"));

        // Everywhere inside the rounded corners, including on the arrow and on the text, the
        // hovered pixel is the normal one under the highlight.
        const auto highlight = getHoverHighlightColour (1.0f);
        // For the 240 by 30 button the arrow's centre is (225, 15) and the point on the text (9,
        // 15).
        const auto arrowCentre = kind.arrowBox (kind.width, kind.height).getCentre();
        const auto onText = juce::Point<int> (kind.textArea (kind.width, kind.height).getX() + 3, kind.height / 2);
        // The last two points lie on the plain face near the top and bottom edges, clear of the
        // rounded corners.
        for (const auto p : { arrowCentre, onText, juce::Point<int> (kind.width / 2, 2), juce::Point<int> (kind.width - 10, kind.height - 3) })
        {
            SCOPED_TRACE (p.toString());
            // White at alpha 26 over an opaque channel of 100 gives about 116. A highlight drawn
            // under the text or the arrow would leave their pixels unchanged and fail here.
            const auto expected = normal.getPixelAt (p.x, p.y).overlaidWith (highlight);
            const auto actual = hovered.getPixelAt (p.x, p.y);
            // Two steps of room for rounding in the blending.
            EXPECT_NEAR (actual.getRed(), expected.getRed(), 2);
            EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 2);
            EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 2);
        }

        ASSERT_TRUE (screen.leave());
        // No update runs between leaving and this render, so a highlight that faded out would
        // still show.
        EXPECT_TRUE (LiravaTest::sameImage (screen.render (1.0f), normal)) << "gone at once on leaving";
    }
}

//==============================================================================
TEST (DropDownButtons, Goldens)
{
    LiravaTest::ScopedSnapshotLook look;
    // Fills what the button leaves transparent, such as the outside of its corners, so the
    // pictures match the button on the editor.
    const auto background = look.get().findColour (LiravaLook::editorBackgroundColourId);

    LiravaDropDownButton dropDown;
    // The sizes here and below repeat those in dropDownKinds. Change them together, or the normal
    // and hovered goldens show different buttons.
    dropDown.setSize (240, 30);
    dropDown.setButtonText ("Alice");
    EXPECT_TRUE (LiravaTest::matchesGolden (dropDown, "dropdown_normal", 2.0f, {}, background));
    // The same button with a new text, so the longer picture also depends on the text change being
    // taken up.
    dropDown.setButtonText ("Sopranino Bright Extended Range (Experimental)");
    EXPECT_TRUE (LiravaTest::matchesGolden (dropDown, "dropdown_long_text", 2.0f, {}, background));

    LiravaTinyDropDownButton tiny;
    tiny.setSize (100, 20);
    tiny.setButtonText ("la");
    EXPECT_TRUE (LiravaTest::matchesGolden (tiny, "tiny_dropdown_normal", 2.0f, {}, background));
    tiny.setButtonText ("[t o o k u n o y a m a]");
    EXPECT_TRUE (LiravaTest::matchesGolden (tiny, "tiny_dropdown_long_text", 2.0f, {}, background)) << "ends in an ellipsis";

}

} // namespace
