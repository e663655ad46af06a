/*
 * Draws a toggle switch whose knob and track colour move together between off and on. A changed
 * toggle state reaches buttonStateChanged, which starts one run of the animator context; the run
 * works on slideFactor, and getKnobPosition turns that or the resting toggle state into the single
 * position that paintButton uses for both colour and knob.
 */
#include "ui/kit/LiravaSwitchButton.h"
#include "ui/kit/ButtonKeys.h"
#include "BinaryData.h"

namespace Zel::lrva
{

namespace
{
constexpr double animationMs = 100.0;

const juce::Rectangle<int> nominalSwitch { 0, 0, 32, 20 };
const juce::Rectangle<int> track { 2, 2, 28, 16 };
// Half the track's height of 16, so its ends are full semicircles.
constexpr float trackCornerSize = 8.0f;
const juce::Rectangle<int> knobOff { 0, 0, 20, 20 };
const juce::Rectangle<int> knobOn { 12, 0, 20, 20 };

// Off is white20 (33FFFFFF), on is the accent (FFFFBE1A), as hue, saturation, brightness, alpha.
constexpr float onHue = 0.11935954f;
constexpr float onSaturation = 0.8980392f;
constexpr float offAlpha = 0.2f;
constexpr float onAlpha = 1.0f;
} // namespace

LiravaSwitchButton::AnimatorContext::AnimatorContext (LiravaSwitchButton& widget, double durationMs)
    : FactorAnimatorContext (widget, widget.slideFactor, durationMs, getEaseOutEasing(), true)
{
}

LiravaSwitchButton::LiravaSwitchButton()
    : juce::Button ("LiravaSwitchButton")
{
    slideFactor.store (0.0f);
    lastToggleState.store (false);
    setButtonText ({});
    // Each click flips the toggle state, which buttonStateChanged then compares with the last one.
    setClickingTogglesState (true);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    context = std::make_unique<AnimatorContext> (*this, animationMs);
    normalKnobImage = juce::ImageCache::getFromMemory (BinaryData::image_switch_ellipse_normal_png,
                                                       BinaryData::image_switch_ellipse_normal_pngSize);
    hoverKnobImage = juce::ImageCache::getFromMemory (BinaryData::image_switch_ellipse_hover_png,
                                                      BinaryData::image_switch_ellipse_hover_pngSize);
}

LiravaSwitchButton::~LiravaSwitchButton() = default;

float LiravaSwitchButton::getKnobPosition() const
{
    // slideFactor counts only during a run; at rest the toggle state decides, so the knob sits
    // exactly at 0 or 1 whatever the factor holds.
    if (context->running)
        return slideFactor.load();

    return getToggleState() ? 1.0f : 0.0f;
}

juce::Colour LiravaSwitchButton::getTrackColour (float position)
{
    // At 0.5 the hue is about 0.06, the saturation 0.449 and the alpha 0.2 + 0.8 * 0.5 = 0.6.
    const auto c = juce::jlimit (0.0f, 1.0f, position);
    auto hue = onHue * c;

    if (hue < 0.0f)
        hue += 1.0f;
    else if (hue > 1.0f)
        hue -= 1.0f;

    return juce::Colour (hue, onSaturation * c, 1.0f, offAlpha + (onAlpha - offAlpha) * c);
}

juce::Rectangle<float> LiravaSwitchButton::getKnobArea (float position)
{
    // The knob travels 12 pixels, so position 0.5 puts its left edge at 6. The position is not
    // limited here, unlike in getTrackColour.
    const auto left = (float) knobOff.getX() + (float) (knobOn.getX() - knobOff.getX()) * position;
    return knobOff.toFloat().withX (left);
}

juce::Rectangle<float> LiravaSwitchButton::getTrackArea()
{
    return track.toFloat();
}

juce::Rectangle<int> LiravaSwitchButton::getNominalBounds()
{
    return nominalSwitch;
}

void LiravaSwitchButton::parentHierarchyChanged()
{
    // The slide registers for one run at a time, whether showing or not.
}

bool LiravaSwitchButton::keyPressed (const juce::KeyPress& key)
{
    // The base class sees the key only if clickOnSpaceKey returns false.
    return clickOnSpaceKey (*this, key) || juce::Button::keyPressed (key);
}

void LiravaSwitchButton::buttonStateChanged()
{
    const auto toggled = getToggleState();

    // JUCE also calls this when the button is hovered or pressed; the comparison keeps those
    // changes from starting a slide.
    if (toggled != lastToggleState.load())
        startOneRun (*this, updater, *context, toggled);

    // Remembered for the next call; without this a later hover would start the same slide again.
    lastToggleState.store (toggled);
}

void LiravaSwitchButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    // Read once, so the track and the knob agree within a frame even if the factor moves
    // meanwhile.
    const auto t = getKnobPosition();

    g.setColour (getTrackColour (t));
    g.fillRoundedRectangle (getTrackArea(), trackCornerSize);

    // JUCE never draws a disabled button highlighted, so a disabled switch has the normal knob.
    if (const auto& knob = shouldDrawButtonAsHighlighted ? hoverKnobImage : normalKnobImage; knob.isValid())
    {
        // Images are drawn with the current colour's opacity, so without this the off track's
        // alpha of 0.2 would fade the knob too.
        g.setOpacity (1.0f);
        g.drawImage (knob, getKnobArea (t), juce::RectanglePlacement::centred);
    }
}

} // namespace Zel::lrva
