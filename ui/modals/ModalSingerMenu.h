#pragma once
#include <memory>

#include "ui/kit/LiravaListBox.h"
#include "ui/modals/ModalMenuWindow.h"

namespace Zel::lrva
{

/** The singer menu (kind 1): one row per voicebank of the catalogue, in catalogue order, the
    selected one ticked. Choosing another voicebank selects it with its first singing style;
    choosing the ticked one only closes the menu. Its rows are built once, from the catalogue of
    the moment. */
class ModalSingerMenu : public ModalMenuWindow
{
public:
    static constexpr int menuWidth = 133;

    ModalSingerMenu (AudioPluginAudioProcessor& processor, const juce::ValueTree& editorState);
    ~ModalSingerMenu() override;

    void resized() override;
    void onActionItemListChanged() override;

    /** Below the singer drop-down, as high as its rows (at most four and a half shown). */
    juce::Rectangle<int> getModalContentBounds() const override { return { 105, 400, menuWidth, getListMenuHeight (listBox->getNumRows()) }; }
    juce::Component& getContentComponent() override { return *this; }
    bool isBackgroundDimmed() const override { return false; }
    bool isClosedByBackgroundClick() const override { return true; }
    double getAnimationDurationMs() const override { return 200.0; }

private:
    /** The row action: a voicebank that is not the selected one becomes the selection with the
        style of index 0 (empty when it has none) and the first entry of the style selector. */
    void onItemChosen (bool changesSelection, const juce::String& voicebankGuid, const juce::String& firstStyleGuid,
                       int stylePosition);

    std::unique_ptr<LiravaListBox> listBox;
    juce::Value selectedVoicebankGuid;
    juce::Value selectedSingerStyleGuid;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalSingerMenu)
};

} // namespace Zel::lrva
