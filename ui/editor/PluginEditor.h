#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include "devtools/TimecodeDisplay.h"
#include "ui/kit/LiravaLook.h"

class AudioPluginAudioProcessor;

/** The plug-in window. This first version sizes itself from the editor state's scale ratio, shows the
    transport time and writes "editor.dat" when it closes after being shown; the panes follow. */
class AudioPluginAudioProcessorEditor : public juce::AudioProcessorEditor,
                                        private juce::Value::Listener,
                                        private juce::ValueTree::Listener,
                                        private juce::Timer
{
public:
    explicit AudioPluginAudioProcessorEditor (AudioPluginAudioProcessor& processor);
    ~AudioPluginAudioProcessorEditor() override;

    static constexpr int baseWidth = 780;
    static constexpr int baseHeight = 664;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

    bool hasBeenShown() const noexcept { return wasShown; }
    Zel::Utility::TimecodeDisplay& getTimecodeDisplay() noexcept { return timecodeDisplay; }

private:
    void valueChanged (juce::Value& value) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void timerCallback() override;
    void applyScale();
    void noteIfShowing();

    AudioPluginAudioProcessor& processor;
    juce::ValueTree editorState;
    juce::Value scale;
    juce::Value scaleFollower;
    Zel::lrva::LiravaLook look;
    juce::ComponentBoundsConstrainer constrainer;
    Zel::Utility::TimecodeDisplay timecodeDisplay;
    bool wasShown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPluginAudioProcessorEditor)
};
