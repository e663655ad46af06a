#pragma once
// A poll that runs only while its component can be seen: visible, with every parent visible,
// in a window on the desktop. A section hidden, taken out of its window or never put in one costs
// nothing at all, and neither does one where nothing changes.
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

#include "ui/kit/animation/WindowFrameClock.h"
#include "util/EditorWake.h"

namespace Zel::lrva
{

/** Calls tick on the message thread while the owner is visible in its window: once at once when it
    starts (also on a new window), so what the owner shows is current from the first frame, and
    then whenever EditorWake tells of a change (about every EditorWake::followIntervalMs while
    changes keep coming). It watches the owner's and its parents' visibility and the owner's
    window, starting and stopping as they change.

    Nothing runs for it while nothing changes: no frames, and no timer but EditorWake's looks. While
    its window is unmapped (its frames paused, nothing of it seen) it does not look at all, and
    ticks once when the window is mapped again. */
class PollWhileShowing : private juce::ComponentMovementWatcher,
                         private EditorWake::Subscriber,
                         private juce::WindowFrameClock::PauseListener
{
public:
    PollWhileShowing (juce::Component& owner, std::function<void()> tick);
    ~PollWhileShowing() override;

    /** Attached to a window on the desktop and visible in it. */
    bool isPolling() const noexcept;

    /** Starts or stops polling for the owner's current state. */
    void update();

private:
    using juce::ComponentMovementWatcher::componentMovedOrResized;

    void componentMovedOrResized (bool, bool) override {}
    void componentPeerChanged() override;
    // Every show or hide of the owner or a parent: the watcher's own filter tells only changes of
    // isShowing, which counts a minimised window as hidden, so a show inside one would go unheard
    // and the poll stay stopped once the window is restored.
    void componentVisibilityChanged (juce::Component&) override { update(); }
    void componentVisibilityChanged() override {}
    void editorWoke() override;
    void windowFramesPaused (juce::ComponentPeer& peer, bool paused) override;
    void start();
    void stop();
    void look (bool shouldLook);

    juce::Component& owner;
    std::function<void()> tick;
    // The window it ticks for: set while polling.
    juce::ComponentPeer* peer = nullptr;
    bool looking = false;

    JUCE_DECLARE_NON_COPYABLE (PollWhileShowing)
};

} // namespace Zel::lrva
