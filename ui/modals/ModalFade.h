#pragma once
// The modal layer's fade clock, until the kit's animation layer is in: one eased run from 0 to 1
// and an updater that drives the runs registered with it from the window's vertical blank or,
// in tests, by hand. Same order of events as the kit's animators: a started run begins at the
// next update (start callback, value for 0), and the update that reaches the end hands over 1,
// then the run's completion callback, then the updater's.
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <map>

namespace Zel::lrva
{

/** The standard easing of the editor: the cubic Bezier through (0.33, 1.0) and (0.68, 1.0). */
float standardEasing (float progress);

class ModalFade
{
public:
    ModalFade (double durationMs, std::function<void()> onStart, std::function<void (float)> onValue,
               std::function<void()> onComplete);

    /** Marks the run for starting at the next update. */
    void start() noexcept { startPending = true; }
    double getDurationMs() const noexcept { return durationMs; }

    /** True on the update that ends the run. */
    bool update (double timestampMs);

private:
    double durationMs;
    std::function<void()> onStart;
    std::function<void (float)> onValue;
    std::function<void()> onComplete;
    bool startPending = false, running = false;
    double startMs = 0.0;
};

class ModalFadeUpdater
{
public:
    /** Ticks on the vertical blank of the component's window while it is showing. */
    explicit ModalFadeUpdater (juce::Component* component);

    /** onComplete runs after the run's own completion callback, each time a run of it ends. */
    void addAnimator (ModalFade& fade, std::function<void()> onComplete);
    void removeAnimator (ModalFade& fade);
    bool isRegistered (const ModalFade& fade) const { return entries.count (&fade) != 0; }

    void update (double timestampMs);

private:
    std::map<const ModalFade*, std::pair<ModalFade*, std::function<void()>>> entries;
    juce::VBlankAttachment attachment;
    std::shared_ptr<int> lifetime = std::make_shared<int> (0);
};

} // namespace Zel::lrva
