#pragma once
// Whether a component's window is mapped on the screen. JUCE 7's X11 window runs its frame clock
// (and so every vertical-blank listener) whether or not the window is mapped, and tells a window
// that it was mapped again (brought to front) but never that it was unmapped: frame listeners ask
// this to stop while nobody can see them.
#include <juce_gui_basics/juce_gui_basics.h>

namespace Zel::lrva
{

/** How long one answer of the X server is kept for a window. */
inline constexpr double windowViewableRefreshMs = 250.0;

/** False when the component has no window, or its window is unmapped (iconified, or unmapped by
    whoever placed it). A window whose own map state is mapped counts as viewable even while a
    parent window of another process is unmapped: JUCE hears of no parent being mapped again, so
    stopping there could stop for good. The map state is asked of the X server on a connection of
    our own (JUCE's would read its pending events into a queue its loop does not watch), at most
    every windowViewableRefreshMs per window; without a display the window counts as viewable.
    Message thread. */
bool isWindowViewable (const juce::Component& component);

/** Drops the kept answer for the component's window, so the next question asks the server: for
    when JUCE tells the window it was mapped (componentBroughtToFront), which it does only once its
    loop reads the event (a round trip on its connection can leave it queued unseen). Message thread. */
void forgetWindowViewable (const juce::Component& component);

/** The X questions asked since the process started; tests check that answers are kept. */
int getWindowViewableQueryCount() noexcept;

} // namespace Zel::lrva
