/*
 * Draws a menu row whose highlight strength comes from one shared number, hoverFactor. The
 * constructor hands it to the animator context and ties the button's state changes to that
 * context, and paintButton turns the factor into an alpha. Registration with the updater follows
 * the row's place in the hierarchy through parentHierarchyChanged.
 */
#include "ui/kit/MenuRowButton.h"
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
constexpr int highlightInsetX = 4;
constexpr int highlightInsetY = 2;
constexpr float fullHoverAlpha = 26.0f; // white10 at full hover
constexpr float disabledTextOpacity = 0.5f;
} // namespace

MenuRowButton::MenuRowButton (const juce::String& name, juce::Rectangle<float> box, const juce::PopupMenu::Item& menuItem)
    : juce::Button (name), textBox (box), item (menuItem)
{
    setButtonText (item.text);
    // The context must exist before the next line, which dereferences it for the hover handler.
    animatorContext = std::make_unique<FactorAnimatorContext> (*this, hoverFactor, hoverDurationMs, getStandardEasing(), false);
    onStateChange = makeHoverHandler (*this, updater, *animatorContext);

    // A disabled item must not run its action.
    setEnabled (item.isEnabled);
}

MenuRowButton::~MenuRowButton() = default;

const juce::Animator& MenuRowButton::getAnimator() const noexcept
{
    return animatorContext->animator;
}

juce::Rectangle<int> MenuRowButton::getTextArea (int width) const noexcept
{
    // With the box at x 12, a row 100 wide gives text at x 12 with width 88; a row 8 wide gives x
    // 8 and width 0, never a negative width.
    const auto w = (float) width;
    return { juce::roundToInt (juce::jmin (w, textBox.getX())),
             juce::roundToInt (textBox.getY()),
             juce::roundToInt (juce::jmax (w - textBox.getX(), 0.0f)),
             juce::roundToInt (textBox.getHeight()) };
}

void MenuRowButton::parentHierarchyChanged()
{
    registerWhileShowing (*this, updater, animatorContext->animator);
}

void MenuRowButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto w = getWidth();
    const auto h = getHeight();

    if (isMouseOver())
    {
        // A factor of 0.5 gives alpha 13 and a factor of 1 gives 26; the cap at 255 keeps a larger
        // result from wrapping in the 8-bit cast.
        const auto alpha = juce::jmin (juce::roundToInt (fullHoverAlpha * hoverFactor.load()), 255);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) alpha));
        g.fillRoundedRectangle (juce::Rectangle<int> (highlightInsetX, highlightInsetY,
                                                      juce::jmax (w - 2 * highlightInsetX, 0),
                                                      juce::jmax (h - 2 * highlightInsetY, 0)).toFloat(),
                                highlightCorner);
    }

    auto& look = getLookAndFeel();
    auto colour = look.findColour (item.isTicked ? LiravaLook::menuButtonOnTextColourId : LiravaLook::menuButtonTextColourId);

    if (! isEnabled())
        colour = colour.withMultipliedAlpha (disabledTextOpacity);

    g.setFont (getFixedHeightLabelFont (look, textPointHeight));
    g.setColour (colour);
    g.drawText (getButtonText(), getTextArea (w), juce::Justification::centredLeft, true);
}

} // namespace Zel::lrva
