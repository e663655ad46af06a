#pragma once
// What the kit's simple hover buttons share: a highlight factor faded over 100 ms by the shared
// hover handler (so onStateChange is taken), an animator registered while the button shows, and
// space pressing a focused button as return does. The buttons derive from it and only draw.
#include "ui/kit/FactorAnimatorContext.h"
#include "ui/kit/animation/VBlankAnimatorUpdater.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <memory>

namespace Zel::lrva
{

class HoverFadeButton : public juce::Button
{
public:
    ~HoverFadeButton() override;

    /** The highlight's opacity, 0..1; starts at 0. */
    float getHoverFactor() const noexcept { return factor.load(); }

    /** The updater behind the fade; tests drive time through it. */
    juce::AnimatorUpdater& getAnimatorUpdater() noexcept { return updater; }

    void parentHierarchyChanged() override;

protected:
    /** The component name is the widget's class name; the text starts empty. */
    HoverFadeButton (const juce::String& widgetName, std::function<float (float)> easing);

    bool keyPressed (const juce::KeyPress&) override;

    /** The hover fade: the factor eased over 100 ms, each change repainting the button. */
    class AnimatorContext : public FactorAnimatorContext
    {
    public:
        AnimatorContext (HoverFadeButton& owner, double durationMs, std::function<float (float)> easing);
    };

private:
    std::unique_ptr<AnimatorContext> context;
    std::atomic<float> factor { 0.0f };
    juce::VBlankAnimatorUpdater updater { this };

    JUCE_DECLARE_NON_COPYABLE (HoverFadeButton)
};

} // namespace Zel::lrva
