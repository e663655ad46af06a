/*
 * Works out the places and paints the parts that the kit's buttons share. The two rectangle
 * functions are plain integer arithmetic, and their results reach paintValueAndArrow() in a face.
 * It draws the text, then the arrow, then the highlight, so the highlight tints both.
 */
#include "ui/kit/ButtonDrawing.h"
#include "ui/kit/HeldImages.h"
#include "ui/kit/LiravaLook.h"
#include "BinaryData.h"

namespace Zel::lrva
{

juce::Colour getHoverHighlightColour (float factor)
{
    // Clamped before the cast to a byte, so a negative or large factor cannot wrap: 0.5 gives 13,
    // 1 gives 26, -1 gives 0.
    const auto alpha = juce::jlimit (0, 255, juce::roundToInt (26.0f * factor));
    return juce::Colours::white.withAlpha ((juce::uint8) alpha);
}

void fillHoverHighlight (juce::Graphics& g, int width, int height, float cornerSize, float factor)
{
    g.setColour (getHoverHighlightColour (factor));
    g.fillRoundedRectangle (juce::Rectangle<int> (width, height).toFloat(), cornerSize);
}

juce::Rectangle<int> getTextAreaBeforeStrip (int width, int height, int left, int stripWidth)
{
    // Width 100, left 10 and strip 24 leave 66 pixels; width 20 leaves 10 before the strip, so the
    // result is clamped to 0.
    return { left, 0, juce::jmax (0, juce::jmax (0, width - left) - stripWidth), height };
}

juce::Rectangle<int> getArrowBoxInStrip (int width, int height, int stripWidth, int trailingGap, int boxSize)
{
    // Width 100, strip 24, gap 4 and box 12 leave room 20, so x is 76 + 4 = 80. At width 10 the
    // strip shrinks to 10 and the room to 6, so x is -3.
    const auto strip = juce::jmin (width, stripWidth);
    const auto room = juce::jmax (0, strip - trailingGap);
    return { (width - strip) + (room - boxSize) / 2, (height - boxSize) / 2, boxSize, boxSize };
}

void paintValueAndArrow (juce::Graphics& g, juce::Button& button, const ValueAndArrowFace& face, float hoverFactor)
{
    auto& look = button.getLookAndFeel();
    g.setFont (getFixedHeightLabelFont (look, face.pointHeight));
    g.setColour (look.findColour (LiravaLook::valueTextColourId));

    if (face.squeezeLongText)
        g.drawFittedText (button.getButtonText(), face.textArea, juce::Justification::centredLeft, 1);
    else
        g.drawText (button.getButtonText(), face.textArea, juce::Justification::centredLeft, true);

    // Held decoded while an editor is open: no decode inside paint after an idle spell.
    const auto arrow = HeldImages::get (BinaryData::image_icon_arrow_button_down_normal_png,
                                        BinaryData::image_icon_arrow_button_down_normal_pngSize);
    if (arrow.isValid())
    {
        // Images are drawn at the current colour's opacity, so a translucent text colour would
        // otherwise fade the arrow too.
        g.setOpacity (1.0f);
        g.drawImage (arrow, face.arrowBox.toFloat(), juce::RectanglePlacement::centred);
    }

    if (button.isMouseOver())
        fillHoverHighlight (g, button.getWidth(), button.getHeight(), face.highlightCornerSize, hoverFactor);
}

} // namespace Zel::lrva
