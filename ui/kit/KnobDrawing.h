#pragma once
// The rotary knob: a dark disc, a track arc, a value arc, a dot at its end, a bitmap face and a
// pointer on the face. The slider's "LiravaKnobType" picks the size, its "AnimationFactor" blends
// the stroke widths between rest (0) and hover (1).
#include <juce_gui_basics/juce_gui_basics.h>

namespace Zel::lrva
{

/** Knob sizes, passed to the look as the text of the slider property "LiravaKnobType". */
enum KnobType : int
{
    Small = 0,
    Medium = 1,
    Large = 2
};

/** Sets the slider's "LiravaKnobType" to "Small", "Medium" or "Large"; any other value stores an
    empty text (which the look draws with the fallback geometry). */
void setKnobType (juce::Slider& slider, KnobType type);

/** One row of the knob geometry table; lengths in pixels. */
struct KnobGeometry
{
    float arcRadius;     ///< R: outer edge of the arcs
    float faceRadius;    ///< Q
    float pointerSpan;   ///< L
    float arcWidthRest, arcWidthHover;
    float pointerWidthRest, pointerWidthHover;
    const char* normalFace; ///< embedded image names
    const char* hoverFace;
};

/** The row for a "LiravaKnobType" text (compared exactly); any other text gets the fallback row,
    whose radius follows the knob area. */
KnobGeometry getKnobGeometry (const juce::String& knobType, float width, float height);

/** Everything the drawing places, worked out from the arguments of drawRotarySlider. */
struct KnobLayout
{
    KnobGeometry geometry;
    juce::Point<float> centre;
    float arcWidth = 0;      ///< a
    float pointerWidth = 0;  ///< p
    float arcRadius = 0;     ///< r = R - a / 2, the stroke's centre line
    float valueAngle = 0;    ///< theta
    float pointerOuterRadius = 0; ///< r1
    float pointerInnerRadius = 0; ///< r2
    juce::Rectangle<float> dot;
    juce::Line<float> pointer;
};

KnobLayout computeKnobLayout (const juce::String& knobType, float animationFactor,
                              int x, int y, int width, int height,
                              float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle);

/** Where a face image goes: its integer half-size moved to the origin, scaled by 0.5 (the
    images are drawn at half their pixel size), then moved to the knob's centre. */
juce::AffineTransform getKnobFaceTransform (int imageWidth, int imageHeight, juce::Point<float> centre);

/** Draws a knob with the colours of the given look (never the slider's own). */
void drawKnob (juce::Graphics& g, const juce::LookAndFeel& look, int x, int y, int width, int height,
               float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider);

} // namespace Zel::lrva
