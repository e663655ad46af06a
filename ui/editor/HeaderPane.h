#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

class AudioPluginAudioProcessorEditor;

namespace Zel::lrva
{

// Placeholder for the header pane: whoever builds it replaces the body and keeps the class name and the constructor.
class HeaderPane : public juce::Component
{
public:
    HeaderPane (AudioPluginAudioProcessorEditor& editor, const juce::ValueTree& editorState);

private:
    AudioPluginAudioProcessorEditor& editor;
    juce::ValueTree editorState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderPane)
};

} // namespace Zel::lrva
