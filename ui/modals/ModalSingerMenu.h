#pragma once
#include "ui/modals/ModalListMenu.h"

namespace Zel::lrva
{

/** The singer menu (kind 1): one row per voicebank of the catalogue, in catalogue order, the
    selected one ticked. Choosing another voicebank selects it with its first singing style;
    choosing the ticked one only closes the menu. Its rows are built once, from the catalogue of
    the moment. */
class ModalSingerMenu : public ModalListMenu
{
public:
    static constexpr int menuWidth = 133;

    /** Below the singer drop-down. */
    ModalSingerMenu (AudioPluginAudioProcessor& processor, const juce::ValueTree& editorState);
    ~ModalSingerMenu() override;

private:
    /** The row action: a voicebank that is not the selected one becomes the selection with the
        style of index 0 (empty when it has none) and the first entry of the style selector. */
    void onItemChosen (bool changesSelection, const juce::String& voicebankGuid, const juce::String& firstStyleGuid,
                       int stylePosition);

    juce::Value selectedVoicebankGuid;
    juce::Value selectedSingerStyleGuid;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalSingerMenu)
};

} // namespace Zel::lrva
