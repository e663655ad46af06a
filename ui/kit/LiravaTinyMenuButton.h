#pragma once
#include "ui/kit/MenuRowButton.h"

namespace Zel::lrva
{

inline constexpr MenuRowKind tinyMenuButtonRow { "LiravaTinyMenuButton", 10.0f, 4.0f, 60.0f, 14.0f };

/** One row of a menu, in the small text box of the default-lyric menu. */
using LiravaTinyMenuButton = MenuRowOf<tinyMenuButtonRow>;

} // namespace Zel::lrva
