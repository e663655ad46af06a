/*
 * Paints an icon's shape in white over a hover highlight, whose strength comes from the factor
 * that the base class animates.
 */
#include "ui/kit/LiravaIconButton.h"
#include "ui/kit/ButtonDrawing.h"

namespace Zel::lrva
{

namespace
{
constexpr float highlightCornerSize = 8.0f;
} // namespace

LiravaIconButton::LiravaIconButton (const juce::Image& iconToDraw)
    : HoverFadeButton ("LiravaIconButton", getStandardEasing()),
      icon (iconToDraw),
      cornerSize (highlightCornerSize)
{
}

LiravaIconButton::~LiravaIconButton() = default;

void LiravaIconButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto w = getWidth();
    const auto h = getHeight();

    // Drawn before the icon so that it lies behind it; it disappears as soon as the pointer
    // leaves, whatever the factor.
    if (isMouseOver())
        fillHoverHighlight (g, w, h, cornerSize, getHoverFactor());

    // The icon's colours do not matter: its alpha is filled with white.
    g.setColour (juce::Colours::white);
    // An invalid image leaves just the highlight.
    if (icon.isValid())
        g.drawImageWithin (icon, 0, 0, w, h, juce::RectanglePlacement::centred, true);
}

} // namespace Zel::lrva
