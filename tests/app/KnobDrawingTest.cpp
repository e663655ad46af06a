// The rotary knob drawing: its geometry by type and hover factor (with the worked example), what
// it draws when, and goldens of every type.
#include <functional>

#include "ScreenTestSupport.h"
#include "SnapshotSupport.h"

#include "ui/kit/HeldImages.h"
#include "ui/kit/KnobDrawing.h"
#include "ui/kit/LiravaDropDownButton.h"
#include "ui/kit/LiravaLook.h"

namespace
{
using namespace Zel::lrva;
constexpr float pi = juce::MathConstants<float>::pi;
// Clockwise from 12 o'clock these are 216 and 504 degrees, so the sweep covers 288 degrees from
// lower left to lower right, and its midpoint, 360, is straight up.
constexpr float startAngle = 1.2f * pi, endAngle = 2.8f * pi; // JUCE's rotary defaults

TEST (KnobDrawing, TheWorkedExampleComesOut)
{
    // "Medium" at rest in a 60 x 60 area at (0, 0).
    const auto layout = computeKnobLayout ("Medium", 0.0f, 0, 0, 60, 60, 0.5f, startAngle, endAngle);
    EXPECT_EQ (layout.centre, juce::Point<float> (30.0f, 30.0f));
    EXPECT_FLOAT_EQ (layout.arcWidth, 3.2f);
    // The stroke's middle line lies half a stroke inside the Medium radius of 28: 28 - 3.2 / 2 =
    // 26.4.
    EXPECT_FLOAT_EQ (layout.arcRadius, 26.4f);
    EXPECT_FLOAT_EQ (layout.pointerWidth, 2.0f);
    // The face radius 20 less the pointer's rest width 2 and half the arc width 1.6 gives 16.4.
    // Taking off the pointer's length, 12 - 3.2 = 8.8, leaves 7.6 for the inner end.
    EXPECT_FLOAT_EQ (layout.pointerOuterRadius, 16.4f);
    EXPECT_FLOAT_EQ (layout.pointerInnerRadius, 7.6f);

    // The 80-pixel medium face is drawn 40 pixels wide, centred at (30, 30).
    const auto face = getKnobFaceTransform (80, 80, layout.centre);
    // Mapping two opposite corners checks scale and position together: (0, 0) lands on (10, 10)
    // and (80, 80) on (50, 50).
    const auto topLeft = juce::Point<float> (0.0f, 0.0f).transformedBy (face);
    const auto bottomRight = juce::Point<float> (80.0f, 80.0f).transformedBy (face);
    EXPECT_EQ (juce::Rectangle<float> (topLeft, bottomRight), juce::Rectangle<float> (10.0f, 10.0f, 40.0f, 40.0f));

    // Integer halves: an odd-sized image is placed by its truncated half.
    EXPECT_EQ (juce::Point<float> (0.0f, 0.0f).transformedBy (getKnobFaceTransform (65, 65, { 30.0f, 30.0f })),
               juce::Point<float> (14.0f, 14.0f));
}

// Checks computeKnobLayout against a table, then checks the relations that tie radii, pointer and
// dot together. A named type keeps its radii as the factor changes, while its stroke widths move
// linearly: Large goes from 4.1 at 0 to 7 at 1, so 0.5 gives 5.55.
TEST (KnobDrawing, GeometryByTypeAndFactor)
{
    struct Case
    {
        const char* type;
        float factor;
        int width, height;
        float arcRadius, faceRadius, pointerSpan, arcWidth, pointerWidth;
        const char* face;
        const char* hoverFace;
    };
    // The last two rows take their radii from the shorter side: 80 x 50 gives 50 / 2 = 25 for the
    // arc and 50 / 3 for the face, and 40 x 90 gives 20 and 40 / 3.
    const Case cases[] = {
        { "Small",  0.0f, 50, 50, 22.0f, 16.0f, 10.0f, 2.5f, 2.0f, "image_knob_small_base_normal_png", "image_knob_small_base_hover_png" },
        { "Small",  1.0f, 50, 50, 22.0f, 16.0f, 10.0f, 3.3f, 4.0f, "image_knob_small_base_normal_png", "image_knob_small_base_hover_png" },
        { "Medium", 1.0f, 66, 66, 28.0f, 20.0f, 12.0f, 4.4f, 4.0f, "image_knob_medium_base_normal_png", "image_knob_medium_base_hover_png" },
        { "Large",  0.0f, 150, 150, 70.0f, 58.0f, 24.0f, 4.1f, 4.0f, "image_knob_large_base_normal_png", "image_knob_large_base_hover_png" },
        { "Large",  0.5f, 150, 150, 70.0f, 58.0f, 24.0f, 5.55f, 6.0f, "image_knob_large_base_normal_png", "image_knob_large_base_hover_png" },
        { "Large",  1.0f, 150, 150, 70.0f, 58.0f, 24.0f, 7.0f, 8.0f, "image_knob_large_base_normal_png", "image_knob_large_base_hover_png" },
        // Not clamped: a factor past 1 blends on.
        { "Medium", 2.0f, 66, 66, 28.0f, 20.0f, 12.0f, 5.6f, 6.0f, "image_knob_medium_base_normal_png", "image_knob_medium_base_hover_png" },
        // Anything else (compared exactly) follows the area, with 2-pixel strokes and the medium face.
        { "",       0.0f, 80, 50, 25.0f, 50.0f / 3.0f, 10.0f, 2.0f, 2.0f, "image_knob_medium_base_normal_png", "image_knob_medium_base_normal_png" },
        { "small",  1.0f, 40, 90, 20.0f, 40.0f / 3.0f, 10.0f, 2.0f, 2.0f, "image_knob_medium_base_normal_png", "image_knob_medium_base_normal_png" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("'") + c.type + "' at " + juce::String (c.factor));
        // An origin away from zero shows that the area's position reaches the centre: a 50 x 50
        // area at (5, 7) is centred at (30, 32).
        const auto layout = computeKnobLayout (c.type, c.factor, 5, 7, c.width, c.height, 0.25f, startAngle, endAngle);
        EXPECT_FLOAT_EQ (layout.geometry.arcRadius, c.arcRadius);
        EXPECT_FLOAT_EQ (layout.geometry.faceRadius, c.faceRadius);
        EXPECT_FLOAT_EQ (layout.geometry.pointerSpan, c.pointerSpan);
        EXPECT_NEAR (layout.arcWidth, c.arcWidth, 1.0e-5f);
        EXPECT_NEAR (layout.pointerWidth, c.pointerWidth, 1.0e-5f);
        EXPECT_STREQ (layout.geometry.normalFace, c.face);
        EXPECT_STREQ (layout.geometry.hoverFace, c.hoverFace);

        EXPECT_EQ (layout.centre, juce::Point<float> (5.0f + (float) c.width / 2.0f, 7.0f + (float) c.height / 2.0f));
        EXPECT_NEAR (layout.arcRadius, c.arcRadius - c.arcWidth / 2.0f, 1.0e-5f) << "the arc's outer edge on R";

        // The pointer reaches from Q minus the rest width, and is L - a long whatever the factor.
        EXPECT_NEAR (layout.pointerOuterRadius, c.faceRadius - layout.geometry.pointerWidthRest - c.arcWidth / 2.0f, 1.0e-5f);
        // A wider arc shortens the pointer: Large goes from 24 - 4.1 = 19.9 at rest to 24 - 7 = 17
        // at factor 1.
        EXPECT_NEAR (layout.pointer.getLength(), c.pointerSpan - c.arcWidth, 1.0e-4f);

        // The dot: a circle of diameter a centred on the value arc's end.
        EXPECT_NEAR (layout.dot.getWidth(), c.arcWidth, 1.0e-5f);
        // Centred on the stroke's middle line and as wide as the stroke, the dot rounds off the
        // arc's end without reaching past either edge.
        EXPECT_NEAR (layout.dot.getCentre().getDistanceFrom (layout.centre), layout.arcRadius, 1.0e-4f);
    }
}

TEST (KnobDrawing, ThePointerPointsAtTheValue)
{
    struct Case { float position, expectedAngle; };
    for (const auto& c : { Case { 0.0f, startAngle }, Case { 1.0f, endAngle }, Case { 0.5f, 2.0f * pi } })
    {
        SCOPED_TRACE (c.position);
        const auto layout = computeKnobLayout ("Medium", 0.0f, 0, 0, 60, 60, c.position, startAngle, endAngle);
        EXPECT_FLOAT_EQ (layout.valueAngle, c.expectedAngle);

        // Both ends of the pointer lie on the ray at that angle (clockwise from 12 o'clock).
        for (const auto end : { layout.pointer.getStart(), layout.pointer.getEnd() })
        {
            const auto towards = end - layout.centre;
            // Screen y grows downwards, so negating it and passing x first makes atan2 measure
            // clockwise from straight up.
            const auto angle = std::atan2 (towards.x, -towards.y);
            // atan2 stays within half a turn either way while the expected angles run up to 2.8
            // pi, so whole turns must be dropped before comparing. At position 0 it yields about
            // -0.8 pi, which is 1.2 pi less one turn.
            EXPECT_NEAR (std::remainder (angle - c.expectedAngle, 2.0f * pi), 0.0f, 1.0e-4f);
        }
        // The line starts at the outer end and finishes at the inner one; the coordinates below
        // rely on that direction.
        EXPECT_GT (layout.pointer.getStart().getDistanceFrom (layout.centre), layout.pointer.getEnd().getDistanceFrom (layout.centre));
    }

    // Halfway on the default angles is straight up: the pointer runs from (30, 13.6) to (30, 22.4).
    const auto up = computeKnobLayout ("Medium", 0.0f, 0, 0, 60, 60, 0.5f, startAngle, endAngle);
    EXPECT_NEAR (up.pointer.getStartX(), 30.0f, 1.0e-4f);
    // Pointing up, each end's y is the centre's y less its radius: 30 - 16.4 = 13.6 and 30 - 7.6 =
    // 22.4.
    EXPECT_NEAR (up.pointer.getStartY(), 13.6f, 1.0e-4f);
    EXPECT_NEAR (up.pointer.getEndY(), 22.4f, 1.0e-4f);
}

//==============================================================================
/** A rotary slider as the knobs make it, on its own look. */
struct KnobScene
{
    explicit KnobScene (const juce::String& type, int size, double value = 0.65, double factor = 0.0)
    {
        slider.setLookAndFeel (&look.get());
        slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        // Without a text box the whole square is left to the rotary drawing.
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (0.0, 1.0);
        slider.setValue (value, juce::dontSendNotification);
        // For an untyped knob the property stays unset instead of holding an empty string, so
        // drawing must cope with its absence.
        if (type.isNotEmpty())
            slider.getProperties().set ("LiravaKnobType", type);
        // The factor is set by hand, so a render shows one chosen point of the hover blend without
        // waiting for an animation.
        slider.getProperties().set ("AnimationFactor", factor);
        slider.setSize (size, size);
    }

