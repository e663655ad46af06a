/*
 * Mirrors a live component hierarchy as tree rows and lets a developer edit, copy and outline what
 * is selected. Selecting a row hands its component to the bounds editor and to the selection
 * outline. An edit there calls setBounds() on the component, whose listener callback returns to
 * the row and renews its flags and both outlines. Inspected components are held through
 * SafePointers, which turn null when a component is deleted, so each use checks for null. The
 * outlines are children of the inspected root, not of the inspector, and have to be taken out of
 * it again.
 */
#include "devtools/ComponentInspector.h"
#include "devtools/DebugWindow.h"

#include <typeinfo>

#include "ui/kit/OutsideActions.h"

namespace Zel::DebugTool
{
namespace
{
// treeTop leaves room for the button row with a margin above and below it: 4 + 24 + 4 = 32.
constexpr int buttonWidth = 132, buttonHeight = 24, buttonGap = 8, margin = 4, treeTop = 32;
} // namespace

//==============================================================================
ComponentInspector::ComponentInspector (juce::Component* componentToInspect)
    : rootComponent (componentToInspect)
{
    refreshButton.onClick = [this] { rebuildTree(); };
    showHighlightButton.onClick = [this] { updateSelectionHighlighter(); };
    showFocusButton.onClick = [this] { updateFocusHighlighter(); };
    copyBoundsButton.onClick = [this] { copyBounds(); };
    for (auto* button : std::initializer_list<juce::Component*> { &refreshButton, &showHighlightButton, &showFocusButton, &copyBoundsButton })
        addAndMakeVisible (button);

    // This first build finds no earlier root item, so no state is restored and no row becomes
    // selected. That matters because selectionChanged() dereferences boundsEditor, which is
    // created only further down.
    rebuildTree();
    DebugWindow::paintTreeOnBackground (treeView);
    addAndMakeVisible (treeView);

    boundsEditor = std::make_unique<ComponentBoundsPropertyEditor>();
    addAndMakeVisible (*boundsEditor);

    juce::Desktop::getInstance().addFocusChangeListener (this);
}

ComponentInspector::~ComponentInspector()
{
    // The desktop keeps a plain pointer to its listeners, so this must be undone before the object
    // goes.
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    // The tree view does not own its root item, so it has to let go of it before rootItem is reset
    // below.
    treeView.setRootItem (nullptr);
    rootComponent = nullptr;
    focusedComponent = nullptr;
    selectedComponent = nullptr;
    // A highlighter leaves the editor as it goes, so no outline stays behind.
    focusHighlighter.reset();
    selectionHighlighter.reset();
    boundsEditor.reset();
    rootItem.reset();
}

void ComponentInspector::resized()
{
    // The buttons start at x = 4, 144, 284 and 424, each 132 + 8 after the one before, and the row
    // ends at 556.
    const int w = getWidth(), h = getHeight();
    int x = margin;
    for (auto* button : std::initializer_list<juce::Component*> { &refreshButton, &showHighlightButton, &showFocusButton, &copyBoundsButton })
    {
        button->setBounds (x, margin, buttonWidth, buttonHeight);
        x += buttonWidth + buttonGap;
    }

    // The bounds panel takes the height of its rows at the bottom and the tree gets what is left.
    // In a very low window that remainder would be negative, so it is held at 0.
    const int panelHeight = boundsEditor->getTotalContentHeight();
    treeView.setBounds (0, treeTop, w, juce::jmax (0, h - panelHeight - treeTop));
    boundsEditor->setBounds (0, h - panelHeight, w, panelHeight);
}

void ComponentInspector::globalFocusChanged (juce::Component* focusedComponentNow)
{
    // Focus changes arrive from the whole desktop, with null when nothing has the focus; null
    // makes the update below just remove the old outline.
    focusedComponent = focusedComponentNow;
    updateFocusHighlighter();
}

void ComponentInspector::rebuildTree()
{
    // The state has to be read while the old rows are still attached. It records rows by their
    // path of getUniqueName() values, so restoring goes by position among siblings: if a component
    // was inserted in front, the open state stays with the index, not with the component.
    std::unique_ptr<juce::XmlElement> state;
    if (treeView.getRootItem() != nullptr)
        state = treeView.getOpennessState (true);

    // Detach first: assigning rootItem destroys the old rows, which the tree view would otherwise
    // still point to.
    treeView.setRootItem (nullptr);
    if (rootComponent != nullptr)
        rootItem = std::make_unique<ComponentTreeViewItem> (*this, *rootComponent);
    else
        rootItem.reset();
    treeView.setRootItem (rootItem.get());

    // Restoring a selected row ends in itemSelectionChanged(), so the bounds editor and the
    // selection outline follow the new row.
    if (state != nullptr)
        treeView.restoreOpennessState (*state, true);
}

void ComponentInspector::replaceHighlighter (std::unique_ptr<ComponentHighlighter>& highlighter, juce::Component* target,
                                             bool shown, juce::Colour colour)
{
    // The old outline is dropped on each call, even if no new one follows, so this one path serves
    // hiding, moving and retargeting. If the root has been deleted, the outline has already lost
    // its parent and only needs freeing.
    if (highlighter != nullptr)
    {
        if (rootComponent != nullptr)
            rootComponent->removeChildComponent (highlighter.get());
        highlighter.reset();
    }

    if (target == nullptr || rootComponent == nullptr || ! shown)
        return;

    highlighter = std::make_unique<ComponentHighlighter>();
    highlighter->colour = colour;
    // Converts the target's own area to root coordinates through all parents between them: a
    // button at (10, 20) in a panel at (100, 50) is outlined at (110, 70).
    highlighter->setBounds (rootComponent->getLocalArea (target, target->getLocalBounds()));
    rootComponent->addAndMakeVisible (*highlighter);
}

void ComponentInspector::updateSelectionHighlighter()
{
    replaceHighlighter (selectionHighlighter, selectedComponent, showHighlightButton.getToggleState(), juce::Colours::red);
}

void ComponentInspector::updateFocusHighlighter()
{
    replaceHighlighter (focusHighlighter, focusedComponent, showFocusButton.getToggleState(), juce::Colours::yellow);
}

void ComponentInspector::copyBounds()
{
    if (selectedComponent != nullptr)
        lrva::getOutsideActions().copyTextToClipboard (describeBounds (selectedComponent));
}

void ComponentInspector::selectionChanged (juce::Component* component)
{
    // Set before updateSelectionHighlighter(), which reads this member and takes no argument.
    selectedComponent = component;
    boundsEditor->setTarget (component);
    updateSelectionHighlighter();
    copyBoundsButton.setEnabled (selectedComponent != nullptr);
}

juce::String ComponentInspector::describeBounds (const juce::Component* component)
{
    return component != nullptr ? component->getBounds().toString() : juce::String ("Component was deleted");
}

//==============================================================================
ComponentInspector::ComponentTreeViewItem::ComponentTreeViewItem (ComponentInspector& o, juce::Component& c)
    : owner (o), component (&c), typeName (typeid (c).name()), name (c.getName()), componentId (c.getComponentID()),
      numChildren (c.getNumChildComponents())
{
    // Building one row builds its whole subtree: the loop makes a row per child, and addSubItem()
    // takes ownership, so freeing the root item frees them all. Children added to the component
    // later get no row until rebuildTree() runs.
    takeFlags();
    for (auto* child : c.getChildren())
        addSubItem (new ComponentTreeViewItem (owner, *child));
    c.addComponentListener (this);
}

ComponentInspector::ComponentTreeViewItem::~ComponentTreeViewItem()
{
    // A deleted component took its listener list with it, so only a live one needs deregistering.
    if (component != nullptr)
        component->removeComponentListener (this);
    clearSubItems();
}

void ComponentInspector::ComponentTreeViewItem::takeFlags()
{
    // Once the component is deleted, the row keeps the flags it had last.
    if (component == nullptr)
        return;

    const auto& c = *component;
    // isVisible() is the component's own flag: a visible child of a hidden parent still counts as
    // showing here.
    isShowing = c.isVisible();
    hasZeroSize = c.getWidth() == 0 || c.getHeight() == 0;
    const auto* parent = c.getParentComponent();
    // Touching the edge is still inside: in a parent 100 wide, a child at x = 90 with width 10
    // ends at 100 and passes, with width 20 it ends at 110 and is marked. A component without a
    // parent is never marked.
    isOutsideParent = parent != nullptr
                      && (c.getX() < 0 || c.getY() < 0 || c.getRight() > parent->getWidth() || c.getBottom() > parent->getHeight());
}

juce::String ComponentInspector::ComponentTreeViewItem::getUniqueName() const
{
    if (component == nullptr)
        return "null";
    // The index is unique among siblings, which the tree needs to find a row again by its path.
    if (auto* parent = component->getParentComponent())
        return juce::String (parent->getIndexOfChildComponent (component));
    return "root";
}

juce::String ComponentInspector::ComponentTreeViewItem::getRowText() const
{
    // Type, name and id are the copies made at construction, while the bounds are read from the
    // component at each call.
    return typeName + "," + " name=" + name + "," + " id=" + componentId + "," + " bounds=" + describeBounds (component);
}

juce::Colour ComponentInspector::ComponentTreeViewItem::getTint() const
{
    if (hasZeroSize)
        return juce::Colour (0x66ff0000);
    if (isOutsideParent)
        return juce::Colour (0x66ffff00);
    return juce::Colours::transparentBlack;
}

juce::Colour ComponentInspector::ComponentTreeViewItem::getTextColour() const
{
    return isShowing ? juce::Colours::white : juce::Colour (0xff808080);
}

void ComponentInspector::ComponentTreeViewItem::paintItem (juce::Graphics& g, int width, int height)
{
    const juce::Graphics::ScopedSaveState saved (g);

    // The tint goes first and the selection's green, at 0x66 of 0xff or 40 % opacity, over it, so
    // a selected row still lets its tint show through.
    if (const auto tint = getTint(); ! tint.isTransparent())
        g.fillAll (tint);
    if (isSelected())
        g.fillAll (juce::Colour (0x66008000));

    g.setColour (getTextColour());
    g.drawText (getRowText(), juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height), juce::Justification::left, true);
}

