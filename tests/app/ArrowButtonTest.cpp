// The arrow button: its images by usage and direction, the hover tab's shape and fade, what it
// draws disabled, pressed and wider than its image, and goldens of every state.
#include "KitWidgetTestSupport.h"

#include "BinaryData.h"
#include "ui/kit/ImageFlip.h"
#include "ui/kit/LiravaArrowButton.h"
#include "ui/kit/LiravaLook.h"

namespace
{
using namespace Zel::lrva;
using Direction = LiravaArrowButton::Direction;
using Usage = LiravaArrowButton::Usage;
using LiravaTest::clockStart;

// The cache may hand the same pixels to several callers, so the result is for comparing and must
// not be drawn into.
juce::Image embedded (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

// Exact comparison without tolerance, fit for images decoded from the same data. The sizes come
// first because getPixelAt() returns a transparent pixel outside the image, which could make
// images of different sizes look alike. Two null images count as equal.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

bool isBlank (const juce::Image& image)
{
    return LiravaTest::opaqueBounds (image).isEmpty();
}

/** The hover look without the pointer: a state change away from the pointer starts a fade-out,
    whose first update stands at full hover while the button is drawn highlighted. */
void holdHoverLook (LiravaArrowButton& button, double now = clockStart)
{
    // JUCE ignores setState() with the current state. Going through normal first makes the next
    // call a real change even when the button already stands at over, as on the second call in the
    // opacity test.
    button.setState (juce::Button::buttonNormal);
    button.setState (juce::Button::buttonOver);
    // A button registers its animator while it is showing. The ones passed here need not be on
    // screen, so the animator is added by hand; adding it twice would just replace the entry.
    button.getUpdater().addAnimator (button.getAnimator());
    button.getUpdater().update (now);
    // A failed ASSERT leaves this helper but not the calling test, which goes on with the wrong
    // look.
    ASSERT_EQ (button.getFactor(), 1.0f);
}

TEST (ArrowButton, ImagesFollowUsageAndDirection)
{
    const auto spinUp = embedded (BinaryData::image_icon_arrow_button_up_normal_png, BinaryData::image_icon_arrow_button_up_normal_pngSize);
    const auto spinUpOff = embedded (BinaryData::image_icon_arrow_button_up_disabled_png, BinaryData::image_icon_arrow_button_up_disabled_pngSize);
    const auto spinDown = embedded (BinaryData::image_icon_arrow_button_down_normal_png, BinaryData::image_icon_arrow_button_down_normal_pngSize);
    const auto spinDownOff = embedded (BinaryData::image_icon_arrow_button_down_disabled_png, BinaryData::image_icon_arrow_button_down_disabled_pngSize);
    const auto listDown = embedded (BinaryData::image_listbox_button_down_normal_png, BinaryData::image_listbox_button_down_normal_pngSize);
    const auto listDownHover = embedded (BinaryData::image_listbox_button_down_hover_png, BinaryData::image_listbox_button_down_hover_pngSize);
    // Fills the disabled column of the list-box rows and is not compared; those rows are checked
    // for size and emptiness instead.
    const juce::Image blank;

    struct Case { Direction direction; Usage usage; juce::Image normal, hover, disabled; };
    const Case cases[] = {
        { Direction::up,   Usage::spinBox, spinUp,   spinUp,   spinUpOff },
        { Direction::down, Usage::spinBox, spinDown, spinDown, spinDownOff },
        { Direction::up,   Usage::listBox, flipImageVertically (listDown), flipImageVertically (listDownHover), blank },
        { Direction::down, Usage::listBox, listDown, listDownHover, blank },
    };

    for (const auto& c : cases)
    {
        // The trace packs both enums into one number, direction in the tens and usage in the
        // units.
        SCOPED_TRACE ((int) c.direction * 10 + (int) c.usage);
        LiravaArrowButton button (c.direction, c.usage);
        EXPECT_EQ (button.getName(), "LiravaArrowButton");
        EXPECT_FALSE (button.getClickingTogglesState());
        EXPECT_EQ (button.getFactor(), 0.0f);
        // Compares pixels and not image handles, since the flipped list-box images are separate
        // copies with their own data.
        EXPECT_TRUE (samePixels (button.getNormalImage(), c.normal));
        EXPECT_TRUE (samePixels (button.getHoverImage(), c.hover));

        if (c.usage == Usage::spinBox)
        {
            EXPECT_TRUE (samePixels (button.getDisabledImage(), c.disabled));
        }
        else
        {
            // A list box's disabled arrow is an empty 14 x 14 image: the strip goes blank.
            EXPECT_EQ (button.getDisabledImage().getWidth(), 14);
            EXPECT_EQ (button.getDisabledImage().getHeight(), 14);
            EXPECT_EQ (button.getDisabledImage().getFormat(), juce::Image::ARGB);
            EXPECT_TRUE (isBlank (button.getDisabledImage()));
            // Makes sure the hover image really differs here, so swapping normal and hover would
            // fail the checks above. The spin-box rows use one image for both.
            EXPECT_FALSE (samePixels (button.getNormalImage(), button.getHoverImage()));
        }
    }
}

TEST (ArrowButton, TheTabRoundsTheCornersOnTheArrowsSide)
{
    EXPECT_EQ (LiravaArrowButton::getCornerRadius (Usage::spinBox), 4.0f);
    EXPECT_EQ (LiravaArrowButton::getCornerRadius (Usage::listBox), 12.0f);

    struct Case { Direction direction; float w, h, r; };
    // The sizes go with the radii checked above: 4 on the 14 x 14 spin-box arrow, 12 on the 160 x
    // 18 list-box strip.
    for (const auto& c : { Case { Direction::up, 14, 14, 4 }, Case { Direction::down, 14, 14, 4 },
                           Case { Direction::up, 160, 18, 12 }, Case { Direction::down, 160, 18, 12 } })
    {
        SCOPED_TRACE ((int) c.direction);
        const auto tab = LiravaArrowButton::makeTabPath (c.direction, c.w, c.h, c.r);
        EXPECT_EQ (tab.getBounds(), juce::Rectangle<float> (0, 0, c.w, c.h));

        // Just inside each corner: the rounded side leaves its corners out, the other fills them.
        const auto top = c.direction == Direction::up;
        // A point 0.6 in from both edges lies outside the rounding for both radii. With r = 4 it
        // is 3.4 * 1.414 = 4.8 from the arc's centre, with r = 12 it is 11.4 * 1.414 = 16.1. A
        // square corner contains it.
        const float in = 0.6f;
        EXPECT_EQ (tab.contains (in, in), ! top);
        EXPECT_EQ (tab.contains (c.w - in, in), ! top);
        EXPECT_EQ (tab.contains (in, c.h - in), top);
        EXPECT_EQ (tab.contains (c.w - in, c.h - in), top);
        EXPECT_TRUE (tab.contains (c.w / 2, c.h / 2));
        // At x = r the point is level with the arc's centre, 3.4 or 11.4 away from it and so
        // inside. A larger radius than asked for would leave it out.
        EXPECT_TRUE (tab.contains (c.r, top ? in : c.h - in)) << "the straight edge starts r in";
    }
}

/** A list-box arrow 160 x 18: its image (14 x 14 drawn) sits in the middle, the tab's body
    shows at the left end, clear of it. */
struct ListArrowScene
{
    ListArrowScene()
    {
        button.setSize (160, 18);
    }

    // The sample point is 20 in, past the 12 radius of the corner, and half-way down. The image
    // covers x 73 to 87, so the alpha read here belongs to the tab alone.
    int tabAlpha() { return LiravaTest::alphaAt (LiravaTest::renderComponent (button), 20, 9); }

    LiravaArrowButton button { Direction::down, Usage::listBox };
    // Takes the button, so it has to be declared after it; it is then also destroyed first.
    LiravaTest::ScopedSnapshotLook look { button };
};

TEST (ArrowButton, TheTabsOpacityIsTheColoursAlphaTimesTheFactor)
{
    ListArrowScene scene;
    EXPECT_EQ (scene.tabAlpha(), 0) << "at rest no tab";

    holdHoverLook (scene.button);
    EXPECT_EQ (scene.tabAlpha(), 0x1A) << "white10 at full hover";

    // Half-way down the fade-out (JUCE's ease-out over 100 ms).
    scene.button.getUpdater().update (clockStart + 50.0);
    // Ease-out is at about 0.685 half-way through, so the fade-out has a factor of about 0.315
    // left, and the tab an alpha of 26 * 0.315, about 8.
    const auto factor = scene.button.getFactor();
    EXPECT_NEAR (factor, 1.0f - juce::Easings::createEaseOut() (0.5f), 1.0e-6f);
    EXPECT_NEAR (scene.tabAlpha(), juce::roundToInt (26.0f * factor), 1);

    // The colour comes from the button first, then from the look.
    scene.button.setColour (LiravaLook::arrowButtonColourId, juce::Colour (0x80ff0000));
    // Lets the first fade end, at factor 0, before the look is held again. The second hold starts
    // at 200 so that the updater's clock does not run backwards.
    scene.button.getUpdater().update (clockStart + 100.0);
    EXPECT_EQ (scene.button.getFactor(), 0.0f);
    holdHoverLook (scene.button, clockStart + 200.0);
    const auto pixel = LiravaTest::renderComponent (scene.button).getPixelAt (20, 9);
    // At factor 1 the colour's own alpha arrives unchanged, which shows that the button's colour
    // replaced the look's and was not blended with it.
    EXPECT_EQ (pixel.getAlpha(), 0x80);
    // The tolerance is for premultiplied pixels: at half alpha the red is stored in about 128
    // steps, so reading it back is slightly off.
    EXPECT_NEAR (pixel.getRed(), 0xff, 3);
    EXPECT_EQ (pixel.getGreen(), 0);
}

TEST (ArrowButton, DisabledShowsOnlyTheDisabledImage)
{
    struct Case { Usage usage; bool blank; };
    for (const auto& c : { Case { Usage::spinBox, false }, Case { Usage::listBox, true } })
    {
        LiravaTest::ScopedSnapshotLook look;
        juce::Component parent;
        LiravaArrowButton button (Direction::up, c.usage);
        parent.setSize (28, 28);
        button.setBounds (0, 0, 28, 28);
        parent.addAndMakeVisible (button);

        parent.setEnabled (false); // an ancestor is enough
        // The hover look is held at full factor on purpose of the comparison below: without it, a
        // missing tab would prove nothing about being disabled.
        holdHoverLook (button);
        const auto image = LiravaTest::renderComponent (button);
        EXPECT_EQ (isBlank (image), c.blank);

        // Drawn exactly as the disabled image, without a tab in the corners.
        juce::Image expected (juce::Image::ARGB, 28, 28, true);
        {
            // The block ends the Graphics before the comparison, so its drawing is finished by
            // then. The image starts cleared, so whatever the disabled image leaves open must be
            // transparent in the button too.
            juce::Graphics g (expected);
            g.drawImage (button.getDisabledImage(), { 0.0f, 0.0f, 28.0f, 28.0f }, juce::RectanglePlacement::centred);
        }
        EXPECT_TRUE (LiravaTest::compareImages (image, expected, { 2, 0.0, 0.1 }).passes ({ 2, 0.0, 0.1 }));
    }
}

TEST (ArrowButton, AWiderButtonCentresItsImageAtItsOwnAspect)
{
    LiravaTest::ScopedSnapshotLook look;
    LiravaArrowButton button (Direction::down, Usage::listBox);
    button.setSize (40, 14);
    // At rest there is no tab, so the opaque area is that of the arrow alone.
    const auto drawn = LiravaTest::opaqueBounds (LiravaTest::renderComponent (button));
    ASSERT_FALSE (drawn.isEmpty());

    // The 28 x 28 image fits the 14 height: 14 x 14 at x 13, so whatever it draws stays there.
    EXPECT_GE (drawn.getX(), 13);
    EXPECT_LE (drawn.getRight(), 27);
    EXPECT_NEAR (drawn.getCentreX(), 20, 1);
}

TEST (ArrowButton, GoldensOfEveryState)
{
    // One sheet per usage: up and down, each at rest, hovered (pressed looks the same) and disabled.
    struct Case { Usage usage; int w, h; const char* golden; };
    for (const auto& c : { Case { Usage::spinBox, 14, 14, "arrow_button_spinbox_states" },
                           Case { Usage::listBox, 120, 18, "arrow_button_listbox_states" } })
    {
        SCOPED_TRACE (c.golden);
        LiravaTest::ScopedSnapshotLook look;
        juce::Component sheet;
        const int gap = 6;
        // Three columns and two rows with a gap around each cell: the spin-box sheet is 3 * 14 + 4
        // * 6 = 66 wide and 2 * 14 + 3 * 6 = 46 high.
        sheet.setSize (3 * c.w + 4 * gap, 2 * c.h + 3 * gap);
        sheet.setLookAndFeel (&look.get());
        // The array owns the buttons and the sheet merely refers to them. Being declared after the
        // sheet, they are destroyed first and take themselves out of it.
        juce::OwnedArray<LiravaArrowButton> buttons;

        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 3; ++column)
            {
                auto* button = buttons.add (std::make_unique<LiravaArrowButton> (row == 0 ? Direction::up : Direction::down, c.usage));
                // Each step is one cell plus one gap, so the hovered spin-box button starts at x =
                // 6 + 1 * 20 = 26.
                button->setBounds (gap + column * (c.w + gap), gap + row * (c.h + gap), c.w, c.h);
                sheet.addAndMakeVisible (button);
                // Held after the button has joined the sheet, with the first update and no later
                // one, so the factor stays at 1 for the picture.
                if (column == 1)
                    holdHoverLook (*button);
                if (column == 2)
                    button->setEnabled (false);
            }

        // The tab is translucent, so the sheet is drawn over the modal window's colour made
        // opaque; the golden then shows the blended result.
        EXPECT_TRUE (LiravaTest::matchesGolden (sheet, c.golden, 4.0f, {}, look.get().findColour (LiravaLook::modalWindowBackgroundColourId).withAlpha (1.0f)));
        sheet.setLookAndFeel (nullptr);
    }
}

//==============================================================================
TEST (ArrowButton, OnScreenTheTabFadesInAndLeavesAtOnce)
{
    // The rest needs a real window and a real pointer, unlike the tests above, which set the
    // button's state directly.
    LIRAVA_SKIP_WITHOUT_SCREEN();
    LiravaTest::ScopedSnapshotLook look;
    LiravaTest::WidgetWindow window;
    LiravaArrowButton button (Direction::up, Usage::listBox);
    button.setBounds (20, 20, 160, 18);
    int clicks = 0;
    button.onClick = [&clicks] { ++clicks; };
    window.show (button);
    EXPECT_TRUE (button.getUpdater().isRegistered (button.getAnimator())) << "registered while showing";

    const auto tab = [&] { return LiravaTest::alphaAt (LiravaTest::renderComponent (button), 20, 9); };
    ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (button, { 20, 9 }));
    auto& updater = button.getUpdater();
    // The first update after the pointer enters is the zero of the fade-in, so the steps at 50 and
    // 100 are half-way and done. Half-way the alpha is 26 * 0.685, about 18.
    updater.update (clockStart);
    EXPECT_EQ (tab(), 0) << "the fade starts at 0";
    updater.update (clockStart + 50.0);
    EXPECT_NEAR (tab(), juce::roundToInt (26.0f * juce::Easings::createEaseOut() (0.5f)), 1);
    updater.update (clockStart + 100.0);
    EXPECT_EQ (tab(), 0x1A);

