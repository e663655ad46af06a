// The component inspector over a small component tree: rows, tints, the bounds editor, the
// clipboard, refreshes and the two outlines.
#include <gtest/gtest.h>

#include <typeinfo>

#include "AppTestSupport.h"
#include "devtools/ComponentInspector.h"
#include "tests/app/DevToolsTestSupport.h"
#include "tests/app/OutsideActionsTestSupport.h"
#include "tests/app/ScreenTestSupport.h"

using Zel::DebugTool::ComponentInspector;
using Item = ComponentInspector::ComponentTreeViewItem;

namespace
{
// A plain JUCE component turns the keyboard focus down, so without this flag grabKeyboardFocus()
// on the control would do nothing and the focus outline could not be tested.
struct Focusable : juce::Component
{
    Focusable() { setWantsKeyboardFocus (true); }
};

/** An editor-like tree: a header with a nested control, and children that are empty, stick out
    or are hidden. */
struct FakeEditor : juce::Component
{
    // The order of the adds fixes the row numbers the tests use: header 0, empty 1, outside 2,
    // emptyOutside 3, hidden 4. A new child belongs at the end, or those indexes shift.
    FakeEditor()
    {
        setName ("editor");
        setComponentID ("ed");
        header.setName ("header");
        header.setComponentID ("h");
        for (auto* c : std::initializer_list<juce::Component*> { &header, &empty, &outside, &emptyOutside, &hidden })
            addAndMakeVisible (c);
        header.addAndMakeVisible (control);
        hidden.addAndMakeVisible (insideHidden);
        // Comes after the loop, which has just made it visible. insideHidden keeps its own visible
        // flag, so the tests can tell a hidden component from one that merely sits in a hidden
        // parent.
        hidden.setVisible (false);

        setBounds (0, 0, 780, 664);
        // A JUCE component starts out invisible. The root has no parent to show it, so it needs
        // its own flag for its row to be drawn in white.
        setVisible (true);
        header.setBounds (0, 0, 780, 52);
        // Relative to the header. With the header at (0, 0) the editor sees the same (10, 20); the
        // outline test moves the header to tell the two coordinate systems apart.
        control.setBounds (10, 20, 30, 40);
        empty.setBounds (100, 100, 0, 20);
        // The right edge is 770 + 20 = 790, past the editor's 780, while the bottom, 600 + 20 =
        // 620, stays within 664. The yellow tint rests on the right edge.
        outside.setBounds (770, 600, 20, 20);
        // Breaks two rules at once, with no height and a left edge at -10, to show which tint
        // wins.
        emptyOutside.setBounds (-10, 10, 20, 0);
        hidden.setBounds (200, 200, 50, 50);
        insideHidden.setBounds (5, 5, 10, 10);
    }

    juce::Component header, empty, outside, emptyOutside, hidden, insideHidden;
    Focusable control;
};

/** The editor with one more child that a test deletes. */
struct EditorWithDoomedChild : FakeEditor
{
    // The base constructor has already added its five children, so this one becomes row 5 and
    // leaves the earlier indexes as they are.
    EditorWithDoomedChild()
    {
        doomed = std::make_unique<juce::Component> ("doomed");
        doomed->setBounds (1, 2, 3, 4);
        addAndMakeVisible (*doomed);
    }
    // Owned here, since a JUCE parent does not own its children. Resetting it runs the component's
    // destructor, which takes it out of the editor.
    std::unique_ptr<juce::Component> doomed;
};

// The editor is declared before the inspector that points to it, so it is built first and
// destroyed last. The helpers look rows up afresh on each call, because rebuildTree() replaces the
// items and a kept reference would dangle.
struct ComponentInspectorTest : ::testing::Test
{
    ComponentInspectorTest() { inspector.setSize (600, 800); }

    Item& root() { return *inspector.getRootItem(); }
    Item& child (int i) { return *root().getChild (i); }
    Item& control() { return *child (0).getChild (0); }

    EditorWithDoomedChild editor;
    ComponentInspector inspector { &editor };
};
} // namespace

