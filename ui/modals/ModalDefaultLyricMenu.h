#pragma once
#include "ui/kit/LiravaTinyMenuButton.h"
#include "ui/modals/ModalMenuWindow.h"

namespace Zel::lrva
{

/**
    The default-lyric list of the settings window: small rows, 22 pixels each, on a panel with
    6-pixel corners. It is never hosted by the modal layer: the settings window builds one when its
    drop-down is clicked, hands it the items ("Ahh", "La", "Do Re Mi", the current lyric ticked,
    each choosing its text) through setActionItemList, places it (it is 70 x 68 at (0, 0)
    until then), fades it and deletes it. It writes no editor-state property of its own.
*/
class ModalDefaultLyricMenu : public ModalMenuWindow
{
public:
    /** Built with the settings window's processor and editor state, without rows. */
    ModalDefaultLyricMenu (AudioPluginAudioProcessor& processor, const juce::ValueTree& editorState);
    ~ModalDefaultLyricMenu() override;

    void resized() override;
    void onActionItemListChanged() override;
    float getCornerSize() const override { return 6.0f; }

    juce::Rectangle<int> getModalContentBounds() const override { return { 0, 0, 70, 68 }; }
    juce::Component& getContentComponent() override { return *this; }
    bool isBackgroundDimmed() const override { return false; }
    bool isClosedByBackgroundClick() const override { return true; }
    double getAnimationDurationMs() const override { return 200.0; }

private:
    juce::OwnedArray<LiravaTinyMenuButton> rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalDefaultLyricMenu)
};

} // namespace Zel::lrva
