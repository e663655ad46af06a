/*
 * Shows a ValueTree as an outline of nodes above a panel that edits the selected node's
 * properties. Each item listens to its own node and mirrors its children as sub-items; selecting
 * an item hands its node to the panel, whose rows write back to the tree. Changes heard on the
 * message thread update the items at once, while those from other threads set a flag and trigger
 * an async update that rebuilds later. Assigning another tree to the inspected variable replaces
 * the whole outline. The inspector keeps that variable's address, so the variable must outlive it.
 */
#include "devtools/ValueTreeInspector.h"
#include "devtools/DebugWindow.h"

namespace Zel::DebugTool
{
namespace
{
// False also when no MessageManager exists, so such calls take the deferred path too.
bool onMessageThread()
{
    return juce::MessageManager::existsAndIsCurrentThread();
}
} // namespace

//==============================================================================
juce::Rectangle<int> ValueTreeInspector::ValueTreePropertyEditor::RowLook::getPropertyComponentContentPosition (juce::PropertyComponent& row)
{
    // Halves the row: one of 201 by 25 pixels gives the name 100 and the editor 100 by 22 from x =
    // 100, with one pixel free at the right.
    const auto nameWidth = row.getWidth() / 2;
    return { nameWidth, 1, row.getWidth() - nameWidth - 1, row.getHeight() - 3 };
}

ValueTreeInspector::ValueTreePropertyEditor::ValueTreePropertyEditor()
{
    setLookAndFeel (&rowLook);
    notEditableValue = "not editable";
}

ValueTreeInspector::ValueTreePropertyEditor::~ValueTreePropertyEditor()
{
    // The look is detached here because rowLook, a member, is destroyed before the base component
    // that points to it.
    clear();
    setLookAndFeel (nullptr);
}

void ValueTreeInspector::ValueTreePropertyEditor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId, false).brighter (0.5f));
}

void ValueTreeInspector::ValueTreePropertyEditor::showProperties (const juce::ValueTree& node)
{
    clear();
    shownTree = node;

    juce::Array<juce::PropertyComponent*> rows;
    for (int i = 0; i < shownTree.getNumProperties(); ++i)
    {
        const auto name = shownTree.getPropertyName (i);
        const auto& value = shownTree.getProperty (name);
        const auto label = name.toString();

        if (value.isObject())
        {
            // Bound to the shared placeholder instead of the property, so nothing typed can
            // replace the object in the tree.
            auto* row = new juce::TextPropertyComponent (notEditableValue, label, 256, false, false);
            row->setEnabled (false);
            rows.add (row);
        }
        else if (value.isBool())
        {
            // The row edits the property itself through a Value, with no undo manager and with its
            // listeners told asynchronously.
            rows.add (new juce::BooleanPropertyComponent (shownTree.getPropertyAsValue (name, nullptr, false), label, {}));
        }
        else
        {
            rows.add (new juce::TextPropertyComponent (shownTree.getPropertyAsValue (name, nullptr, false), label, 256, false, true));
        }
    }
    // The panel takes ownership of the rows.
    addProperties (rows);
}

//==============================================================================
ValueTreeInspector::ValueTreeInspector (juce::ValueTree& tree)
    : resizerBar (&layout, 1, false)
{
    DebugWindow::paintTreeOnBackground (treeView);
    addAndMakeVisible (treeView);
    // Negative sizes are fractions of the total: tree and editor may each take 10% to 90% and
    // prefer half, around a bar fixed at 4 pixels.
    layout.setItemLayout (0, -0.1, -0.9, -0.5);
    addAndMakeVisible (resizerBar);
    layout.setItemLayout (1, 4, 4, 4);
    addAndMakeVisible (propertyEditor);
    layout.setItemLayout (2, -0.1, -0.9, -0.5);

    if (tree.isValid())
    {
        // The address, not a copy: a redirection is reported only for the very ValueTree object
        // that is assigned.
        inspectedTree = &tree;
        rootItem = std::make_unique<ValueTreeItem> (*this, propertyEditor, tree);
        treeView.setRootItem (rootItem.get());
        rootItem->setOpen (false);
        tree.addListener (this);
    }
}

ValueTreeInspector::~ValueTreeInspector()
{
    cancelPendingUpdate();
    if (inspectedTree != nullptr)
        inspectedTree->removeListener (this);
    // The TreeView does not own its root, so it must let go before rootItem is deleted.
    treeView.setRootItem (nullptr);
}

void ValueTreeInspector::resized()
{
    juce::Component* parts[] = { &treeView, &resizerBar, &propertyEditor };
    layout.layOutComponents (parts, 3, 0, 0, getWidth(), getHeight(), true, true);
}

void ValueTreeInspector::valueTreeRedirected (juce::ValueTree& tree)
{
    // From whichever thread assigned the tree; the view is rebuilt on the message thread.
    if (&tree != inspectedTree)
        return;

    // Set before the trigger, so the callback finds it; several requests before that callback end
    // in one rebuild.
    redirectPending = true;
    triggerAsyncUpdate();
}

void ValueTreeInspector::refreshOnMessageThread()
{
    refreshPending = true;
    triggerAsyncUpdate();
}

