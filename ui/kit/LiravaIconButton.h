#pragma once
// A square image button: the icon's silhouette in white on a faint rounded highlight that fades
// in over 100 ms while hovered. The owner sets onClick and the bounds; it does not toggle.
#include "ui/kit/HoverFadeButton.h"

namespace Zel::lrva
{

class LiravaIconButton : public HoverFadeButton
{
public:
    /** Keeps a shared copy of the icon; only its alpha channel is drawn. Uses onStateChange for
        its hover fade: leave it alone. */
    explicit LiravaIconButton (const juce::Image& icon);
    ~LiravaIconButton() override;

    const juce::Image& getIcon() const noexcept { return icon; }
    float getCornerSize() const noexcept { return cornerSize; }

protected:
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Image icon;
    float cornerSize = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiravaIconButton)
};

} // namespace Zel::lrva
