/*
 * Turns a slider's state into a painted rotary knob. drawKnob reads the size text and the hover
 * blend from the slider's properties, computeKnobLayout turns them and the slider's angles into
 * coordinates, and the painting then runs back to front so that the face covers the disc and the
 * pointer lies on the face. The layout steps need neither a component nor a graphics context, so
 * their results can be checked as plain numbers.
 */
#include "ui/kit/KnobDrawing.h"
#include "ui/kit/HeldImages.h"
#include "ui/kit/LiravaLook.h"
#include "BinaryData.h"

namespace Zel::lrva
{

namespace
{
const char* const knobTypeProperty = "LiravaKnobType";
const char* const animationFactorProperty = "AnimationFactor";

// The values follow KnobGeometry's member order, and the first seven are all floats: reordering
// the struct's members would shift their meaning without a compile error.
constexpr KnobGeometry smallKnob  { 22.0f, 16.0f, 10.0f, 2.5f, 3.3f, 2.0f, 4.0f,
                                    "image_knob_small_base_normal_png", "image_knob_small_base_hover_png" };
constexpr KnobGeometry mediumKnob { 28.0f, 20.0f, 12.0f, 3.2f, 4.4f, 2.0f, 4.0f,
                                    "image_knob_medium_base_normal_png", "image_knob_medium_base_hover_png" };
constexpr KnobGeometry largeKnob  { 70.0f, 58.0f, 24.0f, 4.1f, 7.0f, 4.0f, 8.0f,
                                    "image_knob_large_base_normal_png", "image_knob_large_base_hover_png" };

juce::Point<float> onCircle (juce::Point<float> centre, float radius, float angle)
{
    // Angles run clockwise from 12 o'clock.
    const auto a = angle - juce::MathConstants<float>::halfPi;
    // Screen y grows downwards, so after the quarter-turn shift an angle of 0 lands at the top (0,
    // -radius) and pi / 2 at the right (radius, 0).
    return { centre.x + radius * std::cos (a), centre.y + radius * std::sin (a) };
}

} // namespace

void setKnobType (juce::Slider& slider, KnobType type)
{
    const char* text = "";

    switch (type)
    {
        case Small:  text = "Small"; break;
        case Medium: text = "Medium"; break;
        case Large:  text = "Large"; break;
        default:     break;
    }

    slider.getProperties().set (juce::Identifier (knobTypeProperty), juce::String (text));
}

KnobGeometry getKnobGeometry (const juce::String& knobType, float width, float height)
{
    if (knobType == "Small")  return smallKnob;
    if (knobType == "Medium") return mediumKnob;
    if (knobType == "Large")  return largeKnob;

    // The arcs fill the shorter side: a 60 x 40 area gives radius 20 and a face radius of about
    // 13.3. Rest and hover entries are equal in this row, so hovering changes neither strokes nor
    // face.
    const auto radius = juce::jmin (width, height) / 2.0f;
    return { radius, radius * 2.0f / 3.0f, 10.0f, 2.0f, 2.0f, 2.0f, 2.0f,
             "image_knob_medium_base_normal_png", "image_knob_medium_base_normal_png" };
}

KnobLayout computeKnobLayout (const juce::String& knobType, float animationFactor,
                              int x, int y, int width, int height,
                              float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle)
{
    KnobLayout layout;
    layout.geometry = getKnobGeometry (knobType, (float) width, (float) height);
    const auto& g = layout.geometry;

    // Linear blend without a clamp: a medium knob at factor 0.5 gets 3.2 + 1.2 * 0.5 = 3.8, and a
    // factor outside 0..1 would extrapolate.
    layout.arcWidth = g.arcWidthRest + (g.arcWidthHover - g.arcWidthRest) * animationFactor;
    layout.pointerWidth = g.pointerWidthRest + (g.pointerWidthHover - g.pointerWidthRest) * animationFactor;
    layout.centre = { (float) x + (float) width / 2.0f, (float) y + (float) height / 2.0f };
    // Pulling the centre line in by half the stroke keeps the outer edge fixed while the arc
    // thickens: 28 - 1.9 = 26.1 for that medium knob.
    layout.arcRadius = g.arcRadius - layout.arcWidth / 2.0f;
    layout.valueAngle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    const auto a = layout.arcWidth;
    // The dot's diameter is the arc width, so it sits on the value arc's rounded end and grows
    // with it.
    const auto dotCentre = onCircle (layout.centre, layout.arcRadius, layout.valueAngle);
    layout.dot = { dotCentre.x - a / 2.0f, dotCentre.y - a / 2.0f, a, a };

    // The rest pointer width sets the pointer's reach even while hovered; the blended arc width
    // enters twice, so the pointer is L - a long.
    layout.pointerOuterRadius = g.faceRadius - g.pointerWidthRest - a / 2.0f;
    // Medium at rest: outer end 20 - 2 - 1.6 = 16.4, inner end 16.4 - 12 + 3.2 = 7.6. Fully
    // hovered (a = 4.4) they are 15.8 and 8.2, so the pointer shrinks from 8.8 to 7.6.
    layout.pointerInnerRadius = layout.pointerOuterRadius - g.pointerSpan + a;
    layout.pointer = { onCircle (layout.centre, layout.pointerOuterRadius, layout.valueAngle),
                       onCircle (layout.centre, layout.pointerInnerRadius, layout.valueAngle) };
    return layout;
}

juce::AffineTransform getKnobFaceTransform (int imageWidth, int imageHeight, juce::Point<float> centre)
{
    return juce::AffineTransform::translation ((float) -(imageWidth / 2), (float) -(imageHeight / 2))
        .scaled (0.5f)
        .translated (centre.x, centre.y);
}

void drawKnob (juce::Graphics& g, const juce::LookAndFeel& look, int x, int y, int width, int height,
               float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto& properties = slider.getProperties();
    const auto knobType = properties[juce::Identifier (knobTypeProperty)].toString();
    // A slider without this property yields a void var, which converts to 0 and so to the rest
    // widths.
    const auto factor = (float) (double) properties[juce::Identifier (animationFactorProperty)];

    const auto layout = computeKnobLayout (knobType, factor, x, y, width, height,
                                           sliderPosProportional, rotaryStartAngle, rotaryEndAngle);
    const auto& c = layout.centre;
    const juce::PathStrokeType arcStroke (layout.arcWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    g.setColour (look.findColour (LiravaLook::knobBodyColourId));
    // The disc stretches with the area, while the arcs use one radius and stay circular.
    g.fillEllipse ((float) x, (float) y, (float) width, (float) height);

    juce::Path track;
    track.addCentredArc (c.x, c.y, layout.arcRadius, layout.arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (look.findColour (LiravaLook::knobTrackColourId));
    g.strokePath (track, arcStroke);

    if (slider.isEnabled())
    {
        juce::Path value;
        value.addCentredArc (c.x, c.y, layout.arcRadius, layout.arcRadius, 0.0f, rotaryStartAngle, layout.valueAngle, true);
        g.setColour (look.findColour (LiravaLook::knobValueArcColourId));
        g.strokePath (value, arcStroke);
    }

    g.setColour (look.findColour (LiravaLook::knobThumbColourId));
    g.fillEllipse (layout.dot);

    // The face image switches at once with the mouse; only the stroke widths follow the animation
    // factor.
    const auto hovered = slider.isMouseOverOrDragging();
    const auto face = HeldImages::get (hovered ? layout.geometry.hoverFace : layout.geometry.normalFace);

    if (face.isValid())
    {
        // Images are drawn with the current colour's alpha, so without this a translucent dot
        // colour would fade the face too.
        g.setOpacity (1.0f);
        g.drawImageTransformed (face, getKnobFaceTransform (face.getWidth(), face.getHeight(), c));
    }

    juce::Path pointer;
    pointer.startNewSubPath (layout.pointer.getStart());
    pointer.lineTo (layout.pointer.getEnd());
    g.setColour (look.findColour (LiravaLook::knobPointerColourId));
    g.strokePath (pointer, juce::PathStrokeType (layout.pointerWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace Zel::lrva
