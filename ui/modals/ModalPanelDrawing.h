#pragma once
// The dark rounded panel of the consent and settings windows and its thin outline.
#include <juce_gui_basics/juce_gui_basics.h>

namespace Zel::lrva
{

/** Fills the component's rounded area in its modal-window background colour. */
void fillModalPanel (juce::Graphics& g, const juce::Component& window, float cornerSize);

/** Draws the rounded outline, half a pixel inside, in the modal-window outline colour. */
void drawModalPanelOutline (juce::Graphics& g, const juce::Component& window, float cornerSize);

} // namespace Zel::lrva
