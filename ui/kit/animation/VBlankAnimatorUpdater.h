#pragma once
// An AnimatorUpdater clocked by the display refresh of a component's window, in the shape of
// the later juce::VBlankAnimatorUpdater.
#include "ui/kit/animation/AnimatorUpdater.h"
#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{

/** Updates its animators on every vertical blank of the window that shows the component, and only
    while the component is showing, so animations cost nothing off screen. It listens to the
    window's vertical blanks only while a run may be on: from an animator's registration or its
    start() or complete() until an update finds none of them in a run; an idle widget is not
    called on every frame. The component must outlive the updater (widgets own theirs as a member). */
class VBlankAnimatorUpdater : public AnimatorUpdater
{
public:
    explicit VBlankAnimatorUpdater (Component* c);
    ~VBlankAnimatorUpdater() override;

    /** True while the updater listens to its window's vertical blanks (it has a window and a run
        may be on). Tests check that an idle widget costs no frame callback. */
    bool isFollowingDisplay() const noexcept;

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
    /** JUCE's VBlankAttachment, but one that can leave the window's listener list and join it
        again, also from inside its own callback. */
    class FrameClock : private ComponentPeer::VBlankListener,
                       private ComponentListener
    {
    public:
        FrameClock (Component& owner, std::function<void()> callback);
        ~FrameClock() override;

        void setActive (bool shouldBeActive);
        bool isAttached() const noexcept { return attachedPeer != nullptr && ComponentPeer::isValidPeer (attachedPeer); }

    private:
        void onVBlank() override { callback(); }
        void componentParentHierarchyChanged (Component&) override { updatePeer(); }
        void updatePeer();

        Component& owner;
        std::function<void()> callback;
        ComponentPeer* attachedPeer = nullptr;
        bool active = false;
    };

    void runRequested() override;
    void onFrame();

    Component* component;
    bool runRequestedDuringUpdate = false;
    FrameClock clock;

    JUCE_DECLARE_NON_COPYABLE (VBlankAnimatorUpdater)
};

} // namespace juce
