/*
 * Builds a menu row by handing its item, name and text box to MenuRowButton.
 */
#include "ui/kit/LiravaMenuButton.h"

namespace Zel::lrva
{

LiravaMenuButton::LiravaMenuButton (const juce::PopupMenu::Item& menuItem)
    : MenuRowButton (className, getDefaultTextBox(), menuItem)
{
}

LiravaMenuButton::~LiravaMenuButton() = default;

} // namespace Zel::lrva
