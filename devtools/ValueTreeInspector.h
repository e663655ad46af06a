#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/kit/LiravaLook.h"

#include <atomic>
#include <memory>

namespace Zel::DebugTool
{

/** A live view of one of the processor's trees: a row per node with its type and properties, and
    below it a panel that edits the selected node's properties in place.

    Trees may change off the message thread (a host restoring state, the loading threads); such
    changes reach the view only through a refresh posted to the message thread.
*/
class ValueTreeInspector : public juce::Component,
                           public juce::ValueTree::Listener,
                           private juce::AsyncUpdater
{
public:
    class ValueTreeItem;

    /** The panel of the selected node's properties. */
    class ValueTreePropertyEditor : public juce::PropertyPanel
    {
    public:
        ValueTreePropertyEditor();
        ~ValueTreePropertyEditor() override;

        void paint (juce::Graphics& g) override;

        /** Fills the panel with a row per property of the node. */
        void showProperties (const juce::ValueTree& node);
        const juce::ValueTree& getShownTree() const noexcept { return shownTree; }

    private:
        /** The app's look, with half of a row for the property's name: the editor state's names
            are long and were cut at JUCE's 200 pixels. */
        struct RowLook : Zel::lrva::LiravaLook
        {
            juce::Rectangle<int> getPropertyComponentContentPosition (juce::PropertyComponent& row) override;
        };

        RowLook rowLook;
        juce::Value notEditableValue;
        juce::ValueTree shownTree;
    };

    /** Inspects the tree object itself (a processor member), so that it hears the member being
        given a new tree; an invalid tree leaves the view empty. */
    explicit ValueTreeInspector (juce::ValueTree& tree);
    ~ValueTreeInspector() override;

    void resized() override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    juce::TreeView& getTreeView() noexcept { return treeView; }
    ValueTreePropertyEditor& getPropertyEditor() noexcept { return propertyEditor; }
    ValueTreeItem* getRootItem() const noexcept { return rootItem.get(); }

    /** The text after a row's type: " a=1, b=2" (empty for a node without properties). */
    static juce::String describeProperties (const juce::ValueTree& node);

    /** Called by the rows when their tree changed on another thread. */
    void refreshOnMessageThread();

private:
    void handleAsyncUpdate() override;
    void rebuildRoot();

    juce::ValueTree* inspectedTree = nullptr;
    std::unique_ptr<ValueTreeItem> rootItem;
    juce::TreeView treeView;
    ValueTreePropertyEditor propertyEditor;
    juce::StretchableLayoutManager layout;
    juce::StretchableLayoutResizerBar resizerBar;

    std::atomic<bool> redirectPending { false };
    std::atomic<bool> refreshPending { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueTreeInspector)
};

/** A row: one node, listening to its own copy of the node. */
class ValueTreeInspector::ValueTreeItem : public juce::TreeViewItem,
                                          public juce::ValueTree::Listener
{
public:
    ValueTreeItem (ValueTreeInspector& owner, ValueTreePropertyEditor& propertyEditor, const juce::ValueTree& node);
    ~ValueTreeItem() override;

    bool mightContainSubItems() override;
    juce::String getUniqueName() const override;
    void paintItem (juce::Graphics& g, int width, int height) override;
    void itemSelectionChanged (bool isNowSelected) override;

    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged (juce::ValueTree& parent, int oldIndex, int newIndex) override;
    void valueTreeParentChanged (juce::ValueTree& node) override;
    void valueTreeRedirected (juce::ValueTree& node) override;

    /** Drops the sub-items and builds them again from the node's children, keeping open rows open. */
    void rebuildSubItems();

    const juce::ValueTree& getTree() const noexcept { return tree; }

private:
    void childrenChanged (const juce::ValueTree& parent);

    ValueTreeInspector& owner;
    ValueTreePropertyEditor& propertyEditor;
    juce::ValueTree tree;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueTreeItem)
};

} // namespace Zel::DebugTool
