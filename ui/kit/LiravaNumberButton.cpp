/*
 * Draws a short text centred in a flat button, with a fading highlight over it. State changes go
 * to the hover handler, which works through the updater and the animator context; the fade's
 * progress is kept in hoverFactor, which paintButton reads. The context must exist before the
 * handler is made or the animator is registered.
 */
#include "ui/kit/LiravaNumberButton.h"
#include "ui/kit/FactorAnimatorContext.h"

#include "ui/kit/LabelFont.h"
#include "ui/kit/LiravaLook.h"

namespace Zel::lrva
{

namespace
{
constexpr double hoverDurationMs = 100.0;
constexpr float textPointHeight = 14.0f;
constexpr float highlightCorner = 4.0f;
constexpr float fullHoverAlpha = 26.0f; // white10 at full hover
} // namespace

LiravaNumberButton::LiravaNumberButton() : juce::Button ("LiravaNumberButton")
{
    // The base shows its name as text until told otherwise.
    setButtonText ({});
    animatorContext = std::make_unique<FactorAnimatorContext> (*this, hoverFactor, hoverDurationMs, getStandardEasing(), false);
    // The handler occupies onStateChange, so assigning another callback there would cut off the
    // hover fade.
    onStateChange = makeHoverHandler (*this, updater, *animatorContext);
}

LiravaNumberButton::~LiravaNumberButton() = default;

const juce::Animator& LiravaNumberButton::getAnimator() const noexcept
{
    return animatorContext->animator;
}

juce::Rectangle<int> LiravaNumberButton::getTextArea (int width, int height) noexcept
{
    // A 24 x 24 button gives 12 - 8 = 4 on both axes, so the text box is (4, 4, 16, 16).
    const auto box = getDefaultTextBox();
    return { juce::roundToInt ((float) width / 2.0f - box.getWidth() / 2.0f),
             juce::roundToInt ((float) height / 2.0f - box.getHeight() / 2.0f),
             (int) box.getWidth(),
             (int) box.getHeight() };
}

void LiravaNumberButton::parentHierarchyChanged()
{
    registerWhileShowing (*this, updater, animatorContext->animator);
}

void LiravaNumberButton::paintButton (juce::Graphics& g, bool, bool)
{
    auto& look = getLookAndFeel();
    g.setFont (getFixedHeightLabelFont (look, textPointHeight));
    g.setColour (look.findColour (LiravaLook::valueTextColourId));
    g.drawText (getButtonText(), getTextArea (getWidth(), getHeight()), juce::Justification::centred, true);

    // The highlight lies over the text.
    if (isMouseOver())
    {
        // Half faded in gives 26 * 0.5 = 13 of 255; the cap keeps the value within the uint8 it is
        // cast to.
        const auto alpha = juce::jmin (juce::roundToInt (fullHoverAlpha * hoverFactor.load()), 255);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) alpha));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), highlightCorner);
    }
}

} // namespace Zel::lrva