    // The slider refers to the look without owning it, so it lets go while the look still exists.
    ~KnobScene() { slider.setLookAndFeel (nullptr); }

    juce::Image render (float scale = 1.0f)
    {
        return LiravaTest::renderComponent (slider, scale, look.get().findColour (LiravaLook::editorBackgroundColourId));
    }

    // Declared before the slider and therefore destroyed after it.
    LiravaTest::ScopedSnapshotLook look;
    juce::Slider slider;
};

// Counts pixels whose red, green and blue each differ from the colour by less than 40; alpha is
// ignored. For pure red, (216, 39, 39) counts and (215, 0, 0) does not, which leaves out most
// blended edge pixels.
int countPixels (const juce::Image& image, juce::Colour colour)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto p = image.getPixelAt (x, y); std::abs (p.getRed() - colour.getRed()) < 40
                                                         && std::abs (p.getGreen() - colour.getGreen()) < 40
                                                         && std::abs (p.getBlue() - colour.getBlue()) < 40)
                ++n;
    return n;
}

// Gives arc, track and pointer three unmistakable colours and tells from pixel counts which of
// them were drawn. The value starts at 1 so that the value arc would hide the track if it were
// still painted on the disabled knob.
TEST (KnobDrawing, ADisabledKnobShowsTheTrackAloneAndStillItsPointer)
{
    KnobScene scene ("Medium", 66, 1.0);
    auto& look = scene.look.get();
    look.setColour (LiravaLook::knobValueArcColourId, juce::Colours::red);
    look.setColour (LiravaLook::knobTrackColourId, juce::Colours::lime);
    look.setColour (LiravaLook::knobPointerColourId, juce::Colours::blue);

    const auto enabled = scene.render();
    EXPECT_GT (countPixels (enabled, juce::Colours::red), 200) << "at 1 the value arc covers the track";
    // A few track pixels may still show along the smoothed edges of the arc above it.
    EXPECT_LT (countPixels (enabled, juce::Colours::lime), 20);

    scene.slider.setEnabled (false);
    const auto disabled = scene.render();
    // Exactly zero, so neither the value arc nor anything else in its colour may remain.
    EXPECT_EQ (countPixels (disabled, juce::Colours::red), 0);
    EXPECT_GT (countPixels (disabled, juce::Colours::lime), 200);
    EXPECT_GT (countPixels (disabled, juce::Colours::blue), 10);

    // At 0 the value arc has no length.
    scene.slider.setEnabled (true);
    scene.slider.setValue (0.0);
    // The bound is ten and not zero, so a few red pixels at the arc's start are accepted.
    EXPECT_LT (countPixels (scene.render(), juce::Colours::red), 10);
}

