#pragma once
#include <memory>

#include "ui/kit/LiravaListBox.h"
#include "ui/modals/ModalMenuWindow.h"

namespace Zel::lrva
{

/** A list menu opened below one of the identity section's drop-downs: its rows in a scrolling
    list box as high as they are (at most four and a half shown), no dimmed background, closed by
    a click outside, a 200 ms fade. Each menu builds its items in its constructor; its rows are
    built once. Destroyed, it clears the editor-state flag that asked for it. */
class ModalListMenu : public ModalMenuWindow
{
public:
    /** Where a menu opens, and the flag that asked for it. */
    struct Placement
    {
        int x, y, width;
        const juce::Identifier& openingFlag;
    };

    ~ModalListMenu() override;

    void resized() override;
    void onActionItemListChanged() override;

    juce::Rectangle<int> getModalContentBounds() const override;
    juce::Component& getContentComponent() override { return *this; }
    bool isBackgroundDimmed() const override { return false; }
    bool isClosedByBackgroundClick() const override { return true; }
    double getAnimationDurationMs() const override { return 200.0; }

protected:
    ModalListMenu (AudioPluginAudioProcessor& processor, const juce::ValueTree& editorState, Placement placement);

private:
    const Placement placement;
    std::unique_ptr<LiravaListBox> listBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalListMenu)
};

} // namespace Zel::lrva
