// The icon button: the icon as a white silhouette of its alpha, fitted and centred in any shape of
// button, a null icon, the highlight under the icon, and goldens.
#include "ButtonTestSupport.h"

#include "ui/kit/ButtonDrawing.h"
#include "ui/kit/LiravaIconButton.h"
#include "ui/kit/LiravaLook.h"
#include "BinaryData.h"

namespace
{
using namespace Zel::lrva;
using LiravaTest::ButtonOnScreen;
using R = juce::Rectangle<int>;
constexpr double iconButtonStart = 70000.0;

/** An opaque red square on a clear image, with a half-transparent blue band below it. */
juce::Image colouredIcon (int size)
{
    // Cleared on creation, because the half-transparent blue blends with whatever pixels are
    // already there.
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::red);
    g.fillRect (0, 0, size, size / 2);
    g.setColour (juce::Colours::blue.withAlpha (0.5f));
    // Integer halves: at size 20, rows 0 to 9 are red and rows 10 to 19 blue. An odd size would
    // leave the last row clear.
    g.fillRect (0, size / 2, size, size / 2);
    return image;
}

/** Where a render on a transparent background has any paint. */
R paintedBounds (const juce::Image& image)
{
    // An empty rectangle stands for nothing found yet, and comes back unchanged when no pixel has
    // any alpha. Even the faintest alpha counts, so a blurred edge would widen the result.
    R found;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                found = found.isEmpty() ? R (x, y, 1, 1) : found.getUnion (R (x, y, 1, 1));
    return found;
}

TEST (IconButton, TheIconIsAWhiteSilhouetteOfItsAlpha)
{
    LiravaIconButton button (colouredIcon (20));
    EXPECT_EQ (button.getCornerSize(), 8.0f);
    EXPECT_EQ (button.getHoverFactor(), 0.0f);
    // The button is as large as the icon, so at scale 1 the pixels match one to one: (10, 4) falls
    // in the red half and (10, 15) in the blue band.
    button.setSize (20, 20);

    const auto image = LiravaTest::renderComponent (button, 1.0f, juce::Colours::black);
    EXPECT_EQ (image.getPixelAt (10, 4), juce::Colours::white) << "red comes out white";
    // Half of 255 is about 128, with 2 levels allowed for rounding. The equal channels below show
    // that none of the icon's blue is left.
    const auto band = image.getPixelAt (10, 15);
    EXPECT_NEAR (band.getRed(), 128, 2) << "half alpha: white at half opacity over black";
    EXPECT_EQ (band.getRed(), band.getBlue());
    EXPECT_EQ (band.getGreen(), band.getBlue());
}

TEST (IconButton, TheIconIsFittedAndCentredKeepingItsShape)
{
    struct Case { int iconSize, width, height; R drawn; };
    // The smaller of the two side ratios sets the scale. For the last case, 40 / 10 = 4 and 30 /
    // 10 = 3, so the icon is drawn 30 square and starts at x = (40 - 30) / 2 = 5.
    const Case cases[] = {
        { 20, 20, 20, { 0, 0, 20, 20 } },
        { 20, 60, 20, { 20, 0, 20, 20 } }, // wide button: centred across
        { 20, 20, 60, { 0, 20, 20, 20 } }, // tall button: centred down
        { 52, 26, 26, { 0, 0, 26, 26 } },  // the editor's icons are drawn at half their pixels
        { 10, 40, 30, { 5, 0, 30, 30 } },  // and a small one is scaled up to fit
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.iconSize) + " in " + juce::String (c.width) + " x " + juce::String (c.height));
        // Opaque in every pixel, so the painted bounds are exactly where the icon was placed. The
        // image is created uncleared, which is why the fill follows.
        juce::Image square (juce::Image::ARGB, c.iconSize, c.iconSize, false);
        square.clear (square.getBounds(), juce::Colours::black);
        LiravaIconButton button (square);
        button.setSize (c.width, c.height);
        EXPECT_EQ (paintedBounds (LiravaTest::renderComponent (button)), c.drawn);
    }
}

