#include "ui/modals/ModalSingingStyleMenu.h"

#include "plugin/EditorState.h"

namespace Zel::lrva
{

ModalSingingStyleMenu::ModalSingingStyleMenu (AudioPluginAudioProcessor& p, const juce::ValueTree& state)
    : ModalMenuWindow (p, state)
{
    setActionItemList ({});
}

ModalSingingStyleMenu::~ModalSingingStyleMenu()
{
    // Cleared so that the same menu can be asked for again.
    editorState.setPropertyExcludingListener (this, Editor::IsShowSingingStyleMenu, false, nullptr);
}

} // namespace Zel::lrva
