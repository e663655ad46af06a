#include "ui/modals/ModalPitchbendRangeMenu.h"

#include "plugin/EditorState.h"

namespace Zel::lrva
{

ModalPitchbendRangeMenu::ModalPitchbendRangeMenu (AudioPluginAudioProcessor& p, const juce::ValueTree& state)
    : ModalMenuWindow (p, state)
{
    setActionItemList ({});
}

ModalPitchbendRangeMenu::~ModalPitchbendRangeMenu()
{
    // Cleared so that the same menu can be asked for again.
    editorState.setPropertyExcludingListener (this, Editor::IsShowPitchbendRangeMenu, false, nullptr);
}

} // namespace Zel::lrva
