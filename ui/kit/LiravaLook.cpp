#include "ui/kit/LiravaLook.h"

namespace Zel::lrva
{

LiravaLook::LiravaLook()
    : juce::LookAndFeel_V4 (juce::LookAndFeel_V4::getDarkColourScheme())
{
}

} // namespace Zel::lrva
