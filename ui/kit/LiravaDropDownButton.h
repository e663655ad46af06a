#pragma once
// The selector button of the identity section: the current choice as text with a down arrow at
// the right, and a faint highlight that fades in over 100 ms while hovered. The owner sets the
// text and onClick (which opens its menu); the button does not toggle.
#include "ui/kit/FactorAnimatorContext.h"
#include "ui/kit/animation/VBlankAnimatorUpdater.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <memory>

namespace Zel::lrva
{

class LiravaDropDownButton : public juce::Button
{
public:
    /** Uses onStateChange for its hover fade: leave it alone. */
    LiravaDropDownButton();
    ~LiravaDropDownButton() override;

    float getHoverFactor() const noexcept { return factor.load(); }

    /** The updater behind the hover fade; tests drive time through it. */
    juce::AnimatorUpdater& getAnimatorUpdater() noexcept { return updater; }

    static juce::Rectangle<int> getTextArea (int width, int height);
    /** The 14 x 14 box the arrow is fitted into. */
    static juce::Rectangle<int> getArrowBox (int width, int height);

    void parentHierarchyChanged() override;

protected:
    bool keyPressed (const juce::KeyPress&) override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    class AnimatorContext : public FactorAnimatorContext
    {
    public:
        AnimatorContext (LiravaDropDownButton& widget, double durationMs);
    };

    std::unique_ptr<AnimatorContext> context;
    std::atomic<float> factor { 0.0f };
    juce::VBlankAnimatorUpdater updater { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiravaDropDownButton)
};

} // namespace Zel::lrva
