#pragma once
// A square image button: the icon's silhouette in white on a faint rounded highlight that fades
// in over 100 ms while hovered. The owner sets onClick and the bounds; it does not toggle.
#include "ui/kit/FactorAnimatorContext.h"
#include "ui/kit/animation/VBlankAnimatorUpdater.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <memory>

namespace Zel::lrva
{

class LiravaIconButton : public juce::Button
{
public:
    /** Keeps a shared copy of the icon; only its alpha channel is drawn. Uses onStateChange for
        its hover fade: leave it alone. */
    explicit LiravaIconButton (const juce::Image& icon);
    ~LiravaIconButton() override;

    const juce::Image& getIcon() const noexcept { return icon; }
    float getCornerSize() const noexcept { return cornerSize; }
    float getHoverFactor() const noexcept { return factor.load(); }

    /** The updater behind the hover fade; tests drive time through it. */
    juce::AnimatorUpdater& getAnimatorUpdater() noexcept { return updater; }

    void parentHierarchyChanged() override;

protected:
    bool keyPressed (const juce::KeyPress&) override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    class AnimatorContext : public FactorAnimatorContext
    {
    public:
        AnimatorContext (LiravaIconButton& widget, double durationMs);
    };

    juce::Image icon;
    float cornerSize = 0.0f;
    std::unique_ptr<AnimatorContext> context;
    std::atomic<float> factor { 0.0f };
    juce::VBlankAnimatorUpdater updater { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiravaIconButton)
};

} // namespace Zel::lrva
