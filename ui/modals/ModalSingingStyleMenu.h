#pragma once
#include "ui/modals/ModalMenuWindow.h"

namespace Zel::lrva
{

/** The singing-style menu: one row per style of the selected voicebank.
    Placeholder until the menu is built: it has the menu's place, fade and dimming and clears its
    flag when destroyed, but no rows yet. Whoever builds it keeps the class name, the constructor,
    the five modal-content values and the flag cleared by the destructor. */
class ModalSingingStyleMenu : public ModalMenuWindow
{
public:
    ModalSingingStyleMenu (AudioPluginAudioProcessor& processor, const juce::ValueTree& editorState);
    ~ModalSingingStyleMenu() override;

    void onActionItemListChanged() override { repaint(); }

    juce::Rectangle<int> getModalContentBounds() const override { return { 145, 444, 109, getListMenuHeight (actionItems.size()) }; }
    bool isBackgroundDimmed() const override { return false; }
    bool isClosedByBackgroundClick() const override { return true; }
    double getAnimationDurationMs() const override { return 200.0; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalSingingStyleMenu)
};

} // namespace Zel::lrva
