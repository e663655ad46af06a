// The snapshot harness itself: what its comparison lets through (edge smoothing, other gammas, a
// level of noise, the PNG round trip) and what it catches (a shift, a recolour, a size change, a
// missing or changed element on the committed goldens at any size, down to a decimal point, a
// faint separator or a widget 20 levels off), what a failure leaves behind, and that snapshots
// draw text with the embedded fonts.
#include "SnapshotSupport.h"

#include "ui/kit/Fonts.h"
#include "ui/kit/LiravaIconButton.h"
#include "BinaryData.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TypefaceProvider.h"

#include <cmath>
#include <functional>
#include <iostream>
#include <limits>

namespace
{
using namespace LiravaTest;
using Zel::lrva::Palette;

/** A small scene with text, strokes and translucent fills, drawn at a movable offset and in a
    choosable accent colour. */
class SampleScene : public juce::Component
{
public:
    SampleScene (juce::Point<float> offsetIn = {}, juce::uint32 accentIn = Palette::accent, juce::uint32 panelIn = Palette::black80)
        : offset (offsetIn), accent (accentIn), panel (panelIn)
    {
        setSize (160, 60);
    }

    void paint (juce::Graphics& g) override
    {
        g.addTransform (juce::AffineTransform::translation (offset));
        g.setColour (juce::Colour (panel));
        g.fillRoundedRectangle (2.0f, 2.0f, 156.0f, 56.0f, 8.0f);
        g.setColour (juce::Colour (accent));
        g.drawEllipse (10.0f, 14.0f, 32.0f, 32.0f, 3.0f);
        g.setColour (juce::Colour (Palette::white10));
        g.fillRect (48.0f, 40.0f, 100.0f, 8.0f);
        g.setColour (juce::Colour (Palette::text));
        g.setFont (Zel::lrva::makeFont (Zel::lrva::robotoMedium, 14.0f));
        g.drawText ("Lirava 1.2.5", juce::Rectangle<float> (48.0f, 14.0f, 104.0f, 20.0f) + textShift,
                    juce::Justification::centredLeft);
    }

    juce::Point<float> offset;
    juce::Point<float> textShift; ///< the text alone, moved against the rest
    juce::uint32 accent, panel;
};

juce::Image render (juce::Point<float> offset = {}, juce::uint32 accent = Palette::accent, juce::uint32 panel = Palette::black80)
{
    SampleScene scene (offset, accent, panel);
    return renderComponent (scene);
}

/** A round trip through PNG, as a golden makes it. */
juce::Image throughPng (const juce::Image& image)
{
    juce::MemoryOutputStream bytes;
    juce::PNGImageFormat().writeImageToStream (image, bytes);
    return juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getDataSize());
}

/** Every channel of every pixel moved by up to amount, as another image rasteriser's rounding might. */
juce::Image withNoise (const juce::Image& image, int amount)
{
    auto noisy = image.createCopy();
    juce::Random random (42);
    // Symmetric about each value (narrower near 0 and 255), so the noise has no overall bias.
    const auto jitter = [&] (juce::uint8 v)
    {
        const auto reach = juce::jmin (amount, (int) v, 255 - (int) v);
        return (juce::uint8) ((int) v + random.nextInt ({ -reach, reach + 1 }));
    };

    for (int y = 0; y < noisy.getHeight(); ++y)
        for (int x = 0; x < noisy.getWidth(); ++x)
        {
            const auto c = noisy.getPixelAt (x, y);
            noisy.setPixelAt (x, y, juce::Colour (jitter (c.getRed()), jitter (c.getGreen()), jitter (c.getBlue()), jitter (c.getAlpha())));
        }

    return noisy;
}

//==============================================================================
// Damage and harmless changes made to committed goldens, pixel by pixel in the stored
// (premultiplied) values.

juce::Image loadGolden (const juce::String& name)
{
    return juce::ImageFileFormat::loadFrom (getGoldensFolder().getChildFile (name + ".png")).convertedToFormat (juce::Image::ARGB);
}

template <typename Change>
juce::Image changedPixels (const juce::Image& image, juce::Rectangle<int> area, Change&& change)
{
    auto copy = image.createCopy();
    juce::Image::BitmapData pixels (copy, juce::Image::BitmapData::readWrite);
    area = area.getIntersection (copy.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            change (x, y, *reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y)));

    return copy;
}

juce::PixelARGB pixelAt (const juce::Image& image, juce::Point<int> where)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    return *reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (where.x, where.y));
}

/** The area filled with the background picked at the given point beside it, as if whatever was
    drawn there had not been drawn. */
