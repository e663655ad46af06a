/*
 * Draws the text caret as one filled rectangle in the caret colour.
 */
#include "ui/kit/LiravaCaretComponent.h"

namespace Zel::lrva
{

void LiravaCaretComponent::paint (juce::Graphics& g)
{
    g.setColour (findColour (juce::CaretComponent::caretColourId, true));
    // A height of 20 fills rows 2 to 17; at 4 or less nothing is drawn.
    g.fillRect (0, 2, juce::jmax (getWidth(), 0), juce::jmax (getHeight() - 4, 0));
}

} // namespace Zel::lrva
