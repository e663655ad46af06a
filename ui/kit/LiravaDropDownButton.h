#pragma once
// The selector button of the identity section: the current choice as text with a down arrow at
// the right, and a faint highlight that fades in over 100 ms while hovered. The owner sets the
// text and onClick (which opens its menu); the button does not toggle.
#include "ui/kit/DropDownButtonBase.h"

namespace Zel::lrva
{

/** Text from x 6 in Roboto Medium 14, squeezed onto one line; an arrow strip 22 wide holding a
    14 x 14 arrow box 8 from its right end; highlight corners 8. */
inline constexpr DropDownLayout dropDownButtonLayout { "LiravaDropDownButton", 6, 22, 8, 14, 14.0f, true, 8.0f };

class LiravaDropDownButton : public DropDownButtonOf<dropDownButtonLayout>
{
};

} // namespace Zel::lrva
