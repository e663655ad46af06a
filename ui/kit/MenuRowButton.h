#pragma once
// What the menu rows share: one flat button per menu item that draws the item's text (in the
// accent colour when the item is ticked) over a rounded highlight fading in while hovered.
// The row classes differ only in their name and text box, given as a MenuRowKind.
#include "ui/kit/FactorAnimatorContext.h"
#include "ui/kit/WidgetAnimation.h"
#include "ui/kit/animation/VBlankAnimatorUpdater.h"

#include <atomic>
#include <memory>

namespace Zel::lrva
{

class MenuRowButton : public juce::Button
{
public:
    ~MenuRowButton() override;

    /** The item this row stands for; its tick is read at every paint. */
    const juce::PopupMenu::Item& getItem() const noexcept { return item; }

    /** The text box of the row's class: x, y and height place the text; its width plays no part. */
    juce::Rectangle<float> getTextBox() const noexcept { return textBox; }

    /** Where the text goes in a row of the given size: from the text box's x (at most the width)
        to the right edge, at the box's y and height, each rounded. */
    juce::Rectangle<int> getTextArea (int width) const noexcept;

    /** The hover highlight, 0..1. */
    float getHoverFactor() const noexcept { return hoverFactor.load(); }

    /** The updater that drives the hover fade (tests drive it by hand). */
    juce::AnimatorUpdater& getUpdater() noexcept { return updater; }
    const juce::Animator& getAnimator() const noexcept;

    void parentHierarchyChanged() override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

protected:
    /** A row for a copy of the item, its text as the button text. A disabled item gives a
        disabled row: it answers no click and draws its text faded. */
    MenuRowButton (const juce::String& name, juce::Rectangle<float> box, const juce::PopupMenu::Item& menuItem);

private:

    const juce::Rectangle<float> textBox;
    juce::PopupMenu::Item item;
    std::unique_ptr<FactorAnimatorContext> animatorContext;
    std::atomic<float> hoverFactor { 0.0f };
    // Last, so it goes first: no vertical blank reaches the context while it is torn down.
    juce::VBlankAnimatorUpdater updater { this };

    JUCE_DECLARE_NON_COPYABLE (MenuRowButton)
};

/** What tells one row class from another: its component name and its text box. */
struct MenuRowKind
{
    const char* componentName;
    float textBoxX, textBoxY, textBoxWidth, textBoxHeight;
};

/** The row class of a kind. */
template <const MenuRowKind& kind>
class MenuRowOf : public MenuRowButton
{
public:
    explicit MenuRowOf (const juce::PopupMenu::Item& menuItem)
        : MenuRowButton (className, getDefaultTextBox(), menuItem) {}

    static constexpr const char* className = kind.componentName;

    /** The text box (x, y, width, height). */
    static juce::Rectangle<float> getDefaultTextBox() noexcept
    {
        return { kind.textBoxX, kind.textBoxY, kind.textBoxWidth, kind.textBoxHeight };
    }
};

} // namespace Zel::lrva
