#include "ui/kit/LiravaIconButton.h"
#include "ui/kit/ButtonDrawing.h"
#include "ui/kit/ButtonKeys.h"

namespace Zel::lrva
{

namespace
{
constexpr double animationMs = 100.0;
constexpr float highlightCornerSize = 8.0f;
} // namespace

LiravaIconButton::AnimatorContext::AnimatorContext (LiravaIconButton& widget, double durationMs)
    : FactorAnimatorContext (widget, widget.factor, durationMs, getStandardEasing(), false)
{
}

LiravaIconButton::LiravaIconButton (const juce::Image& iconToDraw)
    : juce::Button ("LiravaIconButton"),
      icon (iconToDraw),
      cornerSize (highlightCornerSize)
{
    factor.store (0.0f);
    setButtonText ({});
    context = std::make_unique<AnimatorContext> (*this, animationMs);
    onStateChange = makeHoverHandler (*this, updater, *context);
}

LiravaIconButton::~LiravaIconButton() = default;

void LiravaIconButton::parentHierarchyChanged()
{
    registerWhileShowing (*this, updater, context->animator);
}

bool LiravaIconButton::keyPressed (const juce::KeyPress& key)
{
    return clickOnSpaceKey (*this, key) || juce::Button::keyPressed (key);
}

void LiravaIconButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto w = getWidth();
    const auto h = getHeight();

    if (isMouseOver())
        fillHoverHighlight (g, w, h, cornerSize, factor.load());

    // The icon's colours do not matter: its alpha is filled with white.
    g.setColour (juce::Colours::white);
    if (icon.isValid())
        g.drawImageWithin (icon, 0, 0, w, h, juce::RectanglePlacement::centred, true);
}

} // namespace Zel::lrva
