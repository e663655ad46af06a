#pragma once
#include <juce_data_structures/juce_data_structures.h>

class AudioPluginAudioProcessor;

namespace Zel::DebugTool
{

/** What the developer windows see of one processor: the processor and its four tree members.
    The trees are the members themselves, not copies, so an inspector listening to one hears the
    processor giving the member a new tree. Owns nothing. */
struct PluginProcessorDebugInterface
{
    AudioPluginAudioProcessor* processor = nullptr;
    juce::ValueTree* publicParameterTree = nullptr;  ///< "Parameters"
    juce::ValueTree* privateParameterTree = nullptr; ///< "lirava_private"
    juce::ValueTree* editorStateTree = nullptr;      ///< "lirava_editor"
    juce::ValueTree* profilerStateTree = nullptr;    ///< "lirava_profiler"
};

} // namespace Zel::DebugTool
