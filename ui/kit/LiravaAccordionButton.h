#pragma once
// An expandable section header: a title line with an arrow at the right; a click flips it open
// and it grows from 30 to 174 pixels over 100 ms, uncovering a description below the title. The
// owner lays it out at its current height and listens for its resizes.
#include "ui/kit/FactorAnimatorContext.h"
#include "ui/kit/animation/VBlankAnimatorUpdater.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <memory>

namespace Zel::lrva
{

class LiravaAccordionButton : public juce::Button
{
public:
    /** A closed button, 200 x 30, with empty title and description. Its component name is
        "LiravaSwitchButton", the switch's: the accordion has no name of its own. */
    LiravaAccordionButton();
    ~LiravaAccordionButton() override;

    /** The title is the button text (setButtonText); the description is this label's text. */
    juce::Label& getDescriptionLabel() noexcept { return *descriptionLabel; }

    int getCollapsedHeight() const noexcept { return collapsedHeight; }
    int getExpandedHeight() const noexcept { return expandedHeight; }

    /** The height the open animation grows to (at least the collapsed height), for a description
        of another length; the button takes the height of its current open factor at once. */
    void setExpandedHeight (int height);
    float getHoverFactor() const noexcept { return hoverFactor.load(); }
    float getOpenFactor() const noexcept { return openFactor.load(); }

    /** The updater behind both animations; tests drive time through it. */
    juce::AnimatorUpdater& getAnimatorUpdater() noexcept { return updater; }

    /** Where the title goes in a button of this size. */
    static juce::Rectangle<int> getTitleArea (int width, int height);
    /** The box the arrow image is fitted into. */
    static juce::Rectangle<int> getArrowArea (int width);
    /** The description label's bounds at this size; zero-sized (hidden) while closed. */
    static juce::Rectangle<int> getDescriptionArea (int width, int height);

    void parentHierarchyChanged() override;
    void resized() override;

protected:
    bool keyPressed (const juce::KeyPress&) override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void buttonStateChanged() override;

private:
    class HoverAnimatorContext : public FactorAnimatorContext
    {
    public:
        HoverAnimatorContext (LiravaAccordionButton& widget, double durationMs);
    };

    class OpenAnimatorContext : public FactorAnimatorContext
    {
    public:
        OpenAnimatorContext (LiravaAccordionButton& widget, double durationMs);

    private:
        void factorChanged() override;
        LiravaAccordionButton& button;
    };

    void followOpenFactor();

    juce::Image closedArrowImage;
    juce::Image openArrowImage;
    std::unique_ptr<juce::Label> descriptionLabel;
    int collapsedHeight = 0;
    int expandedHeight = 0;
    std::unique_ptr<HoverAnimatorContext> hoverContext;
    std::atomic<float> hoverFactor { 0.0f };
    std::unique_ptr<OpenAnimatorContext> openContext;
    std::atomic<float> openFactor { 0.0f };
    std::atomic<bool> lastMouseOver { false };
    std::atomic<bool> lastToggleState { false };
    juce::VBlankAnimatorUpdater updater { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiravaAccordionButton)
};

} // namespace Zel::lrva
