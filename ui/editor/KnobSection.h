#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <vector>

#include "ui/editor/ControlBindings.h"
#include "ui/kit/PollWhileShowing.h"
#include "ui/kit/KnobDrawing.h"

class AudioPluginAudioProcessor;

namespace Zel::lrva
{
class LiravaKnob;
class LiravaKnobWithMidiCCSupport;

/**
    A column of the body made of captions and knobs, each knob bound to its parameter and tagged
    for click counting, the knobs that follow a MIDI controller polled every 16 ms while the
    section is visible in a window: a new controller value blinks a knob's lamp, and while the
    controller drives the parameter the knob shows the controller's position. A section is its
    table of parts; the parts are added, bound, tagged, polled and laid out in table order.
*/
class KnobSection : public juce::Component,
                    private juce::ValueTree::Listener
{
public:
    /** One child of the section. */
    struct Part
    {
        enum class Kind { label, knob, midiKnob };

        /** A caption in the look's colour of the id, at a fixed point height. */
        static Part label (const juce::String& text, double pointHeight, int colourId, juce::Rectangle<int> bounds);
        /** A plain knob bound to the parameter. */
        static Part knob (KnobType type, const juce::String& title, const juce::Identifier& parameter,
                          const juce::String& clickTag, juce::Rectangle<int> bounds);
        /** A knob bound to the parameter that also follows the MIDI controller. */
        static Part midiKnob (int indicatorOffset, KnobType type, const juce::String& title, const juce::Identifier& parameter,
                              int controller, const juce::String& clickTag, juce::Rectangle<int> bounds);

        Kind kind = Kind::label;
        juce::String text; ///< the caption's text or the knob's title
        juce::Rectangle<int> bounds;
        double pointHeight = 0.0;
        int colourId = 0;
        KnobType type = Medium;
        juce::Identifier parameter;
        juce::String clickTag;
        int controller = -1;
        int indicatorOffset = 0;
    };

    ~KnobSection() override;

    /** Colours are read from the look once it is known. */
    void lookAndFeelChanged() override;
    void parentHierarchyChanged() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** One read of the controller states of the MIDI knobs, in table order. */
    void updateMidiCCState();
    bool isPolling() const noexcept { return poll->isPolling(); }

protected:
    /** panelCornerSize 0: no panel of its own, the knobs lie on the editor's background. */
    KnobSection (AudioPluginAudioProcessor& processor, const juce::ValueTree& editorState, std::vector<Part> parts,
                 float panelCornerSize);

    /** The parts of each kind, counted in table order. */
    juce::Label& getLabel (size_t index) noexcept { return *labels[index]; }
    LiravaKnob& getKnob (size_t index) noexcept { return *knobs[index]; }
    LiravaKnobWithMidiCCSupport& getMidiKnob (size_t index) noexcept { return *midiKnobs[index]; }

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}

    // Declared in destruction order, last first: the poll stops before anything it reads goes,
    // and the bindings go before the knobs they hold.
    const std::vector<Part> parts;
    const float panelCornerSize;
    std::vector<std::unique_ptr<juce::Component>> children; ///< one per part, in table order
    std::vector<juce::Label*> labels;
    std::vector<LiravaKnob*> knobs;
    std::vector<LiravaKnobWithMidiCCSupport*> midiKnobs;
    std::vector<std::unique_ptr<SliderBinding>> attachments; ///< one per knob, in table order
    AudioPluginAudioProcessor& processor;
    juce::ValueTree editorState;
    std::unique_ptr<PollWhileShowing> poll;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobSection)
};

} // namespace Zel::lrva
