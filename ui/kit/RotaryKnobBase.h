#pragma once
// What every rotary control of the editor is: a caption, a rotary slider drawn by the look, and a
// readout under it that a click turns into an entry field, with the hover runs of the drawing and
// of the readout highlight. The plain knob is this as it stands; the MIDI-controller knob adds a
// second drawing, a lamp and its display mode through the hooks below.
#include "ui/kit/KnobDrawing.h"
#include "ui/kit/KnobReadout.h"
#include "ui/kit/KnobSlider.h"
#include "ui/kit/animation/VBlankAnimatorUpdater.h"
#include <atomic>
#include <memory>
#include <optional>

namespace Zel::lrva
{

class RotaryKnobBase : public juce::Component
{
public:
    /** The hover run of the knob drawing, written into the "AnimationFactor" of its slider and of
        a second slider stacked over it, if any, so both always show the same hover state. */
    struct KnobSliderAnimatorContext : AnimatorContextBase
    {
        KnobSliderAnimatorContext (juce::Slider& owner, double durationMs);
        KnobSliderAnimatorContext (juce::Slider& user, juce::Slider& midiCC, double durationMs);
        void storeFactor (float factor) override;
        void factorChanged() override;

        /** True for either of the sliders this run draws. */
        bool drives (const juce::Component* c) const noexcept { return c == &slider || (c != nullptr && c == second); }

        juce::Slider& slider;
        juce::Slider* const second = nullptr;
    };

    /** The fade of the readout highlight (100 ms). */
    struct ValueLabelAnimatorContext : KnobReadout::HighlightAnimatorContext
    {
        ValueLabelAnimatorContext (RotaryKnobBase& knob, double durationMs)
            : HighlightAnimatorContext (knob, knob.valueLabelFactor, durationMs) {}
    };

    /** Where the readout row of a kind of knob differs from the plain knob's. */
    struct ReadoutRow
    {
        int gapExtra = 0;       ///< added to the gap under the slider of each size
        int left = 0;           ///< the readout's x
        int raise = 0;          ///< the readout is lifted by this much
        int narrowing = 0;      ///< the readout is this much narrower than the knob
        int highlightLeft = 0;  ///< the highlight's left edge (before its 1-pixel inset)
        int highlightWiden = 0; ///< the highlight is this much wider than the readout
        /** False: the readout is written only when its text changes, so an open entry field stays
            open through a value change that shows the same text. */
        bool rewritesSameText = true;
    };

    ~RotaryKnobBase() override;

    /** The size: stored, given to the sliders' drawing, the hover run rebuilt, repainted. */
    void setKnobType (KnobType type);
    int getKnobType() const noexcept { return knobType; }

    /** "LiravaKnobType" on the slider (and on the second one, if any). */
    void applyKnobType();

    /** Text appended to the readout when not empty (empty by default). */
    void setSuffix (const juce::String& newSuffix);

    /** Replaces the slider's hover run (200 ms for Large, 100 ms else), registered while showing. */
    void restartSliderAnimator();

    /** The readout: the slider's text for the shown value, then the suffix; no change message. */
    void updateValueLabel();

    juce::Label& getValueLabel() noexcept { return *valueLabel; }
    float getValueLabelFactor() const noexcept { return valueLabelFactor.load(); }
    juce::AnimatorUpdater& getUpdater() noexcept { return updater; }
    KnobSliderAnimatorContext& getKnobSliderAnimator() noexcept { return *knobSliderAnimator; }
    ValueLabelAnimatorContext& getValueLabelAnimator() noexcept { return *valueLabelAnimator; }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void lookAndFeelChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The rotary control; the owner attaches the parameter and may set properties on it. */
    KnobSlider& getSlider() const noexcept { return *slider; }
    /** The caption; the owner sets its text. */
    juce::Label& getNameLabel() noexcept { return *nameLabel; }

protected:
    /** A Medium knob named componentName with empty caption and readout and an unbound slider;
        its children, back to front: slider, caption, readout. */
    RotaryKnobBase (const juce::String& componentName, ReadoutRow row);

    /** A slider stacked over the knob's own that shares its size and hover run (the owner keeps
        it alive as long as the knob). */
    void setSecondDrawing (juce::Slider& second);

    /** The value the readout shows (the slider's own by default). */
    virtual double getShownValue() const { return getSlider().getValue(); }
    /** The value an opened entry field starts from; nothing leaves the field's text as it is. */
    virtual std::optional<double> getEntryValue() const { return getSlider().getValue(); }
    /** Run when the entry field opens (after its set-up) and when it closes. */
    virtual void entryFieldShown() {}
    virtual void entryFieldHidden() {}
    /** Run before a typed value is applied to the slider. */
    virtual void beforeEntryApplied() {}
    /** Places what a kind of knob adds, once the slider, caption and readout are placed. */
    virtual void layOutExtras (juce::Rectangle<int> sliderArea, int sliderSize, int readoutGap);

private:
    void showEntryField();
    void commitEntry();

    // Declared in destruction order, last first: the updater goes before the hover runs it drives,
    // and those before the children they draw into.
    std::unique_ptr<KnobSlider> slider;
    std::unique_ptr<juce::Label> nameLabel;
    const ReadoutRow row;
    std::unique_ptr<juce::Label> valueLabel;
    juce::Slider* secondDrawing = nullptr;
    juce::String suffix;
    int knobType = Medium;
    std::unique_ptr<KnobSliderAnimatorContext> knobSliderAnimator;
    std::unique_ptr<ValueLabelAnimatorContext> valueLabelAnimator;
    std::atomic<float> valueLabelFactor { 0.0f };
    juce::VBlankAnimatorUpdater updater { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RotaryKnobBase)
};

} // namespace Zel::lrva