juce::Image erased (const juce::Image& image, juce::Rectangle<int> area, juce::Point<int> beside)
{
    const auto background = pixelAt (image, beside);
    return changedPixels (image, area, [background] (int, int, juce::PixelARGB& p) { p = background; });
}

/** The area taken over from the same place in another rendering (a digit or arrow of another state). */
juce::Image takenFrom (const juce::Image& image, const juce::Image& other, juce::Rectangle<int> area)
{
    return changedPixels (image, area, [&other] (int x, int y, juce::PixelARGB& p) { p = pixelAt (other, { x, y }); });
}

/** The area's pixels copied from the same-sized area whose top left is source. */
juce::Image copiedWithin (const juce::Image& image, juce::Point<int> source, juce::Rectangle<int> area)
{
    const auto original = image.createCopy();
    const auto delta = source - area.getPosition();
    return changedPixels (image, area, [&] (int x, int y, juce::PixelARGB& p) { p = pixelAt (original, juce::Point<int> (x, y) + delta); });
}

/** What was drawn in the area moved most of the way towards the background picked beside it. */
juce::Image dimmed (const juce::Image& image, juce::Rectangle<int> area, juce::Point<int> beside)
{
    const auto background = pixelAt (image, beside);
    return changedPixels (image, area, [background] (int, int, juce::PixelARGB& p)
    {
        const auto towards = [] (juce::uint8 from, juce::uint8 to) { return (juce::uint8) (to + ((int) from - (int) to) * 35 / 100); };
        p.setARGB (towards (p.getAlpha(), background.getAlpha()), towards (p.getRed(), background.getRed()),
                   towards (p.getGreen(), background.getGreen()), towards (p.getBlue(), background.getBlue()));
    });
}

/** A square area turned a quarter turn about its centre: a spinner drawn at another angle. */
juce::Image turnedAQuarter (const juce::Image& image, juce::Rectangle<int> square)
{
    const auto original = image.createCopy();
    const auto side = square.getWidth() - 1;
    return changedPixels (image, square, [&] (int x, int y, juce::PixelARGB& p)
    {
        const auto u = x - square.getX(), v = y - square.getY();
        p = pixelAt (original, { square.getX() + v, square.getY() + side - u });
    });
}

/** Pixels on an edge (a neighbour differs by more than 64 in a channel). */
bool onAnEdge (const juce::Image& image, int x, int y)
{
    const auto here = pixelAt (image, { x, y });
    const auto far = [&here] (juce::PixelARGB q)
    {
        return std::abs ((int) here.getAlpha() - (int) q.getAlpha()) > 64 || std::abs ((int) here.getRed() - (int) q.getRed()) > 64
            || std::abs ((int) here.getGreen() - (int) q.getGreen()) > 64 || std::abs ((int) here.getBlue() - (int) q.getBlue()) > 64;
    };
    return (x + 1 < image.getWidth() && far (pixelAt (image, { x + 1, y }))) || (y + 1 < image.getHeight() && far (pixelAt (image, { x, y + 1 })));
}

/** One edge pixel in oneIn moved by 40 levels up or down in every channel, as another rasteriser's
    smoothing of an edge might. */
juce::Image withEdgeJitter (const juce::Image& image, int oneIn)
{
    const auto original = image.createCopy();
    juce::Random random (7);
    return changedPixels (image, image.getBounds(), [&] (int x, int y, juce::PixelARGB& p)
    {
        if (! onAnEdge (original, x, y) || random.nextInt (oneIn) != 0)
            return;

        const auto by = random.nextBool() ? 40 : -40;
        const auto alpha = juce::jlimit (0, 255, (int) p.getAlpha() + (p.getAlpha() == 255 ? 0 : by));
        const auto move = [&] (juce::uint8 v) { return (juce::uint8) juce::jlimit (0, alpha, (int) v + by); };
        p.setARGB ((juce::uint8) alpha, move (p.getRed()), move (p.getGreen()), move (p.getBlue()));
    });
}

/** Every colour channel one level brighter, as another machine's rounding of a blend might. */
juce::Image brighterByOne (const juce::Image& image)
{
    return changedPixels (image, image.getBounds(), [] (int, int, juce::PixelARGB& p)
    {
        const auto up = [&p] (juce::uint8 v) { return (juce::uint8) juce::jmin ((int) p.getAlpha(), (int) v + 1); };
        p.setARGB (p.getAlpha(), up (p.getRed()), up (p.getGreen()), up (p.getBlue()));
    });
}

/** In each of the rows, the pixel left of the first glyph pixel (brighter than the background by
    more than 100) made like that glyph pixel: a stem one pixel wider, as hinting might draw it. */
