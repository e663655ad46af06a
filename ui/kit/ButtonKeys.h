#pragma once
// Keys the kit's buttons answer beyond JUCE's own.
#include <juce_gui_basics/juce_gui_basics.h>

namespace Zel::lrva
{

/** Space presses a focused, enabled button as return does (JUCE's buttons answer return alone).
    For a button's keyPressed: true when the key was taken. */
inline bool clickOnSpaceKey (juce::Button& button, const juce::KeyPress& key)
{
    if (! button.isEnabled() || key != juce::KeyPress (juce::KeyPress::spaceKey))
        return false;

    button.triggerClick();
    return true;
}

} // namespace Zel::lrva
