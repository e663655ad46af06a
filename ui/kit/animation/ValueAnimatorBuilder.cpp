/*
 * Collects the settings of a value animation in a copyable builder and turns them into an
 * animation that runs as a small state machine. start() and complete() only set flags; update()
 * acts on them, turns elapsed time into progress, eases it and passes it to the value callback.
 * Each build copies the settings, so animations built from one builder run independently of it and
 * keep their own run state.
 */
#include "ui/kit/animation/ValueAnimatorBuilder.h"
#include <algorithm>

namespace juce
{

namespace
{
class ValueAnimator final : public Animator::Impl
{
public:
    explicit ValueAnimator (const ValueAnimatorBuilder& description)
        : onStart (description.getOnStartWithValueChanged()),
          onComplete (description.getOnComplete()),
          easing (description.getEasing()),
          durationMs (description.getDurationMs()),
          infinite (description.isInfinitelyRunning())
    {
    }

    double getDurationMs() const override { return durationMs; }

    void start() override
    {
        // running is left alone, so a start during a run restarts it at the next update. A
        // completion asked for earlier is dropped, while one asked for after this call still
        // counts.
        startPending = true;
        completePending = false;
        reachedEnd = false;
    }

    void complete() override
    {
        // On an idle animation this does nothing, so no stale request is left to end a later run
        // at once.
        if (running || startPending)
            completePending = true;
    }

    bool isComplete() const override { return reachedEnd || completePending; }
    bool isRunning() const override { return startPending || running; }

    Animator::Status update (double timestampMs) override
    {
        if (startPending)
        {
            startPending = false;
            running = true;
            startTimeMs = timestampMs;
            // The value callback is fetched anew for each run, so a start callback can return one
            // that captures the values of that moment. The flags are already set here, so a
            // start() made inside the callback stays pending for the next update.
            onValueChanged = onStart != nullptr ? onStart() : ValueAnimatorBuilder::ValueChangedCallback{};

            // A start callback may have asked for another start or a completion: both are seen below.
        }

        if (! running)
            return Animator::Status::idle;

        if (completePending)
        {
            // An infinite run has no end value, so it stops at the last value it sent.
            if (! infinite)
                sendValue (1.0);

            return finish();
        }

        // A timestamp earlier than the run's start counts as no time passed, so progress is never
        // negative.
        const auto elapsed = std::max (0.0, timestampMs - startTimeMs);
        // With a duration of 200 and a start at 1000, an update at 1050 gives 50 / 200 = 0.25. A
        // zero duration avoids the division: a finite run ends in its first update, an infinite
        // one stays at 0.
        const auto progress = durationMs > 0.0 ? elapsed / durationMs : (infinite ? 0.0 : 1.0);

        if (infinite)
        {
            sendValue (progress);
            // running is false here only if the value callback itself called update() and that
            // call finished the run.
            return running ? Animator::Status::inProgress : Animator::Status::idle;
        }

        // A late frame is capped: 250 ms into a 200 ms run gives 1.25, sent as 1.0, and the
        // uncapped value then ends the run.
        sendValue (std::min (progress, 1.0));

        if (progress >= 1.0)
            return finish();

        return Animator::Status::inProgress;
    }

private:
    void sendValue (double progress)
    {
        const auto linear = (float) progress;
        const auto eased = easing != nullptr ? easing (linear) : linear;

        if (onValueChanged != nullptr)
            onValueChanged (eased);
    }

    Animator::Status finish()
    {
        // The state is settled before onComplete is called, so a start() made in that callback is
        // not overwritten and begins a new run at the next update.
        running = false;
        completePending = false;
        reachedEnd = true;

        if (onComplete != nullptr)
            onComplete();

        return Animator::Status::finished;
    }

    const ValueAnimatorBuilder::OnStartReturningValueChangedCallback onStart;
    const std::function<void()> onComplete;
    const ValueAnimatorBuilder::EasingFn easing;
    const double durationMs;
    const bool infinite;

    ValueAnimatorBuilder::ValueChangedCallback onValueChanged;
    double startTimeMs = 0.0;
    bool startPending = false, completePending = false, running = false, reachedEnd = false;
};
} // namespace

ValueAnimatorBuilder ValueAnimatorBuilder::withOnStartCallback (std::function<void()> callback) const
{
    auto copy = *this;
    copy.onStart = std::move (callback);
    // The separate callbacks and the combined one exclude each other: setting either kind clears
    // the other, so the last call in a chain wins.
    copy.onStartReturningValueChanged = nullptr;
    return copy;
}

ValueAnimatorBuilder ValueAnimatorBuilder::withValueChangedCallback (ValueChangedCallback callback) const
{
    auto copy = *this;
    copy.onValueChanged = std::move (callback);
    copy.onStartReturningValueChanged = nullptr;
    return copy;
}

ValueAnimatorBuilder ValueAnimatorBuilder::withOnStartReturningValueChangedCallback (OnStartReturningValueChangedCallback callback) const
{
    auto copy = *this;
    copy.onStartReturningValueChanged = std::move (callback);
    copy.onStart = nullptr;
    copy.onValueChanged = nullptr;
    return copy;
}

ValueAnimatorBuilder ValueAnimatorBuilder::withOnCompleteCallback (std::function<void()> callback) const
{
    auto copy = *this;
    copy.onComplete = std::move (callback);
    return copy;
}

ValueAnimatorBuilder ValueAnimatorBuilder::withDurationMs (double durationMsIn) const
{
    // Without assertions a negative duration passes through, and update() treats it like zero.
    jassert (durationMsIn >= 0.0);
    auto copy = *this;
    copy.durationMs = durationMsIn;
    return copy;
}

ValueAnimatorBuilder ValueAnimatorBuilder::withEasing (EasingFn fn) const
{
    auto copy = *this;
    copy.easing = std::move (fn);
    return copy;
}

ValueAnimatorBuilder ValueAnimatorBuilder::runningInfinitely() const
{
    auto copy = *this;
    copy.infinitelyRunning = true;
    return copy;
}

ValueAnimatorBuilder::OnStartReturningValueChangedCallback ValueAnimatorBuilder::getOnStartWithValueChanged() const
{
    if (onStartReturningValueChanged != nullptr)
        return onStartReturningValueChanged;

    // The lambda holds copies of both callbacks, so it does not depend on the builder's lifetime.
    // It gives the separate callbacks the combined form, the only one ValueAnimator handles.
    return [start = onStart, value = onValueChanged]
    {
        if (start != nullptr)
            start();

        return value;
    };
}

Animator ValueAnimatorBuilder::build() const&
{
    return Animator (std::make_shared<ValueAnimator> (*this));
}

Animator ValueAnimatorBuilder::build() &&
{
    return Animator (std::make_shared<ValueAnimator> (*this));
}

} // namespace juce
