/*
 * Turns a timed, eased value into a widget's 0-to-1 factor and decides when the animator behind it
 * is attached to the widget's updater. A context builds its animator once, and that one animator
 * serves both directions, because its callbacks read the forward flag as they run. Hover changes
 * arrive through a handler that registers the animator, sets the latch and starts a run; the
 * updater's later ticks then store the factor and trigger the repaint.
 */
#include "ui/kit/WidgetAnimation.h"

namespace Zel::lrva
{

std::function<float (float)> getStandardEasing()
{
    static const auto easing = juce::Easings::createCubicBezier (0.33f, 1.0f, 0.68f, 1.0f);
    return easing;
}

AnimatorContextBase::AnimatorContextBase (double durationMs, std::function<float (float)> easing, bool withCompletionCallback)
    : animator (buildAnimator (durationMs, std::move (easing), withCompletionCallback))
{
}

// Runs while the context is still being constructed, so the callbacks only capture this; the
// virtual calls in them wait for an update, after the derived class is complete.
juce::Animator AnimatorContextBase::buildAnimator (double durationMs, std::function<float (float)> easing, bool withCompletionCallback)
{
    auto builder = juce::ValueAnimatorBuilder{}
                       .withDurationMs (durationMs)
                       .withEasing (std::move (easing))
                       .withOnStartCallback ([this, withCompletionCallback]
                                             {
                                                 // Stored without factorChanged, so the repaint comes
                                                 // with the first value callback.
                                                 storeFactor (forward ? 0.0f : 1.0f);

                                                 if (withCompletionCallback)
                                                     running = true;
                                             })
                       .withValueChangedCallback ([this] (float value)
                                                  {
                                                      // The eased value is mirrored, not the time: at 0.9
                                                      // a backward run stores 0.1, so both directions
                                                      // share the same fast start.
                                                      storeFactor (forward ? value : 1.0f - value);
                                                      factorChanged();
                                                  });

    if (withCompletionCallback)
        builder = builder.withOnCompleteCallback ([this] { running = false; });

    return builder.build();
}

void registerWhileShowing (juce::Component& owner, juce::AnimatorUpdater& updater, const juce::Animator& animator)
{
    // isShowing needs every parent visible and a window on screen, so a detached owner takes the
    // remove branch.
    if (owner.isShowing())
        updater.addAnimator (animator);
    else
        updater.removeAnimator (animator);
}

void registerForOneRun (juce::Component& owner, juce::AnimatorUpdater& updater, const juce::Animator& animator)
{
    // A weak reference, so the stored callback does not keep the animator alive after its context
    // is replaced.
    updater.addAnimator (animator,
                         [safeOwner = juce::Component::SafePointer<juce::Component> (&owner),
                          &updater,
                          weak = animator.makeWeak()]
                         {
                             // The updater is the owner's member: while the owner exists, so does it.
                             if (safeOwner == nullptr)
                                 return;

                             if (const auto registered = weak.lock())
                                 updater.removeAnimator (*registered);
                         });
}

std::function<void()> makeHoverHandler (juce::Button& button, juce::AnimatorUpdater& updater, AnimatorContextBase& context)
{
    return [safeButton = juce::Component::SafePointer<juce::Button> (&button), &updater, &context]
    {
        if (safeButton == nullptr)
            return;

        updater.addAnimator (context.animator);

        if (safeButton->isMouseOver())
        {
            if (context.latch)
                return;

            // Set before the run so that further changes while hovered return early; leaving
            // clears it, which lets the next entry fade in.
            context.latch = true;
            context.startRun (true);
        }
        else
        {
            context.latch = false;
            context.startRun (false);
        }
    };
}

} // namespace Zel::lrva