    // Pressed: still the hover look, and no new run.
    if (LiravaTest::pressPointerButton (true))
    {
        ASSERT_TRUE (LiravaTest::waitForPointerButton (true));
        LiravaTest::ScopedOnScreen::settle (30);
        EXPECT_TRUE (button.isDown());
        // Had the press begun a new run, this would be its first update and the factor would be
        // back at its starting value. It stays at 1.
        updater.update (clockStart + 120.0);
        EXPECT_EQ (button.getFactor(), 1.0f);
        EXPECT_EQ (tab(), 0x1A);
        LiravaTest::pressPointerButton (false);
        ASSERT_TRUE (LiravaTest::waitForPointerButton (false));
        LiravaTest::ScopedOnScreen::settle (30);
        EXPECT_EQ (clicks, 1);
        EXPECT_FALSE (button.getToggleState());
    }

    // Leaving: the tab goes at once, though the factor runs down from 1.
    ASSERT_TRUE (window.getScreen().moveAway());
    updater.update (clockStart + 200.0);
    // The fade-out has begun and its first update stands at 1, yet no tab is drawn, because the
    // button is no longer highlighted. holdHoverLook() relies on the same pair: that factor
    // together with the over state.
    EXPECT_EQ (button.getFactor(), 1.0f);
    EXPECT_EQ (tab(), 0);

    // Disabled under the pointer: a list-box arrow vanishes.
    button.setEnabled (false);
    ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (button, { 20, 9 }));
    // Blank for two reasons at once: the disabled image of a list-box arrow is empty, and the
    // hover tab is not drawn while disabled.
    EXPECT_TRUE (isBlank (LiravaTest::renderComponent (button)));

    // Taking the button out of the window stops it from showing, which is what ends the
    // registration; the button itself lives on until the end of the test.
    window.window.removeChildComponent (&button);
    EXPECT_FALSE (button.getUpdater().isRegistered (button.getAnimator())) << "off screen, unregistered";
}

} // namespace
