#pragma once
// Builds value animations, in the shape of the later juce::ValueAnimatorBuilder.
#include "ui/kit/animation/Animator.h"
#include <functional>

namespace juce
{

/** An immutable description of a value animation; every with... call returns a changed copy, and
    each build() makes an independent animation.

    A finite run computes progress = elapsed / duration, clamps it to 0..1, eases it and hands the
    eased value to the value callback on every update; the update that reaches progress 1 hands
    over the eased value of 1 and then calls the completion callback. A run that goes on without
    end (runningInfinitely) does not clamp: progress keeps growing past 1 until complete() is
    called. complete() during a finite run hands over the end value before the completion
    callback; during an endless run it only ends the run.
*/
class ValueAnimatorBuilder
{
public:
    using ValueChangedCallback = std::function<void (float)>;
    using OnStartReturningValueChangedCallback = std::function<ValueChangedCallback()>;
    using EasingFn = std::function<float (float)>;

    /** Called when a run begins (at the first update after start()). */
    [[nodiscard]] ValueAnimatorBuilder withOnStartCallback (std::function<void()> onStartCallback) const;

    /** Called with the eased progress on every update of a run. */
    [[nodiscard]] ValueAnimatorBuilder withValueChangedCallback (ValueChangedCallback valueChangedCallback) const;

    /** Called when a run begins; the callback it returns receives that run's values. Replaces the
        two callbacks above. */
    [[nodiscard]] ValueAnimatorBuilder withOnStartReturningValueChangedCallback (OnStartReturningValueChangedCallback value) const;

    /** Called once when a run ends. */
    [[nodiscard]] ValueAnimatorBuilder withOnCompleteCallback (std::function<void()> value) const;

    /** The length of one run; 300 ms unless set. */
    [[nodiscard]] ValueAnimatorBuilder withDurationMs (double durationMsIn) const;

    /** The curve applied to the linear progress; none (linear) unless set. */
    [[nodiscard]] ValueAnimatorBuilder withEasing (EasingFn fn) const;

    /** Runs until complete() is called; the duration then only scales progress. */
    [[nodiscard]] ValueAnimatorBuilder runningInfinitely() const;

    double getDurationMs() const noexcept               { return durationMs; }
    bool isInfinitelyRunning() const noexcept           { return infinitelyRunning; }
    const EasingFn& getEasing() const noexcept          { return easing; }
    const std::function<void()>& getOnComplete() const  { return onComplete; }
    OnStartReturningValueChangedCallback getOnStartWithValueChanged() const;

    Animator build() const&;
    Animator build() &&;

private:
    std::function<void()> onStart;
    ValueChangedCallback onValueChanged;
    OnStartReturningValueChangedCallback onStartReturningValueChanged;
    std::function<void()> onComplete;
    double durationMs = 300.0;
    EasingFn easing;
    bool infinitelyRunning = false;
};

} // namespace juce
