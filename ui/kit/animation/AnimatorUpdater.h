#pragma once
// Drives several animations at once, in the shape of the later juce::AnimatorUpdater.
#include "ui/kit/animation/Animator.h"
#include <functional>
#include <map>
#include <memory>

namespace juce
{

/** Updates the animators registered with it without keeping them alive: an entry whose animation
    has gone is dropped at the next update. Registering an animator again replaces its entry.

    On the update that ends a run the order is: the run's last value callback, the run's own
    completion callback (from the builder), then the completion callback given here. Callbacks may
    add or remove animators, and may destroy the updater itself. Message thread only.
*/
class AnimatorUpdater
{
public:
    AnimatorUpdater();
    virtual ~AnimatorUpdater();

    /** Registers an animator (or replaces its entry) with no completion callback. */
    void addAnimator (const Animator& animator);

    /** Registers an animator (or replaces its entry); onComplete is called after each run of it
        ends while it stays registered. */
    void addAnimator (const Animator& animator, std::function<void()> onComplete);

    void removeAnimator (const Animator& animator);

    /** Updates every registered animator at the current time (Time::getMillisecondCounterHiRes).
        True while one of them is still in a run. */
    bool update();

    /** Updates every registered animator at the given time in milliseconds. Tests drive time with
        it. True while one of them is still in a run (the value means nothing once a callback has
        destroyed the updater). */
    bool update (double timestampMs);

    /** How many entries are held (including any whose animation has gone but was not yet dropped). */
    size_t getNumEntries() const noexcept { return entries.size(); }

    bool isRegistered (const Animator& animator) const;

    /** True while one of the registered animators is in a run or marked for starting. */
    bool isAnyRunning() const;

protected:
    /** Called when one of the registered animators is added, or is asked to start or complete a
        run (it may have been asked through another updater). */
    virtual void runRequested() {}

    /** Expires when this updater is destroyed, for callers that must not touch it after an update. */
    std::weak_ptr<int> getLifetime() const { return lifetime; }

private:
    struct Entry
    {
        Animator::Weak animator;
        std::function<void()> onComplete;
    };

    std::map<const Animator::Impl*, Entry> entries;
    std::shared_ptr<int> lifetime = std::make_shared<int> (0);
    std::shared_ptr<std::function<void()>> runListener;

    JUCE_DECLARE_NON_COPYABLE (AnimatorUpdater)
};

} // namespace juce
