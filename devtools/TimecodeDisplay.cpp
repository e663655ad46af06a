#include "devtools/TimecodeDisplay.h"

namespace Zel::Utility
{

TimecodeDisplay::TimecodeDisplay()
{
    label.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (label);
}

} // namespace Zel::Utility
