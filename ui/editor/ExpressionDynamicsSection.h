#pragma once
#include "ui/editor/KnobSection.h"

namespace Zel::lrva
{

/**
    The third column of the body, without a title or panel: the Presence and Output knobs, each
    bound to its parameter. Output follows MIDI controller 7, polled every 16 ms while the
    section is visible in a window, as the expression section polls its knobs.
*/
class ExpressionDynamicsSection : public KnobSection
{
public:
    static constexpr int outputIndicatorOffset = 6;

    static inline const juce::Rectangle<int> presenceKnobBounds { 16, 0, 66, 110 };
    static inline const juce::Rectangle<int> outputKnobBounds { 16, 126, 66, 110 };

    ExpressionDynamicsSection (AudioPluginAudioProcessor& processor, const juce::ValueTree& editorState);

    LiravaKnob& getPresenceKnob() noexcept { return getKnob (0); }
    LiravaKnobWithMidiCCSupport& getOutputKnob() noexcept { return getMidiKnob (0); }
};

} // namespace Zel::lrva