void ComponentInspector::ComponentTreeViewItem::itemSelectionChanged (bool isNowSelected)
{
    // Deselection is not passed on, so the owner keeps its last component until another row is
    // selected.
    if (! isNowSelected || component == nullptr)
        return;

    owner.selectionChanged (component);
}

void ComponentInspector::ComponentTreeViewItem::componentMovedOrResized (juce::Component&, bool, bool)
{
    takeFlags();
    repaintItem();
    // Both outlines are renewed whichever row hears the move, because the component may be a
    // parent of the selected or focused one and have carried it along.
    owner.updateSelectionHighlighter();
    owner.updateFocusHighlighter();
}

//==============================================================================
ComponentInspector::ComponentBoundsPropertyEditor::ComponentBoundsPropertyEditor()
{
    juce::Array<juce::PropertyComponent*> rows;
    const std::pair<juce::Value*, const char*> fields[] = { { &xValue, "x" }, { &yValue, "y" }, { &widthValue, "width" }, { &heightValue, "height" } };
    for (const auto& [value, label] : fields)
    {
        // The row's text field refers to the same value source as the member, so typing in it
        // reaches valueChanged() through the listener added next. addProperties() later takes
        // ownership of the row.
        rows.add (new juce::TextPropertyComponent (*value, label, 8, false, true));
        value->addListener (this);
    }
    addProperties (rows);
}

