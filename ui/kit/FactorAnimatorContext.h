#pragma once
// The animator context of a widget whose factor is an atomic float member and whose every change
// repaints it; the buttons' nested contexts derive from it.
#include "ui/kit/WidgetAnimation.h"
#include <atomic>

namespace Zel::lrva
{

class FactorAnimatorContext : public AnimatorContextBase
{
public:
    /** factor must be a member of owner; it is written with sequentially consistent stores. */
    FactorAnimatorContext (juce::Component& ownerToRepaint, std::atomic<float>& factorToWrite, double durationMs,
                           std::function<float (float)> easing, bool withCompletionCallback)
        : AnimatorContextBase (durationMs, std::move (easing), withCompletionCallback),
          owner (ownerToRepaint),
          factor (factorToWrite)
    {
    }

protected:
    void storeFactor (float f) override { factor.store (f); }
    void factorChanged() override { owner.repaint(); }

    juce::Component& owner;
    std::atomic<float>& factor;
};

/** Registers the context's animator for one run with the owner's updater (see registerForOneRun)
    and starts that run in the given direction, with latch set to it. */
inline void startOneRun (juce::Component& owner, juce::AnimatorUpdater& updater, AnimatorContextBase& context, bool forward)
{
    registerForOneRun (owner, updater, context.animator);
    context.latch = forward;
    context.startRun (forward);
}

} // namespace Zel::lrva
