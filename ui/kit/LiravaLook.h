#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace Zel::lrva
{

/** The editor's look-and-feel. This first version keeps JUCE's dark scheme; fonts and widget drawing follow with the widget kit. */
class LiravaLook : public juce::LookAndFeel_V4
{
public:
    LiravaLook();
    ~LiravaLook() override = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiravaLook)
};

} // namespace Zel::lrva
