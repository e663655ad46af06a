#pragma once
#include "ui/kit/MenuRowButton.h"

namespace Zel::lrva
{

/** One row of a menu (the list box's rows and the pitch-bend-range menu's). */
class LiravaMenuButton : public MenuRowButton
{
public:
    explicit LiravaMenuButton (const juce::PopupMenu::Item& item);
    ~LiravaMenuButton() override;

    static constexpr const char* className = "LiravaMenuButton";

    /** The text box (x, y, width, height). */
    static juce::Rectangle<float> getDefaultTextBox() noexcept { return { 8.0f, 4.0f, 120.0f, 16.0f }; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiravaMenuButton)
};

} // namespace Zel::lrva
