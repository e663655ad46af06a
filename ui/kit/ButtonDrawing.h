#pragma once
// What the kit's text and icon buttons draw alike: the faint hover highlight, the label font at a
// fixed point height, and the places of a text and an arrow box at the button's right end. Each
// button keeps its own numbers as constants of its own source file and passes them in.
#include "ui/kit/LabelFont.h"
#include <juce_gui_basics/juce_gui_basics.h>

namespace Zel::lrva
{

/** White at alpha min(round(26 x factor), 255): the highlight a button fades in while hovered. */
juce::Colour getHoverHighlightColour (float factor);

/** Fills (0, 0, width, height) as a rounded rectangle in the hover highlight of the factor. */
void fillHoverHighlight (juce::Graphics&, int width, int height, float cornerSize, float factor);

/** The text area of a button with an arrow strip at its right end: from left to stripWidth before
    the right edge, full height; never negative. */
juce::Rectangle<int> getTextAreaBeforeStrip (int width, int height, int left, int stripWidth);

/** A boxSize square centred in the strip of min(width, stripWidth) pixels at the right end, less
    its last trailingGap pixels, in integer arithmetic (halves truncated towards zero). In a button
    narrower than the strip the box moves left, and can start left of the button. */
juce::Rectangle<int> getArrowBoxInStrip (int width, int height, int stripWidth, int trailingGap, int boxSize);

/** The face of a drop-down: the current value as text, a down arrow, the hover highlight. */
struct ValueAndArrowFace
{
    juce::Rectangle<int> textArea;
    juce::Rectangle<int> arrowBox;
    float pointHeight = 14.0f;
    bool squeezeLongText = true; ///< one line squeezed before it is shortened; else shortened with an ellipsis
    float highlightCornerSize = 8.0f;
};

/** The button's text in the look's value colour at the face's point height, left-aligned and
    centred in height; the embedded down arrow fitted and centred in its box, opaque; and over
    both, while the pointer is over the button, the hover highlight of the factor. */
void paintValueAndArrow (juce::Graphics&, juce::Button&, const ValueAndArrowFace&, float hoverFactor);

} // namespace Zel::lrva
