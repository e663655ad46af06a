#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace Zel::lrva
{

/** The font the look gives a label whose "FixedFontPointHeight" is pointHeight (with the editor's
    look, Roboto Medium at that point height). Painting code that draws text like such a label
    asks through this, so a look of another kind still decides. */
juce::Font getFixedHeightLabelFont (juce::LookAndFeel& look, float pointHeight);

} // namespace Zel::lrva
