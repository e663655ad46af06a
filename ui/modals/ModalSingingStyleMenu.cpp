#include "ui/modals/ModalSingingStyleMenu.h"

#include "plugin/EditorState.h"
#include "plugin/PluginProcessor.h"

namespace Zel::lrva
{

ModalSingingStyleMenu::ModalSingingStyleMenu (AudioPluginAudioProcessor& p, const juce::ValueTree& state)
    : ModalListMenu (p, state, { 145, 444, menuWidth, Editor::IsShowSingingStyleMenu })
{
    const auto selectedVoicebank = processor.getSelectedVoicebankGuid().toString();
    const auto selectedStyle = processor.getSelectedSingerStyleGuid().toString();
    juce::Array<juce::PopupMenu::Item> items;

    // Only the selected voicebank gives rows: none selected, or one not in the catalogue, gives none.
    for (const auto& voiceBank : copyVoiceBankCatalogue())
    {
        if (voiceBank.guid != selectedVoicebank)
            continue;

        for (int k = 0; k < voiceBank.singerStyles.size(); ++k)
        {
            const auto& style = voiceBank.singerStyles.getReference (k);
            juce::PopupMenu::Item item (style.name);
            item.isTicked = style.guid == selectedStyle;
            item.action = [weak = juce::WeakReference<juce::Component> (this), k]
            {
                if (auto* menu = dynamic_cast<ModalSingingStyleMenu*> (weak.get()))
                    menu->onItemChosen (k);
            };
            items.add (std::move (item));
        }
    }

    setActionItemList (items);
}

ModalSingingStyleMenu::~ModalSingingStyleMenu() = default;

void ModalSingingStyleMenu::onItemChosen (int position)
{
    // The ticked style is selected again all the same; the style choice ignores an unchanged entry.
    selectSingingStyleEntry (position);
    closeMenu();
}

} // namespace Zel::lrva
