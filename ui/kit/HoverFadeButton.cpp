/*
 * Ties a button's state changes to an animated highlight factor: the constructor builds the
 * animation context around the button and its factor, then gives it to the hover handler together
 * with the updater.
 */
#include "ui/kit/HoverFadeButton.h"
#include "ui/kit/ButtonKeys.h"

namespace Zel::lrva
{

namespace
{
constexpr double fadeMs = 100.0;
} // namespace

HoverFadeButton::AnimatorContext::AnimatorContext (HoverFadeButton& widget, double durationMs, std::function<float (float)> easing)
    : FactorAnimatorContext (widget, widget.factor, durationMs, std::move (easing), false)
{
}

HoverFadeButton::HoverFadeButton (const juce::String& widgetName, std::function<float (float)> easing)
    : juce::Button (widgetName)
{
    factor.store (0.0f);
    setButtonText ({});
    context = std::make_unique<AnimatorContext> (*this, fadeMs, std::move (easing));
    // The context is dereferenced here, so it has to be made before this line.
    onStateChange = makeHoverHandler (*this, updater, *context);
}

// The updater goes first (the members' reverse order), then the context and its animation.
HoverFadeButton::~HoverFadeButton() = default;

void HoverFadeButton::parentHierarchyChanged()
{
    registerWhileShowing (*this, updater, context->animator);
}

bool HoverFadeButton::keyPressed (const juce::KeyPress& key)
{
    // The base class sees the key only when the space handling has not taken it.
    return clickOnSpaceKey (*this, key) || juce::Button::keyPressed (key);
}

} // namespace Zel::lrva
