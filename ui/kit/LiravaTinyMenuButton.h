#pragma once
#include "ui/kit/MenuRowButton.h"

namespace Zel::lrva
{

/** One row of a menu, in the small text box of the default-lyric menu. */
class LiravaTinyMenuButton : public MenuRowButton
{
public:
    explicit LiravaTinyMenuButton (const juce::PopupMenu::Item& item);
    ~LiravaTinyMenuButton() override;

    static constexpr const char* className = "LiravaTinyMenuButton";

    /** The text box (x, y, width, height). */
    static juce::Rectangle<float> getDefaultTextBox() noexcept { return { 10.0f, 4.0f, 60.0f, 14.0f }; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiravaTinyMenuButton)
};

} // namespace Zel::lrva
