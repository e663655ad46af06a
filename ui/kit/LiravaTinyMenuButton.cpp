/*
 * Builds a small menu row by handing its item, name and text box to MenuRowButton.
 */
#include "ui/kit/LiravaTinyMenuButton.h"

namespace Zel::lrva
{

LiravaTinyMenuButton::LiravaTinyMenuButton (const juce::PopupMenu::Item& menuItem)
    : MenuRowButton (className, getDefaultTextBox(), menuItem)
{
}

LiravaTinyMenuButton::~LiravaTinyMenuButton() = default;

} // namespace Zel::lrva
