// The snapshot harness itself: what its comparison lets through (edge smoothing, the PNG round
// trip) and what it catches (a shift, a recolour, a size change), what a failure leaves behind,
// and that snapshots draw text with the embedded fonts.
#include "SnapshotSupport.h"

#include "ui/kit/Fonts.h"
#include "ui/kit/Palette.h"
#include "ui/kit/TypefaceProvider.h"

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
        g.drawText ("Lirava 1.2.5", 48, 14, 104, 20, juce::Justification::centredLeft);
    }

    juce::Point<float> offset;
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
        // Everything a tenth of a pixel off: edges smooth differently, as another rasteriser's might.
        // Everything 1/20 pixel off: edges smooth a little differently, as another rasteriser's would.
        { "1/20 pixel off", render ({ 0.05f, 0.05f }), true },
        { "every channel of every pixel up to 12 off", withNoise (reference, 12), true },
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