TEST (KnobDrawing, ColoursComeFromTheLookNotTheSlider)
{
    KnobScene scene ("Small", 50);
    const auto before = scene.render();

    scene.slider.setColour (LiravaLook::knobTrackColourId, juce::Colours::red);
    scene.slider.setColour (LiravaLook::knobBodyColourId, juce::Colours::red);
    // Zero limits on both sides of the comparison ask for an exact match.
    EXPECT_TRUE (LiravaTest::compareImages (scene.render(), before, { 0, 0.0 }).passes ({ 0, 0.0 }))
        << "a colour set on one slider changes nothing";

    // The same colour id now set on the look must change the picture by more than the default
    // limits allow, which shows that the check above did not pass merely because the id is unused.
    scene.look.get().setColour (LiravaLook::knobTrackColourId, juce::Colours::red);
    EXPECT_FALSE (LiravaTest::compareImages (scene.render(), before, {}).passes ({}));
}

TEST (KnobDrawing, UnderThePointerTheNamedTypesShowTheirHoverFace)
{
    // Hovering here means the real pointer over a window that is on screen.
    LIRAVA_SKIP_WITHOUT_SCREEN();

    // Brightness at the face's centre tells the normal face from the hover face.
    struct Case { const char* type; int size; bool switches; };
    for (const auto& c : { Case { "Small", 50, true }, Case { "Medium", 66, true }, Case { "Large", 150, true }, Case { "", 66, false } })
    {
        SCOPED_TRACE (c.type);
        KnobScene scene (c.type, c.size);
        juce::Component window;
        window.setSize (200, 200);
        window.addAndMakeVisible (scene.slider);
        // Declared after the window, so it is destroyed before the window it refers to.
        LiravaTest::ScopedOnScreen screen (window);

        // Each call renders afresh. The pointer line stays clear of the centre pixel: its inner
        // end comes closest on Small, at 16 - 2 - 1.25 - 7.5 = 5.25 pixels, so the pixel shows the
        // face.
        const auto centre = [&] { return scene.render().getPixelAt (c.size / 2, c.size / 2); };
        const auto normal = centre();
        ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (scene.slider, { 3, 3 }));
        // Separates a pointer that never arrived from a face that failed to change.
        ASSERT_TRUE (scene.slider.isMouseOverOrDragging());
        const auto hovered = centre();

        if (c.switches)
            EXPECT_NE (normal, hovered);
        else
            EXPECT_EQ (normal, hovered) << "a knob of no named type keeps its face";

        // The switch must also work backwards once the pointer has left.
        ASSERT_TRUE (screen.moveAway());
        EXPECT_EQ (centre(), normal);
        window.removeChildComponent (&scene.slider);
    }
}

