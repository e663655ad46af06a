#pragma once
// A small flat button showing a current value as text with a down arrow at its right end, like a
// compact drop-down field; a faint highlight fades in over 100 ms while hovered. It only draws:
// the owner sets the text and onClick (which opens its menu).
#include "ui/kit/DropDownButtonBase.h"

namespace Zel::lrva
{

/** Text from x 10 in Roboto Medium 12, shortened with an ellipsis; the arrow box (22, 0, 14, 14)
    counted from the right edge, so the icon ends 22 - 14 = 8 before it; highlight corners 6. */
inline constexpr DropDownLayout tinyDropDownButtonLayout { "LiravaTinyDropDownButton", 10, 22, 8, 14, 12.0f, false, 6.0f };

class LiravaTinyDropDownButton : public DropDownButtonOf<tinyDropDownButtonLayout>
{
};

} // namespace Zel::lrva
