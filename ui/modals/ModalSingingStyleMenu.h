#pragma once
#include <memory>

#include "ui/kit/LiravaListBox.h"
#include "ui/modals/ModalMenuWindow.h"

namespace Zel::lrva
{

/** The singing-style menu (kind 2): one row per singer style of the selected voicebank, the
    selected style ticked; empty when no catalogued voicebank is selected. A choice selects the
    style's entry of the processor's singing-style selector, which sets "SingingStyle" and the
    selected style. Its rows are built once, from the catalogue and the selection of the moment. */
class ModalSingingStyleMenu : public ModalMenuWindow
{
public:
    static constexpr int menuWidth = 109;

    ModalSingingStyleMenu (AudioPluginAudioProcessor& processor, const juce::ValueTree& editorState);
    ~ModalSingingStyleMenu() override;

    void resized() override;
    void onActionItemListChanged() override;

    /** Below the singing-style drop-down, as high as its rows (at most four and a half shown). */
    juce::Rectangle<int> getModalContentBounds() const override { return { 145, 444, menuWidth, getListMenuHeight (listBox->getNumRows()) }; }
    juce::Component& getContentComponent() override { return *this; }
    bool isBackgroundDimmed() const override { return false; }
    bool isClosedByBackgroundClick() const override { return true; }
    double getAnimationDurationMs() const override { return 200.0; }

private:
    /** The row action for the style at position k of its voicebank. */
    void onItemChosen (int position);

    std::unique_ptr<LiravaListBox> listBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalSingingStyleMenu)
};

} // namespace Zel::lrva
