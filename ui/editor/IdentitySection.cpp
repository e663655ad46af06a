#include "ui/editor/IdentitySection.h"

namespace Zel::lrva
{

IdentitySection::IdentitySection (AudioPluginAudioProcessor& p, const juce::ValueTree& state)
    : processor (p), editorState (state)
{
}

} // namespace Zel::lrva
