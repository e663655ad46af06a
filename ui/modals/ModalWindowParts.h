#pragma once
// What the consent and settings windows share: the dark rounded panel, its thin outline, and their labels.
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace Zel::lrva
{

/** Fills the component's rounded area in its modal-window background colour. */
void fillModalPanel (juce::Graphics& g, const juce::Component& window, float cornerSize);

/** Draws the rounded outline, half a pixel inside, in the modal-window outline colour. */
void drawModalPanelOutline (juce::Graphics& g, const juce::Component& window, float cornerSize);

/** A label that is not editable, with its text (set without notification), its look "Category",
    justification and text colour. */
std::unique_ptr<juce::Label> makeModalLabel (const juce::String& text, const char* category, juce::Justification justification,
                                             juce::Colour colour);

/** A colour of the look, read again once the label's look is known (see bindLookColour). */
struct LookColourId
{
    int id;
};
std::unique_ptr<juce::Label> makeModalLabel (const juce::String& text, const char* category, juce::Justification justification,
                                             LookColourId colour);

} // namespace Zel::lrva
