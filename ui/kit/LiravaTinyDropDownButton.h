#pragma once
// A small flat button showing a current value as text with a down arrow at its right end, like a
// compact drop-down field; a faint highlight fades in over 100 ms while hovered. It only draws:
// the owner sets the text and onClick (which opens its menu).
#include "ui/kit/HoverFadeButton.h"

namespace Zel::lrva
{

class LiravaTinyDropDownButton : public HoverFadeButton
{
public:
    /** Uses onStateChange for its hover fade: leave it alone. */
    LiravaTinyDropDownButton();
    ~LiravaTinyDropDownButton() override;

    static juce::Rectangle<int> getTextArea (int width, int height);
    /** The 14 x 14 box the arrow icon is drawn into. */
    static juce::Rectangle<int> getArrowBox (int width, int height);

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiravaTinyDropDownButton)
};

} // namespace Zel::lrva
