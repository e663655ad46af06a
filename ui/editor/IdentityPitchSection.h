#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "ui/editor/ControlBindings.h"
#include "ui/kit/LiravaKnob.h"
#include "ui/kit/LiravaSpinbox.h"

class AudioPluginAudioProcessor;

namespace Zel::lrva
{

/**
    The pitch strip at the foot of the identity column: the Transpose and Fine Tune knobs and the
    pitch-bend range spin box, bound to "Transpose", "FineTune" and "PitchbendRange". A click on
    the spin box's number asks for the pitch-bend range menu through its editor-state flag.
*/
class IdentityPitchSection : public juce::Component,
                             private juce::ValueTree::Listener
{
public:
    IdentityPitchSection (AudioPluginAudioProcessor& processor, const juce::ValueTree& editorState);
    ~IdentityPitchSection() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The number button's click: raises IsShowPitchbendRangeMenu, unheard by this section. */
    void onPitchbendRangeClicked();

    LiravaKnob& getTransposeKnob() noexcept { return *transposeKnob; }
    LiravaKnob& getFineTuneKnob() noexcept { return *fineTuneKnob; }
    LiravaSpinbox& getPitchbendRangeSpinbox() noexcept { return *pitchbendRangeSpinbox; }

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}

    std::unique_ptr<LiravaKnob> transposeKnob;
    std::unique_ptr<LiravaKnob> fineTuneKnob;
    std::unique_ptr<LiravaSpinbox> pitchbendRangeSpinbox;
    // Declared after the controls they bind, so they go first.
    std::unique_ptr<SliderBinding> transposeAttachment;
    std::unique_ptr<SliderBinding> fineTuneAttachment;
    std::unique_ptr<ComboBoxBinding> pitchbendRangeAttachment;
    AudioPluginAudioProcessor& processor;
    juce::ValueTree editorState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IdentityPitchSection)
};

} // namespace Zel::lrva
