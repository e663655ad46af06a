#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace Zel::lrva
{

/** True when the component and all its parents are visible and the outermost is a window on the
    desktop. Unlike juce::Component::isShowing it never asks the window system whether the window
    is minimised (on X11 a round trip to the server), so timers and vertical-blank callbacks can
    ask it on every tick. */
bool isVisibleInWindow (const juce::Component& component) noexcept;

} // namespace Zel::lrva
