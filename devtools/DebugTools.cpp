#include "devtools/DebugTools.h"

namespace Zel::DebugTool
{

PluginProcessorDebugInterface::PluginProcessorDebugInterface (AudioPluginAudioProcessor& p,
                                                              juce::ValueTree pub, juce::ValueTree priv,
                                                              juce::ValueTree editor, juce::ValueTree profiler)
    : processor (p), parameters (std::move (pub)), privateParameters (std::move (priv)),
      editorState (std::move (editor)), profilerState (std::move (profiler))
{
}

DebugTools::DebugTools (std::shared_ptr<PluginProcessorDebugInterface> di)
    : debugInterface (std::move (di))
{
}

DebugTools::~DebugTools()
{
    windows.clear();
}

SequenceStoragePreviewerWindow::SequenceStoragePreviewerWindow()
    : juce::DocumentWindow ("Sequence Storage", juce::Colours::black, juce::DocumentWindow::closeButton)
{
}

} // namespace Zel::DebugTool
