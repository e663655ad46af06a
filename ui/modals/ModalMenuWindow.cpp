#include "ui/modals/ModalMenuWindow.h"

#include <algorithm>

namespace Zel::lrva
{

ModalMenuWindow::ModalMenuWindow (AudioPluginAudioProcessor& p, const juce::ValueTree& state)
    : processor (p), editorState (state)
{
    editorState.addListener (this);
}

ModalMenuWindow::~ModalMenuWindow()
{
    editorState.removeListener (this);
}

int ModalMenuWindow::getListMenuHeight (int rows)
{
    return (int) (36.0 + 24.0 * std::min ((double) std::max (rows, 0), 4.5));
}

void ModalMenuWindow::setActionItemList (const juce::Array<juce::PopupMenu::Item>& items)
{
    if (&items != &actionItems)
        actionItems = items;

    onActionItemListChanged();
}

void ModalMenuWindow::paint (juce::Graphics& g)
{
    const juce::Graphics::ScopedSaveState saved (g);
    const auto w = (float) getWidth(), h = (float) getHeight(), r = getCornerSize();

    juce::Path panel;
    panel.addRoundedRectangle (0.0f, 0.0f, w, h, r);
    g.reduceClipRegion (panel);
    g.fillAll (findColour (0x10000014, true));
    g.setColour (findColour (0x10000015, true));
    g.drawRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), r, 1.0f);
}

} // namespace Zel::lrva