ComponentInspector::ComponentBoundsPropertyEditor::~ComponentBoundsPropertyEditor()
{
    for (auto* value : { &xValue, &yValue, &widthValue, &heightValue })
        value->removeListener (this);
    // The rows belong to the base class, which is destroyed after the Value members, so they are
    // deleted here while those still exist.
    clear();
}

void ComponentInspector::ComponentBoundsPropertyEditor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId, false).brighter (0.5f));
}

void ComponentInspector::ComponentBoundsPropertyEditor::setTarget (juce::Component* component)
{
    // The target is set before the fields because filling them also triggers valueChanged(). Value
    // listeners are called asynchronously, so by then all four fields hold the new component's
    // bounds. With a null target the fields keep their old numbers and edits have no effect.
    target = component;
    if (target == nullptr)
        return;

    xValue = target->getX();
    yValue = target->getY();
    widthValue = target->getWidth();
    heightValue = target->getHeight();
}

// Typed text arrives as a string and the casts read its leading integer: "12px" gives 12, empty
// text gives 0.
void ComponentInspector::ComponentBoundsPropertyEditor::valueChanged (juce::Value&)
{
    // All four together: an edit of one field re-applies the other three as they are shown.
    if (target != nullptr)
        target->setBounds ((int) xValue.getValue(), (int) yValue.getValue(), (int) widthValue.getValue(), (int) heightValue.getValue());
}

//==============================================================================
ComponentInspector::ComponentHighlighter::ComponentHighlighter()
{
    setInterceptsMouseClicks (false, false);
}

ComponentInspector::ComponentHighlighter::~ComponentHighlighter() = default;

void ComponentInspector::ComponentHighlighter::paint (juce::Graphics& g)
{
    g.setColour (colour);
    // The lines are drawn inwards from the edge, so the component's own clipping does not cut
    // them.
    g.drawRect (getLocalBounds().toFloat(), 4.0f);
}

} // namespace Zel::DebugTool
