#pragma once
#include "ui/modals/ModalMenuWindow.h"

namespace Zel::lrva
{

/** The singer menu: one row per voicebank of the catalogue.
    Placeholder until the menu is built: it has the menu's place, fade and dimming and clears its
    flag when destroyed, but no rows yet. Whoever builds it keeps the class name, the constructor,
    the five modal-content values and the flag cleared by the destructor. */
class ModalSingerMenu : public ModalMenuWindow
{
public:
    ModalSingerMenu (AudioPluginAudioProcessor& processor, const juce::ValueTree& editorState);
    ~ModalSingerMenu() override;

    void onActionItemListChanged() override { repaint(); }

    juce::Rectangle<int> getModalContentBounds() const override { return { 105, 400, 133, getListMenuHeight (actionItems.size()) }; }
    bool isBackgroundDimmed() const override { return false; }
    bool isClosedByBackgroundClick() const override { return true; }
    double getAnimationDurationMs() const override { return 200.0; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalSingerMenu)
};

} // namespace Zel::lrva
