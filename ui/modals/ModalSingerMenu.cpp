/*
 * Lists the catalogue's voicebanks and writes a newly chosen one to two juce::Values shared with
 * the processor. The constructor builds the rows from a single copy of the catalogue; each row's
 * action calls onItemChosen if the menu still exists, and that method closes the menu whether or
 * not the selection changed.
 */
#include "ui/modals/ModalSingerMenu.h"

#include "plugin/EditorState.h"
#include "plugin/PluginProcessor.h"

namespace Zel::lrva
{

ModalSingerMenu::ModalSingerMenu (AudioPluginAudioProcessor& p, const juce::ValueTree& state)
    : ModalListMenu (p, state, { 105, 400, menuWidth, Editor::IsShowSingerMenu })
{
    // referTo shares the processor's value sources; without it the assignments in onItemChosen
    // would change only this menu's own values.
    selectedVoicebankGuid.referTo (processor.getSelectedVoicebankGuid());
    selectedSingerStyleGuid.referTo (processor.getSelectedSingerStyleGuid());

    const auto selected = selectedVoicebankGuid.toString();
    juce::Array<juce::PopupMenu::Item> items;

    // The copy is made under the store's lock; the rows are built outside it.
    for (const auto& voiceBank : copyVoiceBankCatalogue())
    {
        const auto firstStyle = voiceBank.styleGuidByIndex.find (0);
        const auto firstStyleGuid = firstStyle != voiceBank.styleGuidByIndex.end() ? firstStyle->second : juce::String();

        juce::PopupMenu::Item item (voiceBank.name);
        item.isTicked = selected == voiceBank.guid;
        // changes is fixed when the rows are built, so it reflects the selection at that moment,
        // not at the click.
        item.action = [weak = juce::WeakReference<juce::Component> (this), changes = ! item.isTicked,
                       guid = voiceBank.guid, firstStyleGuid]
        {
            if (auto* menu = dynamic_cast<ModalSingerMenu*> (weak.get()))
                menu->onItemChosen (changes, guid, firstStyleGuid, 0);
        };
        items.add (std::move (item));
    }

    setActionItemList (items);
}

ModalSingerMenu::~ModalSingerMenu() = default;

void ModalSingerMenu::onItemChosen (bool changesSelection, const juce::String& voicebankGuid,
                                    const juce::String& firstStyleGuid, int stylePosition)
{
    if (changesSelection)
    {
        // The processor loads the pair once both are written (its listeners hear them later).
        selectedVoicebankGuid = voicebankGuid;
        selectedSingerStyleGuid = firstStyleGuid;
        selectSingingStyleEntry (stylePosition);
    }

    closeMenu();
}

} // namespace Zel::lrva
