/*
 * Runs fades from 0 to 1 against timestamps passed in by the caller. ModalFadeUpdater::update
 * passes the time to each registered fade; the fade begins at the first update after start(),
 * eases its progress and returns true on the update that ends it, upon which the updater runs the
 * completion callback given to addAnimator.
 */
#include "ui/modals/ModalFade.h"

#include <cmath>
#include <vector>

namespace Zel::lrva
{

float standardEasing (float progress)
{
    constexpr double x1 = 0.33, y1 = 1.0, x2 = 0.68, y2 = 1.0;
    const auto p = juce::jlimit (0.0, 1.0, (double) progress);
    if (p <= 0.0 || p >= 1.0)
        return (float) p;

    const auto bezier = [] (double t, double a, double b) { return 3.0 * a * t * (1 - t) * (1 - t) + 3.0 * b * t * t * (1 - t) + t * t * t; };

    // x(t) rises monotonically for control x in 0..1: bisection finds t.
    double lo = 0.0, hi = 1.0;
    // 40 halvings narrow t to about 1e-12. Progress 0.5 gives t of about 0.496 and an eased value
    // of about 0.87, so a run starts fast and slows towards its end.
    for (int i = 0; i < 40; ++i)
    {
        const auto mid = 0.5 * (lo + hi);
        (bezier (mid, x1, x2) < p ? lo : hi) = mid;
    }
    return (float) bezier (0.5 * (lo + hi), y1, y2);
}

ModalFade::ModalFade (double duration, std::function<void()> start, std::function<void (float)> value, std::function<void()> complete)
    : durationMs (duration), onStart (std::move (start)), onValue (std::move (value)), onComplete (std::move (complete))
{
}

bool ModalFade::update (double timestampMs)
{
    if (startPending)
    {
        startPending = false;
        running = true;
        startMs = timestampMs;
        if (onStart)
            onStart();
    }

    if (! running)
        return false;

    // A duration of zero or less ends the run at its first update. A timestamp earlier than
    // startMs counts as progress 0.
    const auto progress = durationMs > 0.0 ? juce::jlimit (0.0, 1.0, (timestampMs - startMs) / durationMs) : 1.0;
    if (onValue)
        onValue (progress >= 1.0 ? 1.0f : standardEasing ((float) progress));

    if (progress < 1.0)
        return false;

    running = false;
    if (onComplete)
        onComplete();
    return true;
}

ModalFadeUpdater::ModalFadeUpdater (juce::Component* component)
    : attachment (component, [this] { update (juce::Time::getMillisecondCounterHiRes()); })
{
}

void ModalFadeUpdater::addAnimator (ModalFade& fade, std::function<void()> onComplete)
{
    // Adding a fade again replaces its completion callback.
    entries[&fade] = { &fade, std::move (onComplete) };
}

void ModalFadeUpdater::removeAnimator (ModalFade& fade)
{
    entries.erase (&fade);
}

void ModalFadeUpdater::update (double timestampMs)
{
    // Callbacks may add, remove or destroy fades, or this updater: work from a copy and look each one up again.
    std::vector<const ModalFade*> keys;
    for (const auto& entry : entries)
        keys.push_back (entry.first);

    const std::weak_ptr<int> alive = lifetime;
    for (const auto* key : keys)
    {
        if (alive.expired())
            return;

        const auto found = entries.find (key);
        if (found == entries.end())
            continue;

        auto* fade = found->second.first;
        if (fade->update (timestampMs))
        {
            if (alive.expired())
                return;

            // The callback runs from a copy, because it may erase the very entry that holds it.
            if (const auto again = entries.find (key); again != entries.end() && again->second.first == fade)
                if (auto onComplete = again->second.second)
                    onComplete();
        }
    }
}

} // namespace Zel::lrva