void ValueTreeInspector::handleAsyncUpdate()
{
    // A redirection covers a pending refresh, since the new root reads the whole tree again.
    if (redirectPending.exchange (false))
    {
        refreshPending = false;
        rebuildRoot();
        return;
    }

    if (refreshPending.exchange (false) && rootItem != nullptr)
    {
        rootItem->rebuildSubItems();
        treeView.repaint();
    }
}

void ValueTreeInspector::rebuildRoot()
{
    if (inspectedTree == nullptr)
        return;

    // Detached first, because assigning rootItem deletes the old item.
    treeView.setRootItem (nullptr);
    rootItem = std::make_unique<ValueTreeItem> (*this, propertyEditor, *inspectedTree);
    treeView.setRootItem (rootItem.get());
    rootItem->setOpen (false);
}

juce::String ValueTreeInspector::describeProperties (const juce::ValueTree& node)
{
    juce::String text;
    for (int i = 0; i < node.getNumProperties(); ++i)
    {
        const auto name = node.getPropertyName (i);
        // Properties a=1 and b=2 give " a=1, b=2"; a node without properties gives an empty text.
        text << (i == 0 ? " " : ", ") << name.toString() << "=" << node.getProperty (name).toString();
    }
    return text;
}

//==============================================================================
ValueTreeInspector::ValueTreeItem::ValueTreeItem (ValueTreeInspector& o, ValueTreePropertyEditor& editor, const juce::ValueTree& node)
    : owner (o), propertyEditor (editor), tree (node)
{
    tree.addListener (this);
    // Each new sub-item does the same in its constructor, so the whole subtree is built at once,
    // not on opening.
    rebuildSubItems();
}

ValueTreeInspector::ValueTreeItem::~ValueTreeItem()
{
    tree.removeListener (this);
    clearSubItems();
}

bool ValueTreeInspector::ValueTreeItem::mightContainSubItems()
{
    return tree.getNumChildren() > 0;
}

// Names identify items in the saved openness. They are read after a change: a child pushed from 0
// to 1 by an insertion is saved as "1", and its rebuilt item, also "1", gets the state back.
juce::String ValueTreeInspector::ValueTreeItem::getUniqueName() const
{
    const auto parent = tree.getParent();
    return parent.isValid() ? juce::String (parent.indexOf (tree)) : juce::String ("root");
}

void ValueTreeInspector::ValueTreeItem::paintItem (juce::Graphics& g, int width, int height)
{
    const juce::Font font;
    const auto type = tree.getType().toString();
    const float typeWidth = font.getTypefacePtr() != nullptr ? font.getStringWidthFloat (type) : 0.0f;

    if (isSelected())
        g.fillAll (juce::Colour (0x80ffff00));

    g.setFont (font);
    g.setColour (juce::Colours::white);
    g.drawText (type, 0, 0, width, height, juce::Justification::left, false);

    // The properties start 16 pixels after the type: a width of 42.7 puts them at x = 58.
    const int x = (int) typeWidth + 16;
    g.drawText (describeProperties (tree), x, 0, width - x, height, juce::Justification::left, true);
}

void ValueTreeInspector::ValueTreeItem::itemSelectionChanged (bool isNowSelected)
{
    // Deselecting leaves the last node's properties in the panel.
    if (isNowSelected)
        propertyEditor.showProperties (tree);
}

void ValueTreeInspector::ValueTreeItem::rebuildSubItems()
{
    // Must be taken before the sub-items are deleted, as their open states go with them.
    const auto savedOpenness = getOpennessState();
    clearSubItems();

    for (const auto& child : tree)
        addSubItem (new ValueTreeItem (owner, propertyEditor, child));

    if (savedOpenness != nullptr)
        restoreOpennessState (*savedOpenness);
}

void ValueTreeInspector::ValueTreeItem::childrenChanged (const juce::ValueTree& parent)
{
    if (! onMessageThread())
        return owner.refreshOnMessageThread();

    // A node's listeners also hear changes deeper down, so only the item whose own children
    // changed rebuilds.
    if (parent == tree)
        rebuildSubItems();
    treeHasChanged();
}

void ValueTreeInspector::ValueTreeItem::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier&)
{
    if (! onMessageThread())
        return owner.refreshOnMessageThread();

    if (node == tree)
        repaintItem();
}

void ValueTreeInspector::ValueTreeItem::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) { childrenChanged (parent); }
void ValueTreeInspector::ValueTreeItem::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) { childrenChanged (parent); }
void ValueTreeInspector::ValueTreeItem::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) { childrenChanged (parent); }

void ValueTreeInspector::ValueTreeItem::valueTreeParentChanged (juce::ValueTree&)
{
    if (! onMessageThread())
        return owner.refreshOnMessageThread();

    treeHasChanged();
}

void ValueTreeInspector::ValueTreeItem::valueTreeRedirected (juce::ValueTree& node)
{
    if (! onMessageThread())
        return owner.refreshOnMessageThread();

    if (node == tree)
        rebuildSubItems();
    treeHasChanged();
}

} // namespace Zel::DebugTool