TEST_F (ComponentInspectorTest, RowsDescribeEveryComponentAndMarkTheOddOnes)
{
    // typeid of an object with virtual functions gives its dynamic type, so the root row is
    // expected to name EditorWithDoomedChild and not juce::Component.
    EXPECT_EQ (root().getRowText(), juce::String (typeid (editor).name()) + ", name=editor, id=ed, bounds=0 0 780 664");
    EXPECT_EQ (child (0).getRowText(), juce::String (typeid (juce::Component).name()) + ", name=header, id=h, bounds=0 0 780 52");
    // Five children from FakeEditor and the doomed one. control and insideHidden are nested deeper
    // and count under their own parents.
    EXPECT_EQ (root().getNumSubItems(), 6);
    EXPECT_TRUE (root().mightContainSubItems());
    EXPECT_FALSE (child (1).mightContainSubItems());

    const juce::Colour none = juce::Colours::transparentBlack, red (0x66ff0000), yellow (0x66ffff00);
    const juce::Colour white = juce::Colours::white, grey (0xff808080);
    struct TintCase { const char* name; Item* item; juce::Colour tint, text; const char* uniqueName; };
    const TintCase tints[] = {
        { "the root has no parent to stick out of", &root(), none, white, "root" },
        { "a plain child", &child (0), none, white, "0" },
        { "zero width", &child (1), red, white, "1" },
        { "beyond the parent's right and bottom", &child (2), yellow, white, "2" },
        { "zero height and outside: red only", &child (3), red, white, "3" },
        { "hidden", &child (4), none, grey, "4" },
        { "visible inside a hidden parent", child (4).getChild (0), none, white, "0" },
    };
    // Apart from the root, a unique name is the index among siblings, not a number across the
    // tree: insideHidden is "0" again because it is the first child of its own parent.
    for (const auto& c : tints)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.item->getTint(), c.tint);
        EXPECT_EQ (c.item->getTextColour(), c.text);
        EXPECT_EQ (c.item->getUniqueName(), juce::String (c.uniqueName));
    }

    // Moving a listed component updates its tint at once.
    editor.outside.setTopLeftPosition (10, 10);
    // No rebuildTree() in between: at (10, 10) with a size of 20 x 20 the child ends at 30, well
    // inside the editor, and the existing row has to report that.
    EXPECT_EQ (child (2).getTint(), none);
    editor.empty.setSize (5, 5);
    EXPECT_EQ (child (1).getTint(), none);
}

TEST_F (ComponentInspectorTest, ButtonsTreeAndBoundsEditorAreLaidOutFromTheTop)
{
    // The four buttons are 132 wide with a gap of 8, so each starts 140 after the one before: 4,
    // 144, 284, 424. The last ends at 556, inside the width of 600.
    EXPECT_EQ (inspector.getRefreshButton().getBounds(), juce::Rectangle<int> (4, 4, 132, 24));
    EXPECT_EQ (inspector.getShowHighlightButton().getBounds(), juce::Rectangle<int> (144, 4, 132, 24));
    EXPECT_EQ (inspector.getShowFocusButton().getBounds(), juce::Rectangle<int> (284, 4, 132, 24));
    EXPECT_EQ (inspector.getCopyBoundsButton().getBounds(), juce::Rectangle<int> (424, 4, 132, 24));
    const int panel = inspector.getBoundsEditor().getTotalContentHeight();
    EXPECT_EQ (panel, 100);
    // The tree starts below the button row, 4 + 24 + 4 = 32, and takes what the bounds editor
    // leaves: 800 - 100 - 32 = 668.
    EXPECT_EQ (inspector.getTreeView().getBounds(), juce::Rectangle<int> (0, 32, 600, 800 - panel - 32));
    EXPECT_EQ (inspector.getBoundsEditor().getBounds(), juce::Rectangle<int> (0, 800 - panel, 600, panel));

    const auto rows = LiravaTest::propertyRows (inspector.getBoundsEditor());
    // Asserted, not expected, because the next lines index into the rows.
    ASSERT_EQ (rows.size(), 4u);
    EXPECT_EQ (rows[0]->getName(), "x");
    EXPECT_EQ (rows[3]->getName(), "height");
}

