/*
 * Lays out the default-lyric rows one below another and rebuilds them when the item list changes.
 */
#include "ui/modals/ModalDefaultLyricMenu.h"

namespace Zel::lrva
{

namespace
{
constexpr int rowHeight = 22;
constexpr int padding = 1;
} // namespace

ModalDefaultLyricMenu::ModalDefaultLyricMenu (AudioPluginAudioProcessor& p, const juce::ValueTree& state)
    : ModalMenuWindow (p, state)
{
}

ModalDefaultLyricMenu::~ModalDefaultLyricMenu()
{
    deleteRowsLastFirst (rows);
}

void ModalDefaultLyricMenu::onActionItemListChanged()
{
    rebuildDirectRows (*this, rows);
}

void ModalDefaultLyricMenu::resized()
{
    // Row i starts at 22 * i + 1: three rows end at 67, inside the menu's 68 pixels.
    for (int i = 0; i < rows.size(); ++i)
        rows.getUnchecked (i)->setBounds (0, rowHeight * i + padding, getWidth(), rowHeight);
}

} // namespace Zel::lrva
