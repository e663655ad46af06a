#pragma once
// What the drop-down buttons are: the current value as text with a down arrow at the right end,
// and a faint highlight that fades in over 100 ms while hovered. The owner sets the text and
// onClick (which opens its menu); the button does not toggle. Each kind differs only in its
// numbers, which its own header holds.
#include "ui/kit/ButtonDrawing.h"
#include "ui/kit/HoverFadeButton.h"

namespace Zel::lrva
{

/** The numbers of one kind of drop-down button. */
struct DropDownLayout
{
    const char* componentName;
    int textLeft;
    int arrowStripWidth;  ///< the strip at the right end that the arrow box is centred in
    int arrowTrailingGap; ///< trimmed off the strip's right end first
    int arrowBoxSize;     ///< the square the arrow is fitted into
    float textPointHeight;
    bool squeezeLongText; ///< else a long text is shortened with an ellipsis
    float highlightCornerSize;

    juce::Rectangle<int> getTextArea (int width, int height) const
    {
        return getTextAreaBeforeStrip (width, height, textLeft, arrowStripWidth);
    }

    juce::Rectangle<int> getArrowBox (int width, int height) const
    {
        return getArrowBoxInStrip (width, height, arrowStripWidth, arrowTrailingGap, arrowBoxSize);
    }
};

class DropDownButtonBase : public HoverFadeButton
{
public:
    ~DropDownButtonBase() override;

protected:
    /** Uses onStateChange for its hover fade: leave it alone. */
    explicit DropDownButtonBase (const DropDownLayout& layout);

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    const DropDownLayout& layout;

    JUCE_DECLARE_NON_COPYABLE (DropDownButtonBase)
};

/** A drop-down button of the given numbers, with its text area and arrow box for any size. */
template <const DropDownLayout& kind>
class DropDownButtonOf : public DropDownButtonBase
{
public:
    DropDownButtonOf() : DropDownButtonBase (kind) {}

    static juce::Rectangle<int> getTextArea (int width, int height) { return kind.getTextArea (width, height); }
    /** The square the arrow is drawn into. */
    static juce::Rectangle<int> getArrowBox (int width, int height) { return kind.getArrowBox (width, height); }
};

} // namespace Zel::lrva
