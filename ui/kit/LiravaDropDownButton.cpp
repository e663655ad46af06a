#include "ui/kit/LiravaDropDownButton.h"
#include "ui/kit/ButtonDrawing.h"
#include "ui/kit/ButtonKeys.h"
#include "ui/kit/LiravaLook.h"
#include "BinaryData.h"

namespace Zel::lrva
{

namespace
{
constexpr double animationMs = 100.0;
constexpr int textLeft = 6;
constexpr int arrowStripWidth = 22;
constexpr int arrowTrailingGap = 8;
constexpr int arrowBoxSize = 14;
constexpr float textPointHeight = 14.0f;
constexpr float cornerSize = 8.0f;
} // namespace

LiravaDropDownButton::AnimatorContext::AnimatorContext (LiravaDropDownButton& widget, double durationMs)
    : FactorAnimatorContext (widget, widget.factor, durationMs, getStandardEasing(), false)
{
}

LiravaDropDownButton::LiravaDropDownButton()
    : juce::Button ("LiravaDropDownButton")
{
    factor.store (0.0f);
    setButtonText ({});
    context = std::make_unique<AnimatorContext> (*this, animationMs);
    onStateChange = makeHoverHandler (*this, updater, *context);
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

void LiravaDropDownButton::parentHierarchyChanged()
{
    registerWhileShowing (*this, updater, context->animator);
}

bool LiravaDropDownButton::keyPressed (const juce::KeyPress& key)
{
    return clickOnSpaceKey (*this, key) || juce::Button::keyPressed (key);
}

void LiravaDropDownButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto w = getWidth();
    const auto h = getHeight();
    auto& look = getLookAndFeel();

    g.setFont (getFixedHeightLabelFont (look, textPointHeight));
    g.setColour (look.findColour (LiravaLook::valueTextColourId));
    g.drawFittedText (getButtonText(), getTextArea (w, h), juce::Justification::centredLeft, 1);

    const auto arrow = juce::ImageCache::getFromMemory (BinaryData::image_icon_arrow_button_down_normal_png,
                                                        BinaryData::image_icon_arrow_button_down_normal_pngSize);
    if (arrow.isValid())
    {
        g.setOpacity (1.0f);
        g.drawImage (arrow, getArrowBox (w, h).toFloat(), juce::RectanglePlacement::centred);
    }

    if (isMouseOver())
        fillHoverHighlight (g, w, h, cornerSize, factor.load());
}

} // namespace Zel::lrva