TEST (IconButton, ANullIconDrawsOnlyTheHighlight)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    // Declared before the button, so it is destroyed after it.
    LiravaTest::ScopedSnapshotLook look;
    LiravaIconButton button { juce::Image() };
    button.setSize (26, 26);
    // Nothing is painted before the pointer enters, so whatever the hovered render shows must come
    // from the highlight.
    EXPECT_TRUE (paintedBounds (LiravaTest::renderComponent (button)).isEmpty());

    ButtonOnScreen screen (button, look);
    ASSERT_TRUE (screen.enter());
    // The animation is moved on by hand, so the result does not hang on how fast real frames
    // arrive.
    button.getAnimatorUpdater().update (iconButtonStart);
    button.getAnimatorUpdater().update (iconButtonStart + 100.0);
    const auto hovered = LiravaTest::renderComponent (button);
    EXPECT_EQ (hovered.getPixelAt (13, 13), getHoverHighlightColour (1.0f)) << "the highlight alone";
    // Rounded corners do not shrink these bounds: with a corner size of 8, each side of 26 keeps a
    // straight run of 10 pixels that reaches the edge.
    EXPECT_EQ (paintedBounds (hovered), R (0, 0, 26, 26));
}

TEST (IconButton, TheHighlightLiesUnderTheIconAndGoesAtOnceOnLeaving)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    LiravaTest::ScopedSnapshotLook look;
    LiravaIconButton button (colouredIcon (20));
    button.setSize (20, 20);
    ButtonOnScreen screen (button, look);
    // Taken before the pointer enters, as the reference for both the hovered and the left state.
    const auto normal = screen.render (1.0f);

    ASSERT_TRUE (screen.enter());
    button.getAnimatorUpdater().update (iconButtonStart);
    button.getAnimatorUpdater().update (iconButtonStart + 100.0);
    const auto hovered = screen.render (1.0f);
    EXPECT_EQ (hovered.getPixelAt (10, 4), juce::Colours::white) << "the opaque icon covers the highlight";
    EXPECT_NE (hovered.getPixelAt (10, 15), normal.getPixelAt (10, 15)) << "and shows through its translucent part";

    ASSERT_TRUE (screen.leave());
    // There is no animator update between leaving and this render, so a highlight that faded out
    // over time would still be visible and fail the comparison.
    EXPECT_TRUE (LiravaTest::sameImage (screen.render (1.0f), normal));
}

TEST (IconButton, Goldens)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    struct Case { const char* name; const char* data; int size; };
    const Case icons[] = {
        { "icon_settings", BinaryData::image_icon_settings_button_normal_png, BinaryData::image_icon_settings_button_normal_pngSize },
        { "icon_close", BinaryData::image_icon_close_button_normal_png, BinaryData::image_icon_close_button_normal_pngSize },
    };

    for (const auto& c : icons)
    {
        SCOPED_TRACE (c.name);
        // Made afresh for each icon and ahead of the button, so it outlives both the button and
        // the screen.
        LiravaTest::ScopedSnapshotLook look;
        LiravaIconButton button (juce::ImageCache::getFromMemory (c.data, c.size));
        button.setSize (26, 26);
        const auto background = look.get().findColour (LiravaLook::editorBackgroundColourId);
        // The plain golden has to be compared before the pointer enters, since the highlight would
        // change the picture.
        EXPECT_TRUE (LiravaTest::matchesGolden (button, c.name, 2.0f, {}, background));

        ButtonOnScreen screen (button, look);
        ASSERT_TRUE (screen.enter());
        button.getAnimatorUpdater().update (iconButtonStart);
        button.getAnimatorUpdater().update (iconButtonStart + 100.0);
        // The suffix gives the hovered picture a golden of its own, such as "icon_close_hovered",
        // beside the plain "icon_close".
        EXPECT_TRUE (LiravaTest::matchesGolden (screen.render(), juce::String (c.name) + "_hovered"));
    }
}

} // namespace
