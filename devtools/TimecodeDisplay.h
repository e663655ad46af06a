#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace Zel::Utility
{

/** One label showing the transport time the editor hands it. */
class TimecodeDisplay : public juce::Component
{
public:
    TimecodeDisplay();

    void setTimeText (const juce::String& text) { label.setText (text, juce::dontSendNotification); }
    juce::String getTimeText() const { return label.getText(); }

    void resized() override { label.setBounds (getLocalBounds()); }

private:
    juce::Label label;
};

} // namespace Zel::Utility
