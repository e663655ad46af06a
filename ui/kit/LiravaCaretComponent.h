#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace Zel::lrva
{

/** The text caret of the editor's text fields: the full width of its component, leaving 2 pixels
    free at the top and the bottom; blinking and placement are JUCE's. */
class LiravaCaretComponent : public juce::CaretComponent
{
public:
    using juce::CaretComponent::CaretComponent;
    void paint (juce::Graphics&) override;
};

} // namespace Zel::lrva
