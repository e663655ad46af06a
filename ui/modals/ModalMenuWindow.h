#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/modals/IModalContent.h"

class AudioPluginAudioProcessor;

namespace Zel::lrva
{

/**
    The base of the list menus: a dark rounded panel with one row per action item.
    Placeholder until the menu window is built: it keeps the items and paints the panel, the
    concrete menus add no rows yet. Whoever builds the menus keeps the class name, the constructor
    (processor, editor state) and the modal-content values.
*/
class ModalMenuWindow : public juce::Component,
                        public juce::ValueTree::Listener,
                        public IModalContent
{
public:
    ModalMenuWindow (AudioPluginAudioProcessor& processor, const juce::ValueTree& editorState);
    ~ModalMenuWindow() override;

    /** Height of the singer and singing-style menus: 36 + 24 x min(rows, 4.5), truncated. */
    static int getListMenuHeight (int rows);

    void setActionItemList (const juce::Array<juce::PopupMenu::Item>& items);
    const juce::Array<juce::PopupMenu::Item>& getActionItems() const noexcept { return actionItems; }

    virtual void onActionItemListChanged() = 0;
    virtual float getCornerSize() const { return 12.0f; }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}

    juce::Rectangle<int> getModalContentBounds() const override { return centredInEditorArea (272, 352); }
    juce::Component& getContentComponent() override { return *this; }
    bool isBackgroundDimmed() const override { return true; }
    bool isClosedByBackgroundClick() const override { return true; }
    double getAnimationDurationMs() const override { return 250.0; }

    void paint (juce::Graphics& g) override;
    void resized() override { repaint(); }

protected:
    AudioPluginAudioProcessor& processor;
    juce::ValueTree editorState;
    juce::Array<juce::PopupMenu::Item> actionItems;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalMenuWindow)
};

} // namespace Zel::lrva
