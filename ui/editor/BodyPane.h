#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

class AudioPluginAudioProcessor;

namespace Zel::lrva
{

// Placeholder for the body pane: whoever builds it replaces the body and keeps the class name and the constructor.
class BodyPane : public juce::Component
{
public:
    BodyPane (AudioPluginAudioProcessor& processor, const juce::ValueTree& editorState);

private:
    AudioPluginAudioProcessor& processor;
    juce::ValueTree editorState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BodyPane)
};

} // namespace Zel::lrva
