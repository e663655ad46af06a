/*
 * Paints an arrow button from three images chosen once, in the constructor, by usage and
 * direction. State changes go through onStateChange to the hover handler, which works with the
 * updater and the animator context; the context is bound to factor, and paintButton turns factor
 * into the opacity of the tab behind the arrow. parentHierarchyChanged ties the animator's
 * registration to the button's place in a window. Because the fade occupies onStateChange, an
 * owner that assigns its own handler there replaces it.
 */
#include "ui/kit/LiravaArrowButton.h"
#include "ui/kit/FactorAnimatorContext.h"

#include "BinaryData.h"
#include "ui/kit/ImageFlip.h"
#include "ui/kit/LiravaLook.h"

#include <cmath>

namespace Zel::lrva
{

namespace
{
constexpr double hoverDurationMs = 100.0;
constexpr float spinBoxCornerRadius = 4.0f;
constexpr float listBoxCornerRadius = 12.0f;
constexpr int emptyImageSize = 14;

juce::Image loadImage (const void* data, int size)
{
    // ImageCache lets buttons with the same embedded data share one decoded image while it stays
    // cached.
    return juce::ImageCache::getFromMemory (data, size);
}

/** Scaled uniformly to fit the bounds and centred; an invalid image draws nothing. */
void drawFitted (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> bounds)
{
    if (image.isValid())
        g.drawImage (image, bounds, juce::RectanglePlacement::centred);
}
} // namespace

LiravaArrowButton::LiravaArrowButton (Direction d, Usage u)
    : juce::Button ("LiravaArrowButton"), direction (d), usage (u)
{
    // The spin box has separate pictures for up and down; the list box has just a down picture,
    // which is mirrored for up.
    if (usage == Usage::spinBox)
    {
        if (direction == Direction::up)
        {
            normalImage = loadImage (BinaryData::image_icon_arrow_button_up_normal_png, BinaryData::image_icon_arrow_button_up_normal_pngSize);
            disabledImage = loadImage (BinaryData::image_icon_arrow_button_up_disabled_png, BinaryData::image_icon_arrow_button_up_disabled_pngSize);
        }
        else
        {
            normalImage = loadImage (BinaryData::image_icon_arrow_button_down_normal_png, BinaryData::image_icon_arrow_button_down_normal_pngSize);
            disabledImage = loadImage (BinaryData::image_icon_arrow_button_down_disabled_png, BinaryData::image_icon_arrow_button_down_disabled_pngSize);
        }

        // The steppers keep their arrow when hovered; only the tab shows.
        hoverImage = normalImage;
    }
    else
    {
        normalImage = loadImage (BinaryData::image_listbox_button_down_normal_png, BinaryData::image_listbox_button_down_normal_pngSize);
        hoverImage = loadImage (BinaryData::image_listbox_button_down_hover_png, BinaryData::image_listbox_button_down_hover_pngSize);

        if (direction == Direction::up)
        {
            normalImage = flipImageVertically (normalImage);
            hoverImage = flipImageVertically (hoverImage);
        }

        // A disabled scroll button draws nothing at all.
        disabledImage = juce::Image (juce::Image::ARGB, emptyImageSize, emptyImageSize, true);
    }

    // Made in the constructor's body because factor and updater are declared after
    // animatorContext: here both already exist and can be handed over by reference.
    animatorContext = std::make_unique<FactorAnimatorContext> (*this, factor, hoverDurationMs, getEaseOutEasing(), false);
    onStateChange = makeHoverHandler (*this, updater, *animatorContext);
}

LiravaArrowButton::~LiravaArrowButton() = default;

const juce::Animator& LiravaArrowButton::getAnimator() const noexcept
{
    return animatorContext->animator;
}

float LiravaArrowButton::getCornerRadius (Usage u) noexcept
{
    return u == Usage::spinBox ? spinBoxCornerRadius : listBoxCornerRadius;
}

juce::Path LiravaArrowButton::makeTabPath (Direction d, float w, float h, float r)
{
    // Each rounded corner is a quadratic curve with its control point on the square corner. For up
    // with w 20, h 10 and r 4, the path runs (0, 10), (20, 10), (20, 4), curves to (16, 0), goes
    // on to (4, 0), curves to (0, 4) and returns to its start. The radius should be at most half
    // the width and no more than the height, or the edges run back over themselves.
    juce::Path path;

    if (d == Direction::up)
    {
        path.startNewSubPath (0.0f, h);
        path.lineTo (w, h);
        path.lineTo (w, r);
        path.quadraticTo (w, 0.0f, w - r, 0.0f);
        path.lineTo (r, 0.0f);
        path.quadraticTo (0.0f, 0.0f, 0.0f, r);
        path.lineTo (0.0f, h);
    }
    else
    {
        path.startNewSubPath (w, 0.0f);
        path.lineTo (0.0f, 0.0f);
        path.lineTo (0.0f, h - r);
        path.quadraticTo (0.0f, h, r, h);
        path.lineTo (w - r, h);
        path.quadraticTo (w, h, w, h - r);
        path.lineTo (w, 0.0f);
    }

    return path;
}

void LiravaArrowButton::parentHierarchyChanged()
{
    registerWhileShowing (*this, updater, animatorContext->animator);
}

void LiravaArrowButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto bounds = getLocalBounds().toFloat();

    // Tested first, so a disabled button shows neither tab nor hover image even with the pointer
    // over it.
    if (! isEnabled())
    {
        g.setColour (juce::Colours::white);
        drawFitted (g, disabledImage, bounds);
        return;
    }

    if (highlighted)
    {
        const auto base = findColour (LiravaLook::arrowButtonColourId);
        // Scales the look's own alpha by the fade: 128 at a factor of 0.5 gives 64. The cap at 255
        // protects the cast to 8 bits, where a value such as 306 would wrap to 50.
        const auto alpha = juce::jmin (juce::roundToInt ((float) base.getAlpha() * factor.load()), 255);
        const auto tab = makeTabPath (direction, bounds.getWidth(), bounds.getHeight(), getCornerRadius (usage));

        if (! g.isClipEmpty() && ! tab.isEmpty())
        {
            g.setColour (base.withAlpha ((juce::uint8) alpha));
            g.fillPath (tab);
        }

        // Images are drawn with the opacity of the current colour, so without this reset the arrow
        // would fade together with the tab.
        g.setColour (juce::Colours::white);
        drawFitted (g, hoverImage, bounds);
        return;
    }

    g.setColour (juce::Colours::white);
    drawFitted (g, normalImage, bounds);
}

} // namespace Zel::lrva
