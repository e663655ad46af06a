#pragma once
// What every animated widget of the kit shares: the easing curves, the animator context that
// eases one factor between 0 and 1, the two ways of registering with the widget's updater, and
// the hover handler of the simple buttons.
#include "ui/kit/animation/AnimatorUpdater.h"
#include "ui/kit/animation/Easings.h"
#include "ui/kit/animation/ValueAnimatorBuilder.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace Zel::lrva
{

/** The kit's standard easing: the cubic Bezier through (0.33, 1.0) and (0.68, 1.0), made once and
    kept for the life of the process; each call returns a copy. Exactly 0 at 0 and 1 at 1. */
std::function<float (float)> getStandardEasing();

/** JUCE's ease-out, the cubic Bezier through (0, 0) and (0.58, 1), which some widgets use instead. */
inline std::function<float (float)> getEaseOutEasing() { return juce::Easings::createEaseOut(); }

/** One animation of a widget: a factor eased from 0 up to 1 (forward) or from 1 down to 0.

    Widgets nest their own context class (AnimatorContext, HoverAnimatorContext, ...) derived from
    this one, keep it in a std::unique_ptr built in their constructor, and say where the factor
    goes (storeFactor) and what follows a change (factorChanged: a side effect, then a repaint).
    The start callback stores the run's start value; each value callback stores v or 1 - v and
    then calls factorChanged; with a completion callback, running is true from a run's start
    until its end. A run begins at the updater's next update, so reversing a run in progress
    jumps to the far end and runs back from there. */
class AnimatorContextBase
{
public:
    virtual ~AnimatorContextBase() = default;

    /** Direction of the current run: true runs 0 -> 1, false 1 -> 0. */
    bool forward = false;
    /** The direction last asked for; owners that must not restart a run in the same direction test it. */
    bool latch = false;
    /** True from the start of a run until it completes; kept only when built with a completion callback. */
    bool running = false;

    /** The animation; the context holds the only strong reference. */
    juce::Animator animator;

    /** Sets the direction and starts the animator (the run begins at the next update). */
    void startRun (bool forwards)
    {
        forward = forwards;
        animator.start();
    }

protected:
    /** durationMs replaces the builder's default of 300 ms; easing is getStandardEasing(),
        getEaseOutEasing() or the linear curve. */
    AnimatorContextBase (double durationMs, std::function<float (float)> easing, bool withCompletionCallback);

    /** Writes the factor where the owner keeps it (start and value callbacks). */
    virtual void storeFactor (float factor) = 0;

    /** After each value callback's store: the owner's side effect, if any, then its repaint. */
    virtual void factorChanged() = 0;

private:
    juce::Animator buildAnimator (double durationMs, std::function<float (float)> easing, bool withCompletionCallback);

    JUCE_DECLARE_NON_COPYABLE (AnimatorContextBase)
};

/** The registered-while-showing style, for parentHierarchyChanged: registers the animator (no
    completion callback) while the owner is showing, and unregisters it otherwise. */
void registerWhileShowing (juce::Component& owner, juce::AnimatorUpdater& updater, const juce::Animator& animator);

/** The registered-per-run style: registers the animator with a completion callback that, if the
    owner still exists when the run ends, unregisters that animator from the updater again. */
void registerForOneRun (juce::Component& owner, juce::AnimatorUpdater& updater, const juce::Animator& animator);

/** The hover handler shared by the arrow, drop-down and icon buttons (and the other buttons that
    fade a highlight in while hovered). Assign it to the button's onStateChange. On every state
    change, while the button exists: register the animator; if the pointer is over the button,
    start a forward run unless latch is already set (so pressing and releasing inside does not
    restart it); otherwise start a backward run, every time. updater and context must be members
    of the button (the handler holds only a weak reference to the button). */
std::function<void()> makeHoverHandler (juce::Button& button, juce::AnimatorUpdater& updater, AnimatorContextBase& context);

} // namespace Zel::lrva
