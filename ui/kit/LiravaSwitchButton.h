#pragma once
// An on/off toggle: a rounded track with a round knob. A click flips it; the knob then slides
// across over 100 ms while the track's colour moves between faint white (off) and the accent (on).
// It has no text and no colour ids; the owner binds its toggle state.
#include "ui/kit/FactorAnimatorContext.h"
#include "ui/kit/animation/VBlankAnimatorUpdater.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <atomic>
#include <memory>

namespace Zel::lrva
{

class LiravaSwitchButton : public juce::Button
{
public:
    LiravaSwitchButton();
    ~LiravaSwitchButton() override;

    /** Where the knob is drawn from 0 (off) to 1 (on): the slide factor during a slide, else the toggle state. */
    float getKnobPosition() const;
    bool isSliding() const noexcept { return context->running; }

    /** The updater behind the slide; tests drive time through it. */
    juce::AnimatorUpdater& getAnimatorUpdater() noexcept { return updater; }

    /** The track's colour at a knob position (limited to 0..1): hue, saturation and alpha
        interpolated between the off and on colours at full brightness. */
    static juce::Colour getTrackColour (float position);
    /** The knob's rectangle at a knob position, between the off and on rectangles. */
    static juce::Rectangle<float> getKnobArea (float position);
    static juce::Rectangle<float> getTrackArea();
    /** The size the switch is drawn for, 32 x 20; the owner gives it these bounds. */
    static juce::Rectangle<int> getNominalBounds();

    void parentHierarchyChanged() override;

protected:
    bool keyPressed (const juce::KeyPress&) override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void buttonStateChanged() override;

private:
    class AnimatorContext : public FactorAnimatorContext
    {
    public:
        AnimatorContext (LiravaSwitchButton& widget, double durationMs);
    };

    juce::Image normalKnobImage;
    juce::Image hoverKnobImage;
    std::unique_ptr<AnimatorContext> context;
    std::atomic<float> slideFactor { 0.0f };
    std::atomic<bool> lastToggleState { false };
    juce::VBlankAnimatorUpdater updater { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiravaSwitchButton)
};

} // namespace Zel::lrva
