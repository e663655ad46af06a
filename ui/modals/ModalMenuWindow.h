#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/modals/IModalContent.h"
#include "voicebank/VoiceBankInfo.h"

class AudioPluginAudioProcessor;

namespace Zel::lrva
{

/**
    The base of the list menus: a dark rounded panel with one row per action item. An item is a
    juce::PopupMenu::Item of which only the caption, the tick and the action are used. Each menu
    builds its items in its constructor and turns them into rows in onActionItemListChanged.

    A hosted menu closes by setting Editor::IsShowModalBackground to false (its choices do, and the
    modal layer's background click); the layer fades it out and destroys it, and its destructor
    clears its opening flag so it can be asked for again.
*/
class ModalMenuWindow : public juce::Component,
                        public juce::ValueTree::Listener,
                        public IModalContent
{
public:
    /** Listens to the editor state for its whole life; no items yet. */
    ModalMenuWindow (AudioPluginAudioProcessor& processor, const juce::ValueTree& editorState);
    ~ModalMenuWindow() override;

    /** Height of the singer and singing-style menus: 36 + 24 x min(rows, 4.5), truncated. */
    static int getListMenuHeight (int rows);

    /** Takes a copy of the items (its own array is kept as it is) and rebuilds the rows. */
    void setActionItemList (const juce::Array<juce::PopupMenu::Item>& items);
    const juce::Array<juce::PopupMenu::Item>& getActionItems() const noexcept { return actionItems; }

    /** Rebuilds the rows from the items. */
    virtual void onActionItemListChanged() = 0;
    /** The panel's corner radius in pixels. */
    virtual float getCornerSize() const { return 12.0f; }

    /** An open menu does not follow the editor state. */
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}

    juce::Rectangle<int> getModalContentBounds() const override { return centredInEditorArea (272, 352); }
    juce::Component& getContentComponent() override { return *this; }
    bool isBackgroundDimmed() const override { return true; }
    bool isClosedByBackgroundClick() const override { return true; }
    double getAnimationDurationMs() const override { return 250.0; }

    void paint (juce::Graphics& g) override;

protected:
    /** The rows of a menu that owns them itself: every old row goes (last first), then one row of
        the given class per item, in order, as visible children laid out by the menu's resized.
        A row's click runs its item's action only while the menu that built it still exists as
        that class. */
    template <typename Row, typename Menu>
    static void rebuildDirectRows (Menu& menu, juce::OwnedArray<Row>& rows)
    {
        deleteRowsLastFirst (rows);

        for (const auto& item : menu.actionItems)
        {
            auto* row = rows.add (std::make_unique<Row> (item));
            row->setButtonText (item.text);
            row->onClick = [weakMenu = juce::WeakReference<juce::Component> (&menu), item]
            {
                if (dynamic_cast<Menu*> (weakMenu.get()) == nullptr || item.action == nullptr)
                    return;

                // The action may close the menu: run a copy that outlives this row.
                const auto action = item.action;
                action();
            };
            menu.addAndMakeVisible (row);
        }

        // Placed at once too, so a menu given its bounds before its items shows its rows.
        menu.resized();
        menu.repaint();
    }

    template <typename Row>
    static void deleteRowsLastFirst (juce::OwnedArray<Row>& rows)
    {
        for (auto i = rows.size(); --i >= 0;)
            rows.remove (i);
    }

    /** Closes a hosted menu: the modal layer fades it out. */
    void closeMenu();

    /** A copy of the voicebank catalogue in its order, taken under the store's lock; empty before
        the first scan. */
    juce::Array<VoiceBank::VoiceBankInfo> copyVoiceBankCatalogue() const;

    /** Selects the entry at a position of the processor's singing-style selector, notifying its
        listeners (later, on the message thread): the parameter follows, and so does the style. */
    void selectSingingStyleEntry (int position);

    AudioPluginAudioProcessor& processor;
    juce::ValueTree editorState;
    juce::Array<juce::PopupMenu::Item> actionItems;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalMenuWindow)
};

} // namespace Zel::lrva
