#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Zel::DebugTool
{

/** The component tree of the plug-in's open editor, a row per component with its type, name, id
    and bounds; rows of zero-size components are tinted red, of components sticking out of their
    parent yellow, of hidden ones written grey. The selected component's bounds can be edited and
    copied, and outlines can mark the selected and the focused component over the editor. */
class ComponentInspector : public juce::Component,
                           public juce::FocusChangeListener
{
public:
    class ComponentTreeViewItem;
    class ComponentBoundsPropertyEditor;
    class ComponentHighlighter;

    explicit ComponentInspector (juce::Component* componentToInspect);
    ~ComponentInspector() override;

    void paint (juce::Graphics&) override {}
    void resized() override;
    void globalFocusChanged (juce::Component* focusedComponentNow) override;

    /** Rebuilds the rows from the root component, keeping open rows, scroll position and selection. */
    void rebuildTree();
    void updateSelectionHighlighter();
    void updateFocusHighlighter();
    /** Puts the selected component's bounds text on the clipboard; nothing without a live selection. */
    void copyBounds();

    /** "x y width height" relative to the parent, or "Component was deleted". */
    static juce::String describeBounds (const juce::Component* component);

    juce::TreeView& getTreeView() noexcept { return treeView; }
    ComponentTreeViewItem* getRootItem() const noexcept { return rootItem.get(); }
    ComponentBoundsPropertyEditor& getBoundsEditor() noexcept { return *boundsEditor; }
    ComponentHighlighter* getSelectionHighlighter() const noexcept { return selectionHighlighter.get(); }
    ComponentHighlighter* getFocusHighlighter() const noexcept { return focusHighlighter.get(); }
    juce::TextButton& getRefreshButton() noexcept { return refreshButton; }
    juce::ToggleButton& getShowHighlightButton() noexcept { return showHighlightButton; }
    juce::ToggleButton& getShowFocusButton() noexcept { return showFocusButton; }
    juce::TextButton& getCopyBoundsButton() noexcept { return copyBoundsButton; }
    juce::Component* getSelectedComponent() const noexcept { return selectedComponent.getComponent(); }

private:
    friend class ComponentTreeViewItem;
    void selectionChanged (juce::Component* component);
    void replaceHighlighter (std::unique_ptr<ComponentHighlighter>& highlighter, juce::Component* target,
                             bool shown, juce::Colour colour);

    juce::TextButton refreshButton { "Refresh" };
    juce::ToggleButton showHighlightButton { "Show Highlight" };
    juce::ToggleButton showFocusButton { "Show Focus" };
    juce::TextButton copyBoundsButton { "Copy Bounds" };
    juce::TreeView treeView;
    std::unique_ptr<ComponentTreeViewItem> rootItem;
    std::unique_ptr<ComponentBoundsPropertyEditor> boundsEditor;
    std::unique_ptr<ComponentHighlighter> selectionHighlighter;
    std::unique_ptr<ComponentHighlighter> focusHighlighter;
    juce::Component::SafePointer<juce::Component> rootComponent;
    juce::Component::SafePointer<juce::Component> focusedComponent;
    juce::Component::SafePointer<juce::Component> selectedComponent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComponentInspector)
};

/** One component's row; what it shows of names and children is taken when it is built. */
class ComponentInspector::ComponentTreeViewItem : public juce::TreeViewItem,
                                                  public juce::ComponentListener
{
public:
    ComponentTreeViewItem (ComponentInspector& owner, juce::Component& component);
    ~ComponentTreeViewItem() override;

    bool mightContainSubItems() override { return numChildren > 0; }
    juce::String getUniqueName() const override;
    void paintItem (juce::Graphics& g, int width, int height) override;
    void itemSelectionChanged (bool isNowSelected) override;
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

    /** "type, name=…, id=…, bounds=…". */
    juce::String getRowText() const;
    /** The row's tint before the selection's: red for zero size, else yellow outside the parent. */
    juce::Colour getTint() const;
    juce::Colour getTextColour() const;

    juce::Component* getComponent() const noexcept { return component.getComponent(); }
    ComponentTreeViewItem* getChild (int index) const { return dynamic_cast<ComponentTreeViewItem*> (getSubItem (index)); }

private:
    void takeFlags();

    ComponentInspector& owner;
    juce::Component::SafePointer<juce::Component> component;
    juce::String typeName, name, componentId;
    int numChildren = 0;
    bool isShowing = false, hasZeroSize = false, isOutsideParent = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComponentTreeViewItem)
};

/** x, y, width and height of the selected component; an edit moves and resizes it. */
class ComponentInspector::ComponentBoundsPropertyEditor : public juce::PropertyPanel,
                                                          public juce::Value::Listener
{
public:
    ComponentBoundsPropertyEditor();
    ~ComponentBoundsPropertyEditor() override;

    void paint (juce::Graphics& g) override;
    void valueChanged (juce::Value& value) override;

    /** Shows this component's bounds and edits it from now on. */
    void setTarget (juce::Component* component);
    juce::Component* getTarget() const noexcept { return target.getComponent(); }

    juce::Value xValue, yValue, widthValue, heightValue;

private:
    juce::Component::SafePointer<juce::Component> target;
};

/** An outline over the inspected editor that lets clicks through. */
class ComponentInspector::ComponentHighlighter : public juce::Component
{
public:
    ComponentHighlighter();
    ~ComponentHighlighter() override;
    void paint (juce::Graphics& g) override;

    juce::Colour colour { 0xffffa500 };
};

} // namespace Zel::DebugTool
