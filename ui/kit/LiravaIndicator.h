#pragma once
// A 10 x 10 lamp that flashes amber for a moment: the knob with MIDI-controller support shows with
// it that a controller is moving the control.
#include "ui/kit/WidgetAnimation.h"
#include "ui/kit/animation/VBlankAnimatorUpdater.h"
#include <atomic>
#include <memory>

namespace Zel::lrva
{

/** A dark disc with an amber dot lit for one 50 ms blink after each triggerBlinking. Its animator
    is registered per run, so an idle lamp costs nothing. */
class LiravaIndicator : public juce::Component
{
public:
    /** The blink: the factor rises linearly from 0 to 1 over 50 ms; running from start to end. */
    struct AnimatorContext : AnimatorContextBase
    {
        AnimatorContext (LiravaIndicator& owner, double durationMs);
        void storeFactor (float value) override;
        void factorChanged() override;

        LiravaIndicator& owner;
    };

    LiravaIndicator();
    ~LiravaIndicator() override;

    /** Starts one blink (at the next vertical blank); during a blink, restarts it from 0. */
    void triggerBlinking();

    /** True while the amber dot is drawn: a blink runs and has not reached its end. */
    bool isLit() const noexcept;

    juce::AnimatorUpdater& getUpdater() noexcept { return updater; }
    AnimatorContext& getAnimator() noexcept { return *animator; }

    void paint (juce::Graphics&) override;

private:
    std::unique_ptr<AnimatorContext> animator;
    std::atomic<float> factor { 0.0f };
    const bool blinkForward = true;
    juce::VBlankAnimatorUpdater updater { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiravaIndicator)
};

} // namespace Zel::lrva