juce::Image withStemWidened (const juce::Image& image, juce::Rectangle<int> rows)
{
    auto copy = image.createCopy();
    const auto background = pixelAt (image, rows.getPosition());

    for (int y = rows.getY(); y < rows.getBottom(); ++y)
        for (int x = rows.getX() + 1; x < rows.getRight(); ++x)
            if (const auto p = pixelAt (image, { x, y }); (int) p.getGreen() - (int) background.getGreen() > 100)
            {
                copy = changedPixels (copy, { x - 1, y, 1, 1 }, [p] (int, int, juce::PixelARGB& q) { q = p; });
                break;
            }

    return copy;
}

/** Every colour channel of the area moved by levels (kept within the pixel's alpha), as a widget
    drawn in a slightly other colour. */
juce::Image recoloured (const juce::Image& image, juce::Rectangle<int> area, int levels)
{
    return changedPixels (image, area, [levels] (int, int, juce::PixelARGB& p)
    {
        const auto move = [&p, levels] (juce::uint8 v) { return (juce::uint8) juce::jlimit (0, (int) p.getAlpha(), (int) v + levels); };
        p.setARGB (p.getAlpha(), move (p.getRed()), move (p.getGreen()), move (p.getBlue()));
    });
}

/** Every channel one level darker. */
juce::Image darkerByOne (const juce::Image& image)
{
    return changedPixels (image, image.getBounds(), [] (int, int, juce::PixelARGB& p)
    {
        const auto down = [] (juce::uint8 v) { return (juce::uint8) juce::jmax (0, (int) v - 1); };
        p.setARGB (p.getAlpha(), down (p.getRed()), down (p.getGreen()), down (p.getBlue()));
    });
}

/** Edge smoothing under another gamma: each channel of a pixel on an edge (its neighbourhood spans
    more than 64 levels) placed at coverage^(1/gamma) between its neighbourhood's darkest and
    brightest, as a rasteriser that blends its coverage through a gamma curve would. */
juce::Image withEdgeGamma (const juce::Image& image, double gamma)
{
    const auto original = image.createCopy();
    return changedPixels (image, image.getBounds(), [&] (int x, int y, juce::PixelARGB& p)
    {
        int lo[4] = { 255, 255, 255, 255 }, hi[4] = {};
        for (int ny = juce::jmax (0, y - 1); ny <= juce::jmin (image.getHeight() - 1, y + 1); ++ny)
            for (int nx = juce::jmax (0, x - 1); nx <= juce::jmin (image.getWidth() - 1, x + 1); ++nx)
            {
                const auto q = pixelAt (original, { nx, ny });
                const int v[4] = { q.getAlpha(), q.getRed(), q.getGreen(), q.getBlue() };
                for (int c = 0; c < 4; ++c)
                {
                    lo[c] = juce::jmin (lo[c], v[c]);
                    hi[c] = juce::jmax (hi[c], v[c]);
                }
            }
        const int v[4] = { p.getAlpha(), p.getRed(), p.getGreen(), p.getBlue() };
        int out[4];
        for (int c = 0; c < 4; ++c)
        {
            out[c] = v[c];
            if (hi[c] - lo[c] > 64)
                out[c] = lo[c] + juce::roundToInt (std::pow ((double) (v[c] - lo[c]) / (hi[c] - lo[c]), 1.0 / gamma) * (hi[c] - lo[c]));
        }
        out[0] = juce::jmax (out[0], out[1], out[2], out[3]); // premultiplied: no colour above its alpha
        p.setARGB ((juce::uint8) out[0], (juce::uint8) out[1], (juce::uint8) out[2], (juce::uint8) out[3]);
    });
}

/** The old rule: only the four whole-image checks, the small-place checks switched off. */
SnapshotTolerance wholeImageChecksOnly()
{
    SnapshotTolerance t;
    t.maxStrongCluster = std::numeric_limits<int>::max();
    t.maxFlatCluster = std::numeric_limits<int>::max();
    return t;
}

TEST (SnapshotHarness, TheSampleSceneMatchesItsGolden)
{
    ScopedSnapshotLook look;
    SampleScene scene;
    EXPECT_TRUE (matchesGolden (scene, "harness_sample_scene"));
    EXPECT_TRUE (matchesGolden (scene, "harness_sample_scene_x2", 2.0f));
}

