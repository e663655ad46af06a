#pragma once
// An AnimatorUpdater clocked by the display refresh of a component's window, in the shape of
// the later juce::VBlankAnimatorUpdater.
#include "ui/kit/animation/AnimatorUpdater.h"
#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{

/** Updates its animators on every vertical blank of the window that shows the component, and only
    while the component is showing, so animations cost nothing off screen. The component must
    outlive the updater (widgets own theirs as a member). */
class VBlankAnimatorUpdater : public AnimatorUpdater
{
public:
    explicit VBlankAnimatorUpdater (Component* c);

    /** While one of these exists, no VBlankAnimatorUpdater follows the display, so a test can
        drive widgets on screen with update (milliseconds) alone. Message thread. */
    class ScopedManualClock
    {
    public:
        ScopedManualClock();
        ~ScopedManualClock();

        JUCE_DECLARE_NON_COPYABLE (ScopedManualClock)
    };

private:
    Component* component;
    VBlankAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE (VBlankAnimatorUpdater)
};

} // namespace juce
