#include "ui/modals/ModalSingerMenu.h"

#include "plugin/EditorState.h"

namespace Zel::lrva
{

ModalSingerMenu::ModalSingerMenu (AudioPluginAudioProcessor& p, const juce::ValueTree& state)
    : ModalMenuWindow (p, state)
{
    setActionItemList ({});
}

ModalSingerMenu::~ModalSingerMenu()
{
    // Cleared so that the same menu can be asked for again.
    editorState.setPropertyExcludingListener (this, Editor::IsShowSingerMenu, false, nullptr);
}

} // namespace Zel::lrva
