#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

#include "ui/editor/ControlBindings.h"
#include "ui/editor/PollWhileShowing.h"

class AudioPluginAudioProcessor;

namespace Zel::lrva
{
class LiravaKnob;
class LiravaKnobWithMidiCCSupport;

/**
    The third column of the body, without a title or panel: the Presence and Output knobs, each
    bound to its parameter. Output follows MIDI controller 7, polled every 16 ms while the
    section is visible in a window, as the expression section polls its knobs.
*/
class ExpressionDynamicsSection : public juce::Component,
                                  private juce::ValueTree::Listener
{
public:
    static constexpr int pollIntervalMs = 16;
    static constexpr int outputIndicatorOffset = 6;

    static inline const juce::Rectangle<int> presenceKnobBounds { 16, 0, 66, 110 };
    static inline const juce::Rectangle<int> outputKnobBounds { 16, 126, 66, 110 };

    ExpressionDynamicsSection (AudioPluginAudioProcessor& processor, const juce::ValueTree& editorState);
    ~ExpressionDynamicsSection() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** One read of the Output knob's controller state. */
    void updateMidiCCState();
    bool isPolling() const noexcept { return poll->isPolling(); }

    LiravaKnob& getPresenceKnob() noexcept { return *presenceKnob; }
    LiravaKnobWithMidiCCSupport& getOutputKnob() noexcept { return *outputKnob; }

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}

    std::unique_ptr<LiravaKnob> presenceKnob;
    std::unique_ptr<LiravaKnobWithMidiCCSupport> outputKnob;
    std::unique_ptr<SliderBinding> presenceAttachment;
    std::unique_ptr<SliderBinding> outputAttachment;
    AudioPluginAudioProcessor& processor;
    juce::ValueTree editorState;
    std::unique_ptr<PollWhileShowing> poll;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExpressionDynamicsSection)
};

} // namespace Zel::lrva
