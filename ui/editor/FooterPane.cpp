#include "ui/editor/FooterPane.h"

namespace Zel::lrva
{

FooterPane::FooterPane (const juce::ValueTree& state)
    : editorState (state)
{
}

} // namespace Zel::lrva