TEST (KnobDrawing, EveryTypeMatchesItsGolden)
{
    struct Case
    {
        const char* golden;
        const char* type;
        int size;
        double value, factor;
        float scale;
    };
    // No pointer is moved for these pictures, so the hovered entries get their wider strokes from
    // the factor alone: Medium at 1 has an arc 4.4 wide and a pointer 4 wide.
    const Case cases[] = {
        { "knob_small",           "Small",  50,  0.65, 0.0, 2.0f },
        { "knob_medium",          "Medium", 66,  0.65, 0.0, 2.0f },
        { "knob_large",           "Large",  150, 0.65, 0.0, 1.0f },
        { "knob_medium_hovered",  "Medium", 66,  0.3,  1.0, 2.0f },
        { "knob_large_half_hover", "Large", 150, 0.1,  0.5, 1.0f },
        { "knob_untyped",         "",       60,  0.9,  0.0, 2.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.golden);
        KnobScene scene (c.type, c.size, c.value, c.factor);
        EXPECT_TRUE (LiravaTest::matchesGolden (scene.render (c.scale), c.golden));
    }
}

} // namespace

TEST (HeldImages, PicturesPaintedWhileAnEditorIsOpenAreNotDecodedAgainAfterAnIdleSpell)
{
    // The image cache drops what nobody holds after an idle spell; releasing the unused images
    // now is that spell.
    struct Case { const char* name; std::function<juce::Image()> paint; };
    KnobScene small ("Small", 50), large ("Large", 150);
    LiravaTest::ScopedSnapshotLook look;
    Zel::lrva::LiravaDropDownButton dropDown;
    dropDown.setButtonText ("Style");
    dropDown.setSize (160, 28);
    const auto background = look.get().findColour (LiravaLook::editorBackgroundColourId);

    const Case cases[] = {
        { "small knob", [&] { return small.render(); } },
        { "large knob", [&] { return large.render(); } },
        { "drop-down arrow", [&] { return LiravaTest::renderComponent (dropDown, 1.0f, background); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ImageCache::releaseUnusedImages();
        // The reference picture, painted with no lease alive; the later paints must match it
        // exactly.
        const auto withoutEditor = c.paint();

        auto first = std::make_unique<Zel::lrva::HeldImages::Lease>();
        // Read after the lease exists, so only decoding done by the paint itself can raise the
        // count. Held images are thus decoded when first painted, not when the lease is taken.
        const auto decodesBefore = Zel::lrva::HeldImages::getDecodeCount();
        const auto painted = c.paint();
        EXPECT_GT (Zel::lrva::HeldImages::getDecodeCount(), decodesBefore) << "the picture is not drawn from the held images";
        EXPECT_TRUE (LiravaTest::compareImages (painted, withoutEditor, { 0, 0.0 }).passes ({ 0, 0.0 }));

        const auto decodesAfterFirstPaint = Zel::lrva::HeldImages::getDecodeCount();
        juce::ImageCache::releaseUnusedImages();
        // The second lease must be taken before the first is dropped. With no overlap the number
        // of leases would touch zero, the images would be let go, and the next paint would decode
        // them again.
        auto second = std::make_unique<Zel::lrva::HeldImages::Lease>(); // a second editor shares them
        first.reset();
        EXPECT_TRUE (LiravaTest::compareImages (c.paint(), withoutEditor, { 0, 0.0 }).passes ({ 0, 0.0 }));
        EXPECT_EQ (Zel::lrva::HeldImages::getDecodeCount(), decodesAfterFirstPaint) << "decoded again inside paint";
        EXPECT_GT (Zel::lrva::HeldImages::getHeldCount(), 0);

        second.reset();
        // Also means that the next case starts with nothing held, so its first paint under a lease
        // has to decode.
        EXPECT_EQ (Zel::lrva::HeldImages::getHeldCount(), 0) << "kept after the last editor closed";
    }
}
