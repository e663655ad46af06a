#include "ui/kit/LiravaTinyDropDownButton.h"
#include "ui/kit/ButtonDrawing.h"
#include "ui/kit/ButtonKeys.h"
#include "ui/kit/LiravaLook.h"
#include "BinaryData.h"

namespace Zel::lrva
{

namespace
{
constexpr double animationMs = 100.0;
constexpr int textLeft = 10;
// The arrow box: its x is the distance of its left edge from the button's right edge.
const juce::Rectangle<float> arrowBox { 22.0f, 0.0f, 14.0f, 14.0f };
constexpr int arrowTrailingGap = 8; // 22 - 14: the icon's right edge from the button's
constexpr float textPointHeight = 12.0f;
constexpr float cornerSize = 6.0f;
} // namespace

LiravaTinyDropDownButton::AnimatorContext::AnimatorContext (LiravaTinyDropDownButton& widget, double durationMs)
    : FactorAnimatorContext (widget, widget.hoverFactor, durationMs, getStandardEasing(), false)
{
}

LiravaTinyDropDownButton::LiravaTinyDropDownButton()
    : juce::Button ("LiravaTinyDropDownButton")
{
    hoverFactor.store (0.0f);
    setButtonText ({});
    context = std::make_unique<AnimatorContext> (*this, animationMs);
    onStateChange = makeHoverHandler (*this, updater, *context);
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

void LiravaTinyDropDownButton::parentHierarchyChanged()
{
    registerWhileShowing (*this, updater, context->animator);
}

bool LiravaTinyDropDownButton::keyPressed (const juce::KeyPress& key)
{
    return clickOnSpaceKey (*this, key) || juce::Button::keyPressed (key);
}

void LiravaTinyDropDownButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto w = getWidth();
    const auto h = getHeight();
    auto& look = getLookAndFeel();

    g.setFont (getFixedHeightLabelFont (look, textPointHeight));
    g.setColour (look.findColour (LiravaLook::valueTextColourId));
    g.drawText (getButtonText(), getTextArea (w, h), juce::Justification::centredLeft, true);

    const auto arrow = juce::ImageCache::getFromMemory (BinaryData::image_icon_arrow_button_down_normal_png,
                                                        BinaryData::image_icon_arrow_button_down_normal_pngSize);
    if (arrow.isValid())
    {
        g.setOpacity (1.0f);
        g.drawImage (arrow, getArrowBox (w, h).toFloat(), juce::RectanglePlacement::centred);
    }

    if (isMouseOver())
        fillHoverHighlight (g, w, h, cornerSize, hoverFactor.load());
}

} // namespace Zel::lrva
