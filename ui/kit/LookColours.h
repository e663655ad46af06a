#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace Zel::lrva
{
/**
    Colours a component takes from the look it is drawn with. A component made before it has a
    parent only sees the default look; the owner reads the colours again when its look is known
    (lookAndFeelChanged and parentHierarchyChanged, as JUCE's own widgets do) by calling
    applyLookColours. A look that does not specify a colour leaves the component's as it is.
*/
void bindLookColour (juce::Component& target, int targetColourId, int lookColourId);

/** Sets every bound colour of root and of everything inside it from the look each has now. */
void applyLookColours (juce::Component& root);
} // namespace Zel::lrva
