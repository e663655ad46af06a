#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

class AudioPluginAudioProcessor;

namespace Zel::DebugTool
{

/** What the developer windows see of one processor: the processor and its four trees. */
class PluginProcessorDebugInterface
{
public:
    PluginProcessorDebugInterface (AudioPluginAudioProcessor& processor,
                                   juce::ValueTree parameters, juce::ValueTree privateParameters,
                                   juce::ValueTree editorState, juce::ValueTree profilerState);

    AudioPluginAudioProcessor& processor;
    juce::ValueTree parameters, privateParameters, editorState, profilerState;
};

/** Builds the "Debug" menu and owns the developer windows it opens. This first version opens none yet. */
class DebugTools
{
public:
    explicit DebugTools (std::shared_ptr<PluginProcessorDebugInterface> debugInterface);
    ~DebugTools();

    std::shared_ptr<PluginProcessorDebugInterface> getInterface() const { return debugInterface.lock(); }

private:
    std::weak_ptr<PluginProcessorDebugInterface> debugInterface;
    juce::OwnedArray<juce::Component> windows;
};

/** The sequence previewer window the developer menu opens; empty in the processor until then. */
class SequenceStoragePreviewerWindow : public juce::DocumentWindow
{
public:
    SequenceStoragePreviewerWindow();
};

} // namespace Zel::DebugTool
