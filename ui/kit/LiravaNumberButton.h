#pragma once
// The spin box's number: a flat button drawing its text centred in a 16 x 16 box, with a rounded
// highlight over it that fades in while hovered. The owner sets onClick.
#include "ui/kit/FactorAnimatorContext.h"
#include "ui/kit/WidgetAnimation.h"
#include "ui/kit/animation/VBlankAnimatorUpdater.h"

#include <atomic>
#include <memory>

namespace Zel::lrva
{

class LiravaNumberButton : public juce::Button
{
public:
    LiravaNumberButton();
    ~LiravaNumberButton() override;

    /** The text box; only its size is used, centred in the button. */
    static juce::Rectangle<float> getDefaultTextBox() noexcept { return { 0.0f, 0.0f, 16.0f, 16.0f }; }

    /** Where the text goes in a button of the given size. */
    static juce::Rectangle<int> getTextArea (int width, int height) noexcept;

    /** The hover highlight, 0..1. */
    float getHoverFactor() const noexcept { return hoverFactor.load(); }

    /** The updater that drives the hover fade (tests drive it by hand). */
    juce::AnimatorUpdater& getUpdater() noexcept { return updater; }
    const juce::Animator& getAnimator() const noexcept;

    void parentHierarchyChanged() override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:

    std::unique_ptr<FactorAnimatorContext> animatorContext;
    std::atomic<float> hoverFactor { 0.0f };
    // Last, so it goes first: no vertical blank reaches the context while it is torn down.
    juce::VBlankAnimatorUpdater updater { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiravaNumberButton)
};

} // namespace Zel::lrva
