#pragma once
// The selector button of the identity section: the current choice as text with a down arrow at
// the right, and a faint highlight that fades in over 100 ms while hovered. The owner sets the
// text and onClick (which opens its menu); the button does not toggle.
#include "ui/kit/HoverFadeButton.h"

namespace Zel::lrva
{

class LiravaDropDownButton : public HoverFadeButton
{
public:
    /** Uses onStateChange for its hover fade: leave it alone. */
    LiravaDropDownButton();
    ~LiravaDropDownButton() override;

    static juce::Rectangle<int> getTextArea (int width, int height);
    /** The 14 x 14 box the arrow is fitted into. */
    static juce::Rectangle<int> getArrowBox (int width, int height);

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiravaDropDownButton)
};

} // namespace Zel::lrva
