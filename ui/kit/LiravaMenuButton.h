#pragma once
#include "ui/kit/MenuRowButton.h"

namespace Zel::lrva
{

inline constexpr MenuRowKind menuButtonRow { "LiravaMenuButton", 8.0f, 4.0f, 120.0f, 16.0f };

/** One row of a menu (the list box's rows and the pitch-bend-range menu's). */
using LiravaMenuButton = MenuRowOf<menuButtonRow>;

} // namespace Zel::lrva