TEST (SnapshotHarness, LetsThroughSmoothingButNotMovesOrRecolours)
{
    ScopedSnapshotLook look;
    const SnapshotTolerance tolerance;
    const auto reference = throughPng (render());

    struct Case
    {
        const char* what;
        juce::Image image;
        bool passes;
    };
    const Case cases[] = {
        { "the same drawing", render(), true },
        // Everything 1/20 pixel off: edges smooth a little differently, as another rasteriser's would.
        { "1/20 pixel off", render ({ 0.05f, 0.05f }), true },
        { "every channel of every pixel up to a level off", withNoise (reference, 1), true },
        // Grain over the flat panel, which no rasteriser's rounding leaves.
        { "every channel of every pixel up to 12 off", withNoise (reference, 12), false },
        { "a quarter pixel off", render ({ 0.25f, 0.25f }), false },
        { "one pixel right", render ({ 1.0f, 0.0f }), false },
        { "one pixel down", render ({ 0.0f, 1.0f }), false },
        { "the accent turned to the error colour", render ({}, Palette::error), false },
        { "the accent a little darker", render ({}, 0xFFD0A010), false },
        // Too faint for any single pixel to count, but the whole panel moved the same way.
        { "the panel 8 levels lighter", render ({}, Palette::accent, 0xCC080808), false },
        { "a different size", juce::Image (juce::Image::ARGB, 161, 60, true), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto comparison = compareImages (c.image, reference, tolerance);
        EXPECT_EQ (comparison.passes (tolerance), c.passes) << comparison.describe();
    }

    // A handful of stray pixels is below the fraction; many are not.
    auto speckled = reference.createCopy();
    const auto speckle = [&speckled] (int count)
    {
        for (int i = 0; i < count; ++i)
            speckled.setPixelAt ((i * 37) % 160, (i * 11) % 60, juce::Colours::magenta);
    };
    speckle (15);
    EXPECT_TRUE (compareImages (speckled, reference, tolerance).passes (tolerance));
    speckle (200);
    EXPECT_FALSE (compareImages (speckled, reference, tolerance).passes (tolerance));
}

TEST (SnapshotHarness, SeesAMissingOrChangedElementOnTheGoldensAtAnySize)
{
    const SnapshotTolerance tolerance;
    const auto screen = loadGolden ("standalone_default_screen");   // the whole window, 788x722
    const auto timecodeScreen = loadGolden ("harness_timecode_screen"); // the same, showing the emulator's timecode
    const auto unavailable = loadGolden ("not_available_screen");   // 780x564
    const auto footer = loadGolden ("footer_spinner");
    const auto footerCheck = loadGolden ("footer_check");
    const auto spinner = loadGolden ("status_spinner");
    const auto spinnerQuarter = loadGolden ("status_spinner_quarter");
    const auto statusCheck = loadGolden ("status_check");
    const auto spinboxMiddle = loadGolden ("spinbox_middle");       // "6"
    const auto spinboxBottom = loadGolden ("spinbox_bottom_end");   // "0", the down arrow dimmed

    for (const auto* image : { &screen, &timecodeScreen, &unavailable, &footer, &footerCheck, &spinner, &spinnerQuarter, &statusCheck, &spinboxMiddle, &spinboxBottom })
        ASSERT_TRUE (image->isValid());

    // Where the elements are in those goldens.
    const juce::Rectangle<int> statusText { 37, 686, 84, 18 }, timecode { 200, 72, 310, 18 }, singerName { 114, 428, 82, 16 },
        powerReadout { 471, 345, 33, 15 }, singerLabel { 62, 429, 44, 16 }, statusSpinner { 20, 687, 14, 14 },
        pitchbendDownArrow { 307, 611, 12, 10 };
    const juce::Rectangle<int> reasonLine { 262, 276, 256, 14 }, faqLink { 325, 312, 130, 16 };
    const juce::Rectangle<int> footerIcon { 14, 15, 20, 18 }, statusIcon { 0, 2, 44, 44 };
    const juce::Rectangle<int> spinboxDigit { 135, 150, 37, 45 }, spinboxDownArrow { 205, 183, 35, 25 }, spinboxLabel { 66, 26, 230, 50 };

    struct Case
    {
        const char* what;
        const juce::Image& golden;
        juce::Image damaged;
    };
    const Case cases[] = {
        // The whole window.
        { "the status line, timecode, singer's name and Power readout erased together", timecodeScreen,
          erased (erased (erased (erased (timecodeScreen, statusText, { 36, 686 }), timecode, { 199, 72 }), singerName, { 113, 428 }),
                  powerReadout, { 470, 345 }) },
        { "the status line erased", screen, erased (screen, statusText, { 36, 686 }) },
        { "the timecode erased", timecodeScreen, erased (timecodeScreen, timecode, { 199, 72 }) },
        { "the singer's name erased", screen, erased (screen, singerName, { 113, 428 }) },
        { "the label Singer erased", screen, erased (screen, singerLabel, { 61, 429 }) },
        { "the Power readout erased", screen, erased (screen, powerReadout, { 470, 345 }) },
        { "the status spinner erased", screen, erased (screen, statusSpinner, { 19, 687 }) },
        { "the tempo's 2 turned to 0", timecodeScreen, copiedWithin (timecodeScreen, { 217, 72 }, { 208, 72, 9, 18 }) },
        { "the pitchbend range's down arrow dimmed", screen, dimmed (screen, pitchbendDownArrow, { 306, 611 }) },
        { "the status spinner not turned on", screen, turnedAQuarter (screen, statusSpinner) },
        { "the reason line and the FAQ link erased", unavailable,
          erased (erased (unavailable, reasonLine, { 261, 276 }), faqLink, { 324, 312 }) },
        { "the reason line erased", unavailable, erased (unavailable, reasonLine, { 261, 276 }) },
        { "the FAQ link erased", unavailable, erased (unavailable, faqLink, { 324, 312 }) },
        // A footer and smaller widgets.
        { "the footer's spinner erased", footer, erased (footer, footerIcon, { 13, 15 }) },
        { "the footer's check mark erased", footerCheck, erased (footerCheck, footerIcon, { 13, 15 }) },
        { "the status check mark erased", statusCheck, erased (statusCheck, statusIcon, { 599, 2 }) },
        { "the spinner a quarter turn on", spinner, spinnerQuarter },
        { "the spinner not turned on", spinnerQuarter, spinner },
        { "the spinbox showing 0 with its down arrow dimmed instead of 6", spinboxMiddle, spinboxBottom },
        { "the spinbox showing 6 instead of 0", spinboxBottom, spinboxMiddle },
        { "the spinbox's digit 6 turned to 0", spinboxMiddle, takenFrom (spinboxMiddle, spinboxBottom, spinboxDigit) },
        { "the spinbox's down arrow dimmed", spinboxMiddle, takenFrom (spinboxMiddle, spinboxBottom, spinboxDownArrow) },
        { "the spinbox's label erased", spinboxMiddle, erased (spinboxMiddle, spinboxLabel, { 65, 26 }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto comparison = compareImages (c.damaged, c.golden, tolerance);
        EXPECT_FALSE (comparison.passes (tolerance)) << comparison.describe();
    }
}

// What a user sees though only a few pixels change: a decimal point, a colon or a digit; a widget
// recoloured by 20 to 30 levels; the gear drawn 2 % smaller; a faint separator or an unlit dot
// gone. Each is made on the committed goldens (or by drawing the gear again) and must fail; the
// line printed for each says how the whole-image checks alone took it.
TEST (SnapshotHarness, SeesSmallGlyphsAndColourSlipsOnTheGoldens)
{
    ScopedSnapshotLook look;
    const SnapshotTolerance tolerance;
    const auto screen = loadGolden ("standalone_default_screen"); // the whole window, 788x722
    const auto settings = loadGolden ("settings_window_bottom");  // 272x536
    const auto footer = loadGolden ("footer_message");            // 780x48
    const auto gear = loadGolden ("icon_settings");               // at twice the size
    for (const auto* image : { &screen, &settings, &footer, &gear })
        ASSERT_TRUE (image->isValid());

    // The gear drawn 2 % smaller about its centre, as the header's button paints it.
    Zel::lrva::LiravaIconButton button (juce::ImageCache::getFromMemory (BinaryData::image_icon_settings_button_normal_png,
                                                                           BinaryData::image_icon_settings_button_normal_pngSize));
    button.setSize (26, 26);
    const auto gearAt = [&] (float size)
    {
        juce::Image image (juce::Image::ARGB, 52, 52, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.fillAll (look.get().findColour (Zel::lrva::LiravaLook::editorBackgroundColourId));
        g.addTransform (juce::AffineTransform::scale (size, size, 13.0f, 13.0f).scaled (2.0f));
        button.paintEntireComponent (g, true);
        return image;
    };
    ASSERT_TRUE (compareImages (gearAt (1.0f), gear, tolerance).passes (tolerance)) << "the gear as the golden has it";

    // The same on the whole window: the button drawn at its size in its place there, at 98 %.
    const auto buttonAt = [&] (float size)
    {
        juce::Image image (juce::Image::ARGB, 26, 26, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.fillAll (juce::Colour (pixelAt (screen, { 614, 80 }))); // the header beside the gear
        g.addTransform (juce::AffineTransform::scale (size, size, 13.0f, 13.0f));
        button.paintEntireComponent (g, true);
        return image;
    };
    const auto wholeButton = buttonAt (1.0f);
    juce::Point<int> gearPlace;
    std::int64_t leastDistance = std::numeric_limits<std::int64_t>::max();
    for (int y = 60; y < 80; ++y)
        for (int x = 605; x < 635; ++x)
        {
            std::int64_t distance = 0;
            for (int v = 0; v < 26; ++v)
                for (int u = 0; u < 26; ++u)
                {
                    const auto p = pixelAt (screen, { x + u, y + v }), q = pixelAt (wholeButton, { u, v });
                    distance += std::abs ((int) p.getRed() - (int) q.getRed()) + std::abs ((int) p.getGreen() - (int) q.getGreen());
                }
            if (distance < leastDistance)
            {
                leastDistance = distance;
                gearPlace = { x, y };
            }
        }
    ASSERT_EQ (leastDistance, 0) << "the gear is not where the window has it (best at " << gearPlace.toString() << ")";
    const auto smallerButton = buttonAt (0.98f);
    const auto gearOnWindowAt98 = changedPixels (screen, { gearPlace.x, gearPlace.y, 26, 26 }, [&] (int x, int y, juce::PixelARGB& p)
    {
        p = pixelAt (smallerButton, juce::Point<int> (x, y) - gearPlace);
    });
    const auto gearOnWindowAt100 = changedPixels (screen, { gearPlace.x, gearPlace.y, 26, 26 }, [&] (int x, int y, juce::PixelARGB& p)
    {
        p = pixelAt (wholeButton, juce::Point<int> (x, y) - gearPlace);
    });
    ASSERT_TRUE (compareImages (gearOnWindowAt100, screen, tolerance).passes (tolerance)) << "the gear where the window has it";

    // Where the elements are in those goldens.
    const juce::Rectangle<int> outputPoint { 636, 341, 3, 3 }, tempoPoint { 227, 83, 3, 3 }, secondsPoint { 403, 83, 3, 3 },
        lastDot { 115, 697, 3, 2 }, separator { 40, 527, 322, 2 }, unlitDot { 677, 333, 10, 9 };
    const juce::Rectangle<int> formantKnob { 284, 188, 68, 68 }, singerRow { 58, 426, 200, 20 }, timecodeBox { 193, 67, 418, 26 },
        gearButton { 619, 67, 26, 26 }, levelMeter { 736, 138, 20, 494 }, footerBar { 0, 672, 788, 50 };
    const juce::Rectangle<int> footerPeriod { 278, 27, 3, 2 };
    const juce::Rectangle<int> versionColonTop { 57, 66, 2, 2 }, versionColonBottom { 57, 71, 2, 2 }, versionPoint1 { 70, 71, 2, 2 },
        versionPoint2 { 79, 71, 2, 2 }, yearSix { 126, 363, 5, 7 }, secondsFive { 160, 363, 5, 7 };

    struct Case
    {
        const char* what;
        const juce::Image& golden;
        juce::Image damaged;
    };
    // The window as it shows the emulated transport's timecode: its smallest glyphs.
    const auto timecodeScreen = loadGolden ("harness_timecode_screen");
    ASSERT_TRUE (timecodeScreen.isValid());
    const Case cases[] = {
        { "the decimal point of 0.0 dB erased", screen, erased (screen, outputPoint, { 636, 338 }) },
        { "the decimal point of 120.00 erased", timecodeScreen, erased (timecodeScreen, tempoPoint, { 227, 80 }) },
        { "the decimal point of the timecode's 00.000 erased", timecodeScreen, erased (timecodeScreen, secondsPoint, { 403, 80 }) },
        { "the last dot of Generating... erased", screen, erased (screen, lastDot, { 115, 694 }) },
        { "the footer message's final period erased", footer, erased (footer, footerPeriod, { 278, 24 }) },
        { "the system information's year 2026 turned to 2025", settings, copiedWithin (settings, secondsFive.getPosition(), yearSix) },
        { "the system information's time 3:04:05 turned to 3:04:06", settings, copiedWithin (settings, yearSix.getPosition(), secondsFive) },
        { "the colon of Version: erased", settings,
          erased (erased (settings, versionColonTop, { 57, 64 }), versionColonBottom, { 57, 69 }) },
        { "the first decimal point of 1.2.5 erased", settings, erased (settings, versionPoint1, { 70, 68 }) },
        { "the second decimal point of 1.2.5 erased", settings, erased (settings, versionPoint2, { 79, 68 }) },
        { "the Formant knob 20 levels lighter", screen, recoloured (screen, formantKnob, 20) },
        { "the Formant knob 30 levels darker", screen, recoloured (screen, formantKnob, -30) },
        { "the singer row 20 levels lighter", screen, recoloured (screen, singerRow, 20) },
        { "the timecode box 25 levels lighter", timecodeScreen, recoloured (timecodeScreen, timecodeBox, 25) },
        { "the gear 20 levels darker", screen, recoloured (screen, gearButton, -20) },
        { "the level meter 20 levels lighter", screen, recoloured (screen, levelMeter, 20) },
        { "the footer 20 levels lighter", screen, recoloured (screen, footerBar, 20) },
        { "the gear drawn at 98 %", gear, gearAt (0.98f) },
        { "the window's gear drawn at 98 %", screen, gearOnWindowAt98 },
        // The outlines are unhinted: no machine draws a stem wider, and three rows of it make a bolder letter.
        { "a stem of the window's status line a pixel wider", screen, withStemWidened (screen, { 37, 692, 20, 3 }) },
        { "the identity separator erased", screen, erased (screen, separator, { 200, 525 }) },
        { "the output's unlit indicator dot erased", screen, erased (screen, unlitDot, { 676, 331 }) },
    };

    const auto wholeImageOnly = wholeImageChecksOnly();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto comparison = compareImages (c.damaged, c.golden, tolerance);
        std::cout << "[ attack   ] " << c.what << ": whole-image checks alone "
                  << (comparison.passes (wholeImageOnly) ? "pass it" : "fail it") << ", the rule "
                  << (comparison.passes (tolerance) ? "passes it" : "fails it") << " (" << comparison.describe() << ")\n";
        EXPECT_FALSE (comparison.passes (tolerance)) << comparison.describe();
    }
}

TEST (SnapshotHarness, LetsThroughHowAnotherMachineMightDrawTheGoldens)
{
    ScopedSnapshotLook look;
    const SnapshotTolerance tolerance;

    const auto screen = loadGolden ("standalone_default_screen");
    const auto unavailable = loadGolden ("not_available_screen");
    const auto spinner = loadGolden ("status_spinner");
    const auto spinbox = loadGolden ("spinbox_middle");
    const auto knob = loadGolden ("lirava_knob_small");
    const auto settings = loadGolden ("settings_window_bottom");

    for (const auto* image : { &screen, &unavailable, &spinner, &spinbox, &knob, &settings })
        ASSERT_TRUE (image->isValid());

    const auto scene = [] (juce::Point<float> textShift, float scale)
    {
        SampleScene s;
        s.textShift = textShift;
        return throughPng (renderComponent (s, scale));
    };

    struct Case
    {
        const char* what;
        juce::Image reference;
        juce::Image other;
    };
    const Case cases[] = {
        { "the window's edges jittered", screen, withEdgeJitter (screen, 12) },
        { "the not-available screen's edges jittered", unavailable, withEdgeJitter (unavailable, 12) },
        { "the status line's edges jittered", spinner, withEdgeJitter (spinner, 12) },
        { "the spinbox's edges jittered", spinbox, withEdgeJitter (spinbox, 12) },
        { "a knob's edges jittered", knob, withEdgeJitter (knob, 12) },
        { "the window a level brighter", screen, brighterByOne (screen) },
        { "the window a level darker", screen, darkerByOne (screen) },
        { "every channel of the window up to a level off", screen, withNoise (screen, 1) },
        { "the settings window up to a level off", settings, withNoise (settings, 1) },
        { "the window's edges smoothed under a gamma of 1.2", screen, withEdgeGamma (screen, 1.2) },
        { "the window's edges smoothed under a gamma of 1/1.2", screen, withEdgeGamma (screen, 1.0 / 1.2) },
        { "the settings window's edges smoothed under a gamma of 1.2", settings, withEdgeGamma (settings, 1.2) },
        { "a knob's edges smoothed under a gamma of 1.2", knob, withEdgeGamma (knob, 1.2) },
        { "the spinbox a level brighter", spinbox, brighterByOne (spinbox) },
        { "a stem of the status text a pixel wider", spinner, withStemWidened (spinner, { 56, 14, 20, 3 }) },
        { "the scene's text 1/10 pixel right", scene ({}, 1.0f), scene ({ 0.1f, 0.0f }, 1.0f) },
        { "the scene's text 1/8 pixel right", scene ({}, 1.0f), scene ({ 0.125f, 0.0f }, 1.0f) },
        { "the scene's text 1/20 pixel right at twice the size", scene ({}, 2.0f), scene ({ 0.05f, 0.0f }, 2.0f) },
        { "the scene's text 1/16 pixel right at twice the size", scene ({}, 2.0f), scene ({ 0.0625f, 0.0f }, 2.0f) },
        { "the scene's text 1/8 pixel left", scene ({}, 1.0f), scene ({ -0.125f, 0.0f }, 1.0f) },
        { "the window's edges smoothed under a gamma of 1.1", screen, withEdgeGamma (screen, 1.1) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto comparison = compareImages (c.other, c.reference, tolerance);
        EXPECT_TRUE (comparison.passes (tolerance)) << comparison.describe();
        EXPECT_FALSE (compareImages (c.other, c.reference, { 0, 0.0, 1.0 }).passes ({ 0, 0.0, 1.0 }))
            << "the change is there to be let through";
    }
}

TEST (SnapshotHarness, AFailureWritesTheActualAndADifferenceImage)
{
    ScopedSnapshotLook look;
    juce::TemporaryFile goldens, output;
    goldens.getFile().createDirectory();
    const auto reference = render();

    // No golden and not recording: a failure that leaves the rendering and says how to record.
    auto result = matchesGoldenIn (reference, "scene", {}, goldens.getFile(), output.getFile(), false);
    EXPECT_FALSE (result);
    EXPECT_NE (std::string (result.message()).find ("LIRAVA_RECORD_GOLDENS=1"), std::string::npos) << result.message();
    EXPECT_TRUE (output.getFile().getChildFile ("scene.actual.png").existsAsFile());
    EXPECT_FALSE (goldens.getFile().getChildFile ("scene.png").exists()) << "nothing is recorded unasked";

    // Recording writes the golden, and the same drawing then matches it.
    EXPECT_TRUE (matchesGoldenIn (reference, "scene", {}, goldens.getFile(), output.getFile(), true));
    EXPECT_TRUE (goldens.getFile().getChildFile ("scene.png").existsAsFile());
    EXPECT_TRUE (matchesGoldenIn (reference, "scene", {}, goldens.getFile(), output.getFile(), false));
    EXPECT_FALSE (output.getFile().getChildFile ("scene.actual.png").exists()) << "a pass clears an old failure's files";

    // A moved drawing fails and leaves both images, named in the message.
    result = matchesGoldenIn (render ({ 2.0f, 0.0f }), "scene", {}, goldens.getFile(), output.getFile(), false);
    EXPECT_FALSE (result);
    const auto message = std::string (result.message());
    EXPECT_NE (message.find (output.getFile().getFullPathName().toStdString()), std::string::npos) << message;
    EXPECT_NE (message.find ("scene.diff.png"), std::string::npos) << message;

    const auto actual = juce::ImageFileFormat::loadFrom (output.getFile().getChildFile ("scene.actual.png"));
    const auto difference = juce::ImageFileFormat::loadFrom (output.getFile().getChildFile ("scene.diff.png"));
    ASSERT_TRUE (actual.isValid());
    ASSERT_TRUE (difference.isValid());
    EXPECT_EQ (actual.getBounds(), reference.getBounds());
    EXPECT_EQ (difference.getBounds(), reference.getBounds());

    // The difference image marks changed pixels red and leaves the rest dark.
    int red = 0;
    for (int y = 0; y < difference.getHeight(); ++y)
        for (int x = 0; x < difference.getWidth(); ++x)
            if (const auto p = difference.getPixelAt (x, y); p.getRed() >= 128 && p.getGreen() == 0)
                ++red;
    EXPECT_GT (red, 50);
    EXPECT_LT (red, reference.getWidth() * reference.getHeight() / 2);

    goldens.getFile().deleteRecursively();
    output.getFile().deleteRecursively();
}

TEST (SnapshotHarness, SnapshotsDrawDefaultFontsWithTheEmbeddedFace)
{
    ScopedSnapshotLook look;

    // JUCE's own controls ask for the default sans-serif; under the snapshot look that is the
    // embedded Roboto Medium, never a font of the machine.
    const auto typeface = juce::Font (14.0f).getTypefacePtr();
    EXPECT_EQ (typeface, Zel::lrva::TypefaceProvider::getInstance()->getTypeface (Zel::lrva::robotoMedium));
    EXPECT_EQ (typeface->getName(), "Roboto");
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &look.get());

    juce::Label label;
    {
        ScopedSnapshotLook onLabel (label);
        EXPECT_EQ (&label.getLookAndFeel(), &onLabel.get());
    }
    EXPECT_EQ (&label.getLookAndFeel(), &look.get()) << "the inner look is taken off again";
}

} // namespace