TEST_F (ComponentInspectorTest, TheSelectedComponentsBoundsAreEditedAndCopied)
{
    root().setOpen (true);
    child (0).setOpen (true);
    control().setSelected (true, true);
    EXPECT_EQ (inspector.getSelectedComponent(), &editor.control);
    auto& bounds = inspector.getBoundsEditor();
    EXPECT_EQ (bounds.getTarget(), &editor.control);
    EXPECT_EQ ((int) bounds.xValue.getValue(), 10);
    EXPECT_EQ ((int) bounds.heightValue.getValue(), 40);

    // Stands in for the system clipboard, so the copied text can be read back here.
    LiravaTest::FakeOutsideActions outside;
    Zel::lrva::ScopedOutsideActions useFake (outside);
    inspector.getCopyBoundsButton().triggerClick();
    // triggerClick() posts a message instead of calling the handler, so nothing is copied until
    // the posted tasks have run.
    LiravaTest::runPostedTasks();
    EXPECT_EQ (outside.clipboard, "10 20 30 40");

    // Set as text, as typing into the row would do. A juce::Value tells its listeners
    // asynchronously, so the component changes when the posted tasks run.
    bounds.widthValue = "120";
    LiravaTest::runPostedTasks();
    EXPECT_EQ (editor.control.getBounds(), juce::Rectangle<int> (10, 20, 120, 40)) << "resized, not moved";

    bounds.xValue = "left";
    LiravaTest::runPostedTasks();
    EXPECT_EQ (editor.control.getX(), 0) << "text that is no number reads 0";

    // The component gone: the row says so, keeps its names and cannot be chosen.
    auto& doomedRow = child (5);
    // Only the component goes. The tree is not rebuilt, so doomedRow still refers to a live item
    // whose component is dead.
    editor.doomed.reset();
    EXPECT_EQ (doomedRow.getRowText(), juce::String (typeid (juce::Component).name()) + ", name=doomed, id=, bounds=Component was deleted");
    EXPECT_EQ (doomedRow.getUniqueName(), "null");
    doomedRow.setSelected (true, true);
    EXPECT_EQ (inspector.getSelectedComponent(), &editor.control) << "the earlier selection stays";

    // A marker: if copyBounds() did nothing, this text would remain and the next check would fail.
    outside.clipboard = "untouched";
    inspector.copyBounds();
    // x is 0 from the text "left" and the width is 120 from the earlier edit, so the copy reads
    // the component's present bounds.
    EXPECT_EQ (outside.clipboard, "0 20 120 40") << "the selection that stayed";
    bounds.widthValue = "77";
    LiravaTest::runPostedTasks();
    EXPECT_EQ (editor.control.getWidth(), 77);

    inspector.getRefreshButton().triggerClick();
    LiravaTest::runPostedTasks();
    // Six rows less the deleted child. Until this refresh its row stayed in the list.
    EXPECT_EQ (inspector.getRootItem()->getNumSubItems(), 5);
}

TEST_F (ComponentInspectorTest, RefreshKeepsOpenRowsAndTheSelection)
{
    root().setOpen (true);
    child (0).setOpen (true);
    control().setSelected (true, true);
    auto* before = inspector.getRootItem();

    // The index -1 appends, so control stays row 0 of the header and control() still finds it
    // after the rebuild.
    editor.header.addAndMakeVisible (new juce::Component ("added"), -1); // owned by the test below
    inspector.rebuildTree();
    // The old root is gone by now; before may be compared but not dereferenced.
    ASSERT_NE (inspector.getRootItem(), before);
    EXPECT_TRUE (root().isOpen());
    EXPECT_TRUE (child (0).isOpen());
    EXPECT_EQ (child (0).getNumSubItems(), 2) << "changes of the child lists show after a refresh";
    EXPECT_TRUE (control().isSelected());
    EXPECT_EQ (inspector.getSelectedComponent(), &editor.control);

    // The header does not own the child, so the test must delete it. Index 1 is the appended
    // component, behind control.
    delete editor.header.getChildComponent (1);
}

