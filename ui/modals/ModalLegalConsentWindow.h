#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/modals/IModalContent.h"

class AudioPluginAudioProcessor;

namespace Zel::lrva
{

/** The legal-consent window (kind 4). Its flag belongs to the consent evaluation, which clears it
    once the documents are accepted; the window itself only ever clears the modal background.
    Placeholder until the window is built: an empty panel with the window's place, fade and
    dimming. Whoever builds it keeps the class name, the constructor, the five modal-content
    values and what the destructor clears. */
class ModalLegalConsentWindow : public juce::Component,
                                public juce::ValueTree::Listener,
                                public IModalContent
{
public:
    ModalLegalConsentWindow (AudioPluginAudioProcessor& processor, const juce::ValueTree& editorState);
    ~ModalLegalConsentWindow() override;

    juce::Rectangle<int> getModalContentBounds() const override { return { 134, 61, 512, 544 }; }
    juce::Component& getContentComponent() override { return *this; }
    bool isBackgroundDimmed() const override { return true; }
    bool isClosedByBackgroundClick() const override { return false; }
    double getAnimationDurationMs() const override { return 250.0; }

    void paint (juce::Graphics& g) override;

private:
    AudioPluginAudioProcessor& processor;
    juce::ValueTree editorState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalLegalConsentWindow)
};

} // namespace Zel::lrva
