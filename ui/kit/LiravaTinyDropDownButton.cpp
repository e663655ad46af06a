#include "ui/kit/LiravaTinyDropDownButton.h"
#include "ui/kit/ButtonDrawing.h"

namespace Zel::lrva
{

namespace
{
constexpr int textLeft = 10;
// The arrow box: its x is the distance of its left edge from the button's right edge.
const juce::Rectangle<float> arrowBox { 22.0f, 0.0f, 14.0f, 14.0f };
constexpr int arrowTrailingGap = 8; // 22 - 14: the icon's right edge from the button's
constexpr float textPointHeight = 12.0f;
constexpr float cornerSize = 6.0f;
} // namespace

LiravaTinyDropDownButton::LiravaTinyDropDownButton()
    : HoverFadeButton ("LiravaTinyDropDownButton", getStandardEasing())
{
}

LiravaTinyDropDownButton::~LiravaTinyDropDownButton() = default;

juce::Rectangle<int> LiravaTinyDropDownButton::getTextArea (int width, int height)
{
    return getTextAreaBeforeStrip (width, height, textLeft, (int) arrowBox.getX());
}

juce::Rectangle<int> LiravaTinyDropDownButton::getArrowBox (int width, int height)
{
    return getArrowBoxInStrip (width, height, (int) arrowBox.getX(), arrowTrailingGap, (int) arrowBox.getWidth());
}

void LiravaTinyDropDownButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The text is shortened with an ellipsis rather than squeezed.
    paintValueAndArrow (g, *this, { getTextArea (w, h), getArrowBox (w, h), textPointHeight, false, cornerSize }, getHoverFactor());
}

} // namespace Zel::lrva