TEST_F (ComponentInspectorTest, OutlinesMarkTheSelectedAndTheFocusedComponentOverTheEditor)
{
    root().setOpen (true);
    child (0).setOpen (true);
    control().setSelected (true, true);
    EXPECT_EQ (inspector.getSelectionHighlighter(), nullptr) << "off until its toggle is on";

    inspector.getShowHighlightButton().triggerClick();
    LiravaTest::runPostedTasks();
    auto* outline = inspector.getSelectionHighlighter();
    ASSERT_NE (outline, nullptr);
    // The outline is a child of the editor and not of the selected component, so its bounds must
    // be converted from the header's coordinates.
    EXPECT_EQ (outline->getParentComponent(), &editor);
    EXPECT_EQ (editor.getIndexOfChildComponent (outline), editor.getNumChildComponents() - 1) << "on top";
    EXPECT_EQ (outline->getBounds(), juce::Rectangle<int> (10, 20, 30, 40)) << "in the editor's coordinates";
    EXPECT_EQ (outline->colour, juce::Colours::red);
    // Both start as true, so the check passes only if the outline really reports false for each.
    bool clicksSelf = true, clicksChildren = true;
    outline->getInterceptsMouseClicks (clicksSelf, clicksChildren);
    EXPECT_FALSE (clicksSelf || clicksChildren) << "clicks pass through to the editor";

    // Moving the selected component moves its outline.
    editor.header.setTopLeftPosition (0, 100);
    // Fetched again instead of using outline, which may not be the same object after an update.
    ASSERT_NE (inspector.getSelectionHighlighter(), nullptr);
    // Only the parent moved: control is still at y 20 in the header, and 100 + 20 = 120 in the
    // editor. Watching the selected component's own bounds would miss this.
    EXPECT_EQ (inspector.getSelectionHighlighter()->getBounds(), juce::Rectangle<int> (10, 120, 30, 40));

    // A refresh lists the outline itself as the editor's last child.
    inspector.rebuildTree();
    EXPECT_EQ (root().getNumSubItems(), 7);

    // The focus outline follows the keyboard focus, which only a shown component takes.
    LIRAVA_SKIP_WITHOUT_SCREEN();
    // JUCE gives the keyboard focus only to a component showing in a window. The checks above need
    // none, so they also run where there is no screen.
    LiravaTest::ScopedOnScreen screen (editor, { 0, 0 });
    inspector.getShowFocusButton().triggerClick();
    LiravaTest::runPostedTasks();
    EXPECT_EQ (inspector.getFocusHighlighter(), nullptr) << "nothing has the focus yet";
    editor.control.grabKeyboardFocus();
    // The window system may deliver the focus late, so the test waits for the outline, with a
    // limit, instead of running the posted tasks once.
    LiravaTest::runPostedTasksUntil ([this] { return inspector.getFocusHighlighter() != nullptr; }, 2000);
    ASSERT_NE (inspector.getFocusHighlighter(), nullptr);
    EXPECT_EQ (inspector.getFocusHighlighter()->colour, juce::Colours::yellow);
    // control is both selected and focused, so the two outlines share one rectangle and differ by
    // colour.
    EXPECT_EQ (inspector.getFocusHighlighter()->getBounds(), juce::Rectangle<int> (10, 120, 30, 40));

    inspector.getShowHighlightButton().triggerClick();
    LiravaTest::runPostedTasks();
    EXPECT_EQ (inspector.getSelectionHighlighter(), nullptr);
}

// Covers both orders of destruction: first the inspector goes while the editor lives on, then the
// editor goes while the inspector still points to it.
TEST (ComponentInspector, ClosingForGoodLeavesNoOutlineBehindAndSurvivesTheEditor)
{
    FakeEditor editor;
    const int children = editor.getNumChildComponents();
    {
        ComponentInspector inspector (&editor);
        inspector.getRootItem()->setOpen (true);
        inspector.getRootItem()->getSubItem (0)->setSelected (true, true);
        inspector.getShowHighlightButton().setToggleState (true, juce::dontSendNotification);
        // The toggle was set without a notification, so no click handler runs and the outline has
        // to be updated by hand.
        inspector.updateSelectionHighlighter();
        EXPECT_EQ (editor.getNumChildComponents(), children + 1);
    }
    // The editor outlives the inspector, so an outline left behind would show up as one child too
    // many.
    EXPECT_EQ (editor.getNumChildComponents(), children);

    auto doomed = std::make_unique<FakeEditor>();
    ComponentInspector inspector (doomed.get());
    inspector.getRootItem()->setOpen (true);
    inspector.getRootItem()->getSubItem (0)->setSelected (true, true);
    inspector.getShowHighlightButton().setToggleState (true, juce::dontSendNotification);
    inspector.updateSelectionHighlighter();
    // The editor dies with the outline still among its children and its header still selected. The
    // calls that follow must cope with all of these being gone.
    doomed.reset();
    inspector.updateSelectionHighlighter();
    EXPECT_EQ (inspector.getSelectionHighlighter(), nullptr);
    inspector.rebuildTree();
    EXPECT_EQ (inspector.getRootItem(), nullptr);
    // Has no expectation: returning without touching the dead selection is the check.
    inspector.copyBounds();
}
