/*
 * Gives the developer windows their common look and shows content that the window does not own.
 */
#include "devtools/DebugWindow.h"

namespace Zel::DebugTool
{

DebugWindow::DebugWindow (const juce::String& title)
    : juce::DocumentWindow (title, getDefaultBackground(), juce::DocumentWindow::allButtons, true)
{
}

juce::Colour DebugWindow::getDefaultBackground()
{
    return juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
}

void DebugWindow::paintTreeOnBackground (juce::TreeView& tree)
{
    tree.setColour (juce::TreeView::backgroundColourId, getDefaultBackground());
}

void DebugWindow::showContent (juce::Component& content, int width, int height, bool resizable)
{
    content.setSize (width, height);
    setContentNonOwned (&content, true);
    setResizable (resizable, resizable);
    // The window has been fitted to its content by now, so getWidth() and getHeight() include the
    // frame and title bar, and centring keeps that size.
    centreWithSize (getWidth(), getHeight());
}

} // namespace Zel::DebugTool
