/*
 * Shows a menu's items in one list box at the spot its Placement gives. The height follows the
 * box's row count, so items set after the bounds were asked for leave the window at its old
 * height.
 */
#include "ui/modals/ModalListMenu.h"

namespace Zel::lrva
{

ModalListMenu::ModalListMenu (AudioPluginAudioProcessor& p, const juce::ValueTree& state, Placement where)
    : ModalMenuWindow (p, state), placement (where)
{
    listBox = std::make_unique<LiravaListBox>();
    addAndMakeVisible (*listBox);
}

ModalListMenu::~ModalListMenu()
{
    // Cleared so that the same menu can be asked for again.
    editorState.setPropertyExcludingListener (this, placement.openingFlag, false, nullptr);
}

juce::Rectangle<int> ModalListMenu::getModalContentBounds() const
{
    return { placement.x, placement.y, placement.width, getListMenuHeight (listBox->getNumRows()) };
}

void ModalListMenu::onActionItemListChanged()
{
    listBox->setActionItemList (actionItems);
    repaint();
}

void ModalListMenu::resized()
{
    // When the box reports two rows, this gives 36 + 24 x 2 = 84 pixels.
    listBox->setBounds (0, 0, placement.width, getListMenuHeight (listBox->getNumRows()));
    repaint();
}

} // namespace Zel::lrva
