#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace Zel::DebugTool
{

/** What every developer window shares: the default look-and-feel's window background, all three
    title-bar buttons, JUCE's own title bar, on the desktop from its construction. */
class DebugWindow : public juce::DocumentWindow
{
public:
    explicit DebugWindow (const juce::String& title);

    /** The default look-and-feel's colour for juce::ResizableWindow::backgroundColourId. */
    static juce::Colour getDefaultBackground();

    /** Paints a tree view on the window's background: on JUCE's transparent default the open/close
        arrows are drawn to contrast with white and vanish on the dark window. */
    static void paintTreeOnBackground (juce::TreeView& tree);

    /** Sizes the content, shows it without handing it over (the window fits itself to it), sets the
        corner resizer and centres the window at its size. */
    void showContent (juce::Component& content, int width, int height, bool resizable);

    /** Closing only hides the window; choosing its menu item again replaces it. */
    void closeButtonPressed() override { setVisible (false); }
};

} // namespace Zel::DebugTool
