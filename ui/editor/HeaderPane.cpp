#include "ui/editor/HeaderPane.h"

namespace Zel::lrva
{

HeaderPane::HeaderPane (AudioPluginAudioProcessorEditor& e, const juce::ValueTree& state)
    : editor (e), editorState (state)
{
}

} // namespace Zel::lrva
