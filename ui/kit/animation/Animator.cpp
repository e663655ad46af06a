/*
 * Forwards a handle's calls to the animation it shares and tells run listeners when a run is asked
 * for. start() and complete() change the shared animation first and call the listeners afterwards,
 * so a listener that queries the animator sees the state after the request. The listener list
 * lives in the shared animation, so copies of a handle reach the same one.
 */
#include "ui/kit/animation/Animator.h"
#include <algorithm>

namespace juce
{

Animator::Animator (std::shared_ptr<Impl> impl) : ptr (std::move (impl))
{
    jassert (ptr != nullptr);
}

double Animator::getDurationMs() const                    { return ptr->getDurationMs(); }
void Animator::start() const                              { ptr->start(); notifyRunListeners(); }
void Animator::complete() const                           { ptr->complete(); notifyRunListeners(); }
bool Animator::isComplete() const                         { return ptr->isComplete(); }
bool Animator::isRunning() const                          { return ptr->isRunning(); }

Animator::Status Animator::update (double timestampMs) const
{
    // Callbacks may drop the last outside handle; the run must outlive its own callbacks.
    const auto keepAlive = ptr;
    return keepAlive->update (timestampMs);
}

void Animator::addRunListener (const std::shared_ptr<std::function<void()>>& listener) const
{
    auto& listeners = ptr->runListeners;
    // Expired listeners are pruned only here; until the next registration they stay in the list
    // and notifyRunListeners() skips them.
    listeners.erase (std::remove_if (listeners.begin(), listeners.end(), [] (const auto& l) { return l.expired(); }),
                     listeners.end());

    for (const auto& l : listeners)
        if (l.lock() == listener)
            return;

    listeners.push_back (listener);
}

void Animator::notifyRunListeners() const
{
    // A listener may add listeners (an updater registering this animator): call from a copy.
    const auto listeners = ptr->runListeners;

    // The locked pointer keeps a listener alive through its own call.
    for (const auto& weak : listeners)
        if (const auto listener = weak.lock(); listener != nullptr && *listener != nullptr)
            (*listener)();
}

std::optional<Animator> Animator::Weak::lock() const
{
    if (auto strong = ptr.lock())
        return Animator (std::move (strong));

    return std::nullopt;
}

} // namespace juce
