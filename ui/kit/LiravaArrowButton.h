#pragma once
// A small up or down arrow: the steppers of the spin box and the scroll buttons of the list box.
// It draws one of three images; while hovered, a tab with rounded corners on the arrow's side
// fades in behind it over 100 ms. The owner sets onClick and the bounds; the button never toggles.
#include "ui/kit/FactorAnimatorContext.h"
#include "ui/kit/WidgetAnimation.h"
#include "ui/kit/animation/VBlankAnimatorUpdater.h"

#include <atomic>
#include <memory>

namespace Zel::lrva
{

class LiravaArrowButton : public juce::Button
{
public:
    enum class Direction : juce::int32
    {
        up = 0,  ///< the tab's rounded corners at the top
        down = 1 ///< rounded corners at the bottom
    };

    enum class Usage : juce::int32
    {
        spinBox = 0, ///< spin-box steppers: corner radius 4
        listBox = 1  ///< list-box scroll buttons: corner radius 12
    };

    LiravaArrowButton (Direction direction, Usage usage);
    ~LiravaArrowButton() override;

    Direction getDirection() const noexcept { return direction; }
    Usage getUsage() const noexcept { return usage; }

    /** The hover tab's opacity, 0..1. */
    float getFactor() const noexcept { return factor.load(); }

    /** The updater that drives the hover fade (tests drive it by hand). */
    juce::AnimatorUpdater& getUpdater() noexcept { return updater; }
    const juce::Animator& getAnimator() const noexcept;

    const juce::Image& getNormalImage() const noexcept   { return normalImage; }
    const juce::Image& getHoverImage() const noexcept    { return hoverImage; }
    const juce::Image& getDisabledImage() const noexcept { return disabledImage; }

    /** The tab's corner radius for a usage. */
    static float getCornerRadius (Usage usage) noexcept;

    /** The tab: the bounds (0, 0, w, h) with the two corners on the arrow's side rounded by r. */
    static juce::Path makeTabPath (Direction direction, float width, float height, float radius);

    void parentHierarchyChanged() override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:

    Direction direction;
    Usage usage;
    juce::Image normalImage, hoverImage, disabledImage;
    std::unique_ptr<FactorAnimatorContext> animatorContext;
    std::atomic<float> factor { 0.0f };
    // Last, so it goes first: no vertical blank reaches the context while it is torn down.
    juce::VBlankAnimatorUpdater updater { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiravaArrowButton)
};

} // namespace Zel::lrva
