#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/modals/IModalContent.h"

class AudioPluginAudioProcessor;

namespace Zel::lrva
{

/** The settings window (kind 0).
    Placeholder until the window is built: an empty panel with the window's place, fade and
    dimming that clears its flag when destroyed. Whoever builds it keeps the class name, the
    constructor, the five modal-content values and the flag cleared by the destructor. */
class ModalSettingsWindow : public juce::Component,
                            public juce::ValueTree::Listener,
                            public IModalContent
{
public:
    ModalSettingsWindow (AudioPluginAudioProcessor& processor, const juce::ValueTree& editorState);
    ~ModalSettingsWindow() override;

    juce::Rectangle<int> getModalContentBounds() const override { return centredInEditorArea (272, 536); }
    juce::Component& getContentComponent() override { return *this; }
    bool isBackgroundDimmed() const override { return true; }
    bool isClosedByBackgroundClick() const override { return true; }
    double getAnimationDurationMs() const override { return 200.0; }

    void paint (juce::Graphics& g) override;

private:
    AudioPluginAudioProcessor& processor;
    juce::ValueTree editorState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalSettingsWindow)
};

} // namespace Zel::lrva
