#pragma once
// What the body's columns share in how they look: their caption labels and their rounded panel.
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace Zel::lrva
{

/** A caption: the text (no change message), centred, at a fixed point height, in the colour of
    colourId from the owner's look-and-feel. Not yet added to any parent. */
std::unique_ptr<juce::Label> makeSectionLabel (const juce::Component& owner, const juce::String& text,
                                               double pointHeight, int colourId);

/** The section panel over the whole of the section: the look's section background clipped to
    rounded corners, and the section outline one pixel wide just inside the edge. */
void paintSectionPanel (juce::Graphics& g, const juce::Component& section, float cornerSize);

} // namespace Zel::lrva
