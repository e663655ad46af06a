/*
 * Paints the current choice and its arrow. Both areas are worked out from the present size at each
 * paint, so a resize leaves no stored layout to update; they go to paintValueAndArrow together
 * with the hover factor kept by the base class.
 */
#include "ui/kit/LiravaDropDownButton.h"
#include "ui/kit/ButtonDrawing.h"

namespace Zel::lrva
{

namespace
{
constexpr int textLeft = 6;
// Used for both the text area and the arrow box, so the two agree on the strip when it changes.
constexpr int arrowStripWidth = 22;
constexpr int arrowTrailingGap = 8;
constexpr int arrowBoxSize = 14;
constexpr float textPointHeight = 14.0f;
constexpr float cornerSize = 8.0f;
} // namespace

LiravaDropDownButton::LiravaDropDownButton()
    : HoverFadeButton ("LiravaDropDownButton", getStandardEasing())
{
}

LiravaDropDownButton::~LiravaDropDownButton() = default;

juce::Rectangle<int> LiravaDropDownButton::getTextArea (int width, int height)
{
    return getTextAreaBeforeStrip (width, height, textLeft, arrowStripWidth);
}

juce::Rectangle<int> LiravaDropDownButton::getArrowBox (int width, int height)
{
    return getArrowBoxInStrip (width, height, arrowStripWidth, arrowTrailingGap, arrowBoxSize);
}

void LiravaDropDownButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The braced values are matched by position, so their order matters.
    paintValueAndArrow (g, *this, { getTextArea (w, h), getArrowBox (w, h), textPointHeight, true, cornerSize }, getHoverFactor());
}

} // namespace Zel::lrva
