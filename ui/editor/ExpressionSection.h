#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

#include "ui/editor/ControlBindings.h"
#include "ui/editor/PollWhileShowing.h"
#include "ui/kit/LookColours.h"

class AudioPluginAudioProcessor;

namespace Zel::lrva
{
class LiravaKnob;
class LiravaKnobWithMidiCCSupport;

/**
    The second column of the body: the title "Expression", a large Power knob and, under the
    caption "Vibrato", the Auto and Manual knobs, each bound to its parameter. Power follows MIDI
    controller 11 and Manual controller 1: every 16 ms, while the section is visible in a window,
    it reads the processor's controller states, blinks a knob's lamp for each new controller
    value and shows the controller's position while the controller drives the parameter.
*/
class ExpressionSection : public juce::Component,
                          private juce::ValueTree::Listener
{
public:
    /** Colours are read from the look once it is known. */
    void lookAndFeelChanged() override { applyLookColours (*this); }
    void parentHierarchyChanged() override { applyLookColours (*this); }

    static constexpr int pollIntervalMs = 16;

    static inline const juce::Rectangle<int> titleBounds { 24, 16, 150, 20 };
    static inline const juce::Rectangle<int> powerKnobBounds { 24, 52, 150, 198 };
    static inline const juce::Rectangle<int> vibratoLabelBounds { 76, 266, 46, 16 };
    static inline const juce::Rectangle<int> vibratoAutoKnobBounds { 25, 290, 70, 92 };
    static inline const juce::Rectangle<int> vibratoManualKnobBounds { 103, 290, 70, 92 };
    static constexpr float cornerSize = 16.0f;

    ExpressionSection (AudioPluginAudioProcessor& processor, const juce::ValueTree& editorState);
    ~ExpressionSection() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** One read of the controller states of the Power and Manual knobs. */
    void updateMidiCCState();
    bool isPolling() const noexcept { return poll->isPolling(); }

    juce::Label& getTitleLabel() noexcept { return *titleLabel; }
    juce::Label& getVibratoLabel() noexcept { return *vibratoLabel; }
    LiravaKnobWithMidiCCSupport& getPowerKnob() noexcept { return *powerKnob; }
    LiravaKnob& getVibratoAutoKnob() noexcept { return *vibratoAutoKnob; }
    LiravaKnobWithMidiCCSupport& getVibratoManualKnob() noexcept { return *vibratoManualKnob; }

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}

    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<LiravaKnobWithMidiCCSupport> powerKnob;
    std::unique_ptr<juce::Label> vibratoLabel;
    std::unique_ptr<LiravaKnob> vibratoAutoKnob;
    std::unique_ptr<LiravaKnobWithMidiCCSupport> vibratoManualKnob;
    std::unique_ptr<SliderBinding> powerAttachment;
    std::unique_ptr<SliderBinding> vibratoAutoAttachment;
    std::unique_ptr<SliderBinding> vibratoManualAttachment;
    AudioPluginAudioProcessor& processor;
    juce::ValueTree editorState;
    std::unique_ptr<PollWhileShowing> poll;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExpressionSection)
};

} // namespace Zel::lrva
