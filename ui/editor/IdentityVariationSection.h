#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "ui/editor/ControlBindings.h"
#include "ui/kit/LiravaKnob.h"

class AudioPluginAudioProcessor;

namespace Zel::lrva
{

/** The identity column's three variation knobs, "Formant", "Attack" and "Air", one above the
    other and bound to the parameters of those names. */
class IdentityVariationSection : public juce::Component,
                                 private juce::ValueTree::Listener
{
public:
    IdentityVariationSection (AudioPluginAudioProcessor& processor, const juce::ValueTree& editorState);
    ~IdentityVariationSection() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    LiravaKnob& getFormantKnob() noexcept { return *formantKnob; }
    LiravaKnob& getAttackKnob() noexcept { return *attackKnob; }
    LiravaKnob& getAirKnob() noexcept { return *airKnob; }

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}

    std::unique_ptr<LiravaKnob> formantKnob;
    std::unique_ptr<LiravaKnob> attackKnob;
    std::unique_ptr<LiravaKnob> airKnob;
    // Declared after the controls they bind, so they go first.
    std::unique_ptr<SliderBinding> formantAttachment;
    std::unique_ptr<SliderBinding> attackAttachment;
    std::unique_ptr<SliderBinding> airAttachment;
    AudioPluginAudioProcessor& processor;
    juce::ValueTree editorState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IdentityVariationSection)
};

} // namespace Zel::lrva
