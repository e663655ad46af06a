#pragma once
// A small flat button showing a current value as text with a down arrow at its right end, like a
// compact drop-down field; a faint highlight fades in over 100 ms while hovered. It only draws:
// the owner sets the text and onClick (which opens its menu).
#include "ui/kit/FactorAnimatorContext.h"
#include "ui/kit/animation/VBlankAnimatorUpdater.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <memory>

namespace Zel::lrva
{

class LiravaTinyDropDownButton : public juce::Button
{
public:
    /** Uses onStateChange for its hover fade: leave it alone. */
    LiravaTinyDropDownButton();
    ~LiravaTinyDropDownButton() override;

    float getHoverFactor() const noexcept { return hoverFactor.load(); }

    /** The updater behind the hover fade; tests drive time through it. */
    juce::AnimatorUpdater& getAnimatorUpdater() noexcept { return updater; }

    static juce::Rectangle<int> getTextArea (int width, int height);
    /** The 14 x 14 box the arrow icon is drawn into. */
    static juce::Rectangle<int> getArrowBox (int width, int height);

    void parentHierarchyChanged() override;

protected:
    bool keyPressed (const juce::KeyPress&) override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    class AnimatorContext : public FactorAnimatorContext
    {
    public:
        AnimatorContext (LiravaTinyDropDownButton& widget, double durationMs);
    };

    std::unique_ptr<AnimatorContext> context;
    std::atomic<float> hoverFactor { 0.0f };
    juce::VBlankAnimatorUpdater updater { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiravaTinyDropDownButton)
};

} // namespace Zel::lrva
