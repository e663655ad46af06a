#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace Zel::lrva
{

// Placeholder for the footer pane: whoever builds it replaces the body and keeps the class name and the constructor.
class FooterPane : public juce::Component
{
public:
    explicit FooterPane (const juce::ValueTree& editorState);

private:
    juce::ValueTree editorState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FooterPane)
};

} // namespace Zel::lrva
