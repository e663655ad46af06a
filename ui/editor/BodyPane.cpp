#include "ui/editor/BodyPane.h"

namespace Zel::lrva
{

BodyPane::BodyPane (AudioPluginAudioProcessor& p, const juce::ValueTree& state)
    : processor (p), editorState (state)
{
}

} // namespace Zel::lrva
