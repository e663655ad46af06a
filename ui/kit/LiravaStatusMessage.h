#pragma once
// The footer's status line: one line of text, optionally after a 14 x 14 icon, either a spinner
// (a 320-degree arc turning once every 2 s while work is in progress) or a check mark when the
// work is done. The spinner turns only while the status message is showing.
#include "ui/kit/animation/VBlankAnimatorUpdater.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Zel::lrva
{

class LiravaStatusMessage : public juce::Component
{
public:
    enum ProgressType
    {
        none = 0,
        inProgress = 1, ///< the spinner
        done = 2        ///< the check mark
    };

    LiravaStatusMessage();
    ~LiravaStatusMessage() override;

    /** The text, without notification; repaints. */
    void setMessage (const juce::String& message);

    /** 1 = spinner, 2 = check mark, anything else draws no icon; repaints. */
    void setProgressType (int type);

    /** Whether the icon shows (and the text is indented for it); lays the status message out again. */
    void setProgressVisible (bool shouldBeVisible);

    juce::String getMessage() const;
    int getProgressType() const noexcept { return iconKind; }
    bool isProgressVisible() const noexcept { return iconShown; }

    /** Start angle of the spinner's arc, radians clockwise from twelve o'clock, in [0, 2 pi). */
    float getSpinnerAngle() const noexcept { return spinnerAngle; }

    /** The updater that turns the spinner (tests drive it by hand). */
    juce::AnimatorUpdater& getUpdater() noexcept { return updater; }
    const juce::Animator& getAnimator() const noexcept;

    /** Where the icon goes. */
    static juce::Rectangle<int> getIconBox() noexcept { return { 0, 1, 14, 14 }; }

    /** The arc for a start angle: centred in the icon box, radius 6, 320 degrees long. */
    static juce::Path makeSpinnerPath (float startAngle);

    void lookAndFeelChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void updateSpinnerRun();
    struct AnimatorContext;

    std::unique_ptr<juce::Label> label;
    std::unique_ptr<AnimatorContext> animatorContext;
    juce::VBlankAnimatorUpdater updater { this };
    float spinnerAngle = 0.0f;
    bool iconShown = false;
    int iconKind = none;
    juce::Image checkImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiravaStatusMessage)
};

} // namespace Zel::lrva
