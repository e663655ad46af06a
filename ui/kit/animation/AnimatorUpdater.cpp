/*
 * Walks weakly held animators at one timestamp and calls their completion callbacks. Registration
 * also hooks the updater's run listener onto the animator, so a later start() or complete()
 * reaches runRequested(), which a subclass can override. That listener captures this, but the
 * updater holds it and animators refer to it weakly, so it expires with the updater.
 */
#include "ui/kit/animation/AnimatorUpdater.h"
#include <vector>

namespace juce
{

AnimatorUpdater::AnimatorUpdater()
    : runListener (std::make_shared<std::function<void()>> ([this] { runRequested(); }))
{
}

AnimatorUpdater::~AnimatorUpdater() = default;

void AnimatorUpdater::addAnimator (const Animator& animator)
{
    addAnimator (animator, nullptr);
}

void AnimatorUpdater::addAnimator (const Animator& animator, std::function<void()> onComplete)
{
    auto weak = animator.makeWeak();
    const auto* key = weak.getKey();
    entries.insert_or_assign (key, Entry { std::move (weak), std::move (onComplete) });
    animator.addRunListener (runListener);
    // The animator may have been started before it was registered, and the listener reports only
    // later requests.
    runRequested();
}

void AnimatorUpdater::removeAnimator (const Animator& animator)
{
    entries.erase (animator.makeWeak().getKey());
}

bool AnimatorUpdater::isRegistered (const Animator& animator) const
{
    return entries.find (animator.makeWeak().getKey()) != entries.end();
}

bool AnimatorUpdater::isAnyRunning() const
{
    for (const auto& entry : entries)
        if (const auto animator = entry.second.animator.lock(); animator.has_value() && animator->isRunning())
            return true;

    return false;
}

bool AnimatorUpdater::update()
{
    return update (Time::getMillisecondCounterHiRes());
}

bool AnimatorUpdater::update (double timestampMs)
{
    // Callbacks may change the entries or delete this updater, so walk a copy of the keys and
    // look each one up again.
    std::vector<const Animator::Impl*> keys;
    keys.reserve (entries.size());

    for (const auto& entry : entries)
        keys.push_back (entry.first);

    const std::weak_ptr<int> alive = lifetime;
    bool anyInProgress = false;

    for (const auto* key : keys)
    {
        auto found = entries.find (key);

        if (found == entries.end())
            continue;

        const auto animator = found->second.animator.lock();

        if (! animator.has_value())
        {
            entries.erase (found);
            continue;
        }

        const auto status = animator->update (timestampMs);

        // A callback may have destroyed the updater, so no member may be touched before this
        // check; alive is a local and can still be asked.
        if (alive.expired())
            return false;

        // A run restarted by its own completion callback still reports finished in this pass and
        // is not counted; runRequested() signals it instead.
        if (status == Animator::Status::inProgress)
            anyInProgress = true;

        if (status != Animator::Status::finished)
            continue;

        // The update's callbacks may have erased the entry, so the earlier iterator cannot be
        // reused.
        found = entries.find (key);

        if (found == entries.end() || found->second.onComplete == nullptr)
            continue;

        // A copy: the callback may remove its own entry while it runs.
        const auto onComplete = found->second.onComplete;
        onComplete();

        if (alive.expired())
            return false;
    }

    return anyInProgress;
}

} // namespace juce
