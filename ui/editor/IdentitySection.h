#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include "ui/kit/LookColours.h"

class AudioPluginAudioProcessor;

namespace Zel::lrva
{
class IdentitySingerSection;
class IdentityVariationSection;
class IdentityPitchSection;

/**
    The identity column, the body's first: under the title "Identity" the singer section, beside
    it the variation knobs, a thin line, and the pitch section under it, on a rounded background.
    Always laid out at its design size of 346 x 540; the editor scales it as a whole.
*/
class IdentitySection : public juce::Component,
                        private juce::ValueTree::Listener
{
public:
    /** Colours are read from the look once it is known. */
    void lookAndFeelChanged() override { applyLookColours (*this); }
    void parentHierarchyChanged() override { applyLookColours (*this); }

    IdentitySection (AudioPluginAudioProcessor& processor, const juce::ValueTree& editorState);
    ~IdentitySection() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Label& getTitleLabel() noexcept { return *titleLabel; }
    IdentitySingerSection& getSingerSection() noexcept { return *singerSection; }
    IdentityVariationSection& getVariationSection() noexcept { return *variationSection; }
    IdentityPitchSection& getPitchSection() noexcept { return *pitchSection; }

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}

    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<IdentitySingerSection> singerSection;
    std::unique_ptr<IdentityVariationSection> variationSection;
    std::unique_ptr<IdentityPitchSection> pitchSection;
    AudioPluginAudioProcessor& processor;
    juce::ValueTree editorState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IdentitySection)
};

} // namespace Zel::lrva
