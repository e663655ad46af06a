// The value-tree inspector: its rows and property panel, edits into the inspected tree, and how
// it follows changes, redirects and writers on other threads.
#include <gtest/gtest.h>

#include <thread>

#include "AppTestSupport.h"
#include "devtools/DebugTools.h"
#include "devtools/ValueTreeInspector.h"
#include "tests/app/DevToolsTestSupport.h"
#include "tests/app/ScreenTestSupport.h"

using Zel::DebugTool::ValueTreeInspector;
using Zel::DebugTool::ValueTreeInspectorWindow;

namespace
{
// Checks an inspector against the tree it shows, in both directions: tree changes must reach the
// rows and the property panel, and edits in the panel must reach the tree. Most of the tests share
// a fixture that holds this sample tree and an inspector built on it. Rows are checked straight
// after a change on the test's own thread, while panel edits, writes from other threads and a
// replaced tree are checked only after runPostedTasks(). The remaining tests cover the property
// text and the window around the inspector without the fixture.
juce::ValueTree makeTree()
{
    juce::ValueTree root ("lirava_editor");
    // One property for each kind of row: the number and the string give text rows, the bool a
    // check box and the object a read-only row. The panel lists them in this order, and the tests
    // index its rows by it.
    root.setProperty ("Scale", 1.25, nullptr);
    root.setProperty ("Lyric", "Ahh", nullptr);
    root.setProperty ("Shown", true, nullptr);
    root.setProperty ("Extra", juce::var (new juce::DynamicObject()), nullptr);

    // First has a child and Second has none, so the tests can tell a row that opens from a leaf.
    // Neither has properties.
    juce::ValueTree first ("First");
    first.appendChild (juce::ValueTree ("Leaf"), nullptr);
    root.appendChild (first, nullptr);
    root.appendChild (juce::ValueTree ("Second"), nullptr);
    return root;
}

struct ValueTreeInspectorTest : ::testing::Test
{
    ValueTreeInspectorTest() { inspector.setSize (600, 800); }

    // Looks the item up on each call, so a test gets the current one after a rebuild. The pointer
    // is not checked, so the inspected tree must be valid.
    ValueTreeInspector::ValueTreeItem& root() { return *inspector.getRootItem(); }
    std::vector<juce::PropertyComponent*> panelRows() { return LiravaTest::propertyRows (inspector.getPropertyEditor()); }

    // Must stay above the inspector, which is built from it and destroyed before it. The inspector
    // follows this very handle: assigning another tree to the member redirects it.
    juce::ValueTree tree { makeTree() };
    ValueTreeInspector inspector { tree };
};
} // namespace

TEST (ValueTreeInspectorRows, PropertiesFollowTheTypeNameAsNameEqualsValue)
{
    struct Case { juce::ValueTree node; const char* text; };
    juce::ValueTree several ("Node");
    several.setProperty ("a", 1, nullptr).setProperty ("b", "two words", nullptr).setProperty ("c", false, nullptr);
    juce::ValueTree array ("Node");
    array.setProperty ("list", juce::Array<juce::var> { 1, 2 }, nullptr);
    // The text brings its own leading space, so it can follow a type name directly, and a node
    // without properties adds nothing. A bool prints as 0 or 1, as juce::var converts it, and an
    // array only as a marker.
    const Case cases[] = {
        { juce::ValueTree ("Empty"), "" },
        { several, " a=1, b=two words, c=0" },
        { array, " list=[Array]" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ValueTreeInspector::describeProperties (c.node), juce::String (c.text));
}

TEST_F (ValueTreeInspectorTest, RowsNameNodesByIndexAndStartClosed)
{
    auto& view = inspector.getTreeView();
    EXPECT_EQ (view.getRootItem(), &root());
    EXPECT_TRUE (view.isRootItemVisible());
    EXPECT_FALSE (root().isOpen());
    EXPECT_EQ (LiravaTest::visibleRowNames (view), juce::StringArray ({ "root" }));
    EXPECT_TRUE (root().mightContainSubItems());

    root().setOpen (true);
    EXPECT_EQ (LiravaTest::visibleRowNames (view), juce::StringArray ({ "root", "0", "1" }));
    auto* second = dynamic_cast<ValueTreeInspector::ValueTreeItem*> (root().getSubItem (1));
    ASSERT_NE (second, nullptr);
    EXPECT_FALSE (second->mightContainSubItems());
    EXPECT_EQ (second->getTree().getType().toString(), "Second");

    // Tree view, a 4-pixel bar and the panel share the height.
    EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (0, 0, 600, 398));
    // 398 + 4 + 398 makes the 800 pixels set by the fixture, so the panel starts at 402.
    EXPECT_EQ (inspector.getPropertyEditor().getBounds(), juce::Rectangle<int> (0, 402, 600, 398));
}

TEST_F (ValueTreeInspectorTest, TheSelectedNodesPropertiesAreEditedInPlace)
{
    root().setSelected (true, true);
    const auto rows = panelRows();
    ASSERT_EQ (rows.size(), 4u);
    EXPECT_EQ (rows[0]->getName(), "Scale");
    EXPECT_EQ (rows[3]->getName(), "Extra");

    auto* scale = dynamic_cast<juce::TextPropertyComponent*> (rows[0]);
    auto* lyric = dynamic_cast<juce::TextPropertyComponent*> (rows[1]);
    auto* shown = dynamic_cast<juce::BooleanPropertyComponent*> (rows[2]);
    auto* extra = dynamic_cast<juce::TextPropertyComponent*> (rows[3]);
    ASSERT_TRUE (scale && lyric && shown && extra);

    EXPECT_EQ (scale->getText(), "1.25");
    // The row itself does not tell whether it can be edited, so its inner label is asked.
    const auto editable = [] (juce::TextPropertyComponent* row) { return LiravaTest::findAll<juce::Label> (*row).front()->isEditable(); };
    EXPECT_TRUE (editable (scale));
    EXPECT_EQ (extra->getText(), "not editable");
    EXPECT_FALSE (editable (extra));
    EXPECT_FALSE (extra->isEnabled());
    EXPECT_TRUE (shown->getState());

    // A typed number goes into the tree as the text typed.
    scale->setText ("2.5");
    LiravaTest::runPostedTasks();
    // The property began as a double. After an edit it is a string, so code reading the tree must
    // convert the value and not rely on its type.
    EXPECT_TRUE (tree["Scale"].isString());
    EXPECT_EQ (tree["Scale"].toString(), "2.5");

    // The check box flips the tree's boolean.
    auto* box = LiravaTest::findAll<juce::ToggleButton> (*shown).front();
    // triggerClick() posts the click instead of acting at once, so the tree changes only when the
    // posted tasks run.
    box->triggerClick();
    LiravaTest::runPostedTasks();
    EXPECT_EQ (tree["Shown"], juce::var (false));

    // A change made elsewhere reaches the panel.
    tree.setProperty ("Lyric", "La", nullptr);
    LiravaTest::runPostedTasks();
    EXPECT_EQ (lyric->getText(), "La");

    // Selecting a node without properties empties the panel.
    root().setOpen (true);
    // The second argument deselects the root first, so the panel has only this node to show.
    root().getSubItem (1)->setSelected (true, true);
    EXPECT_TRUE (panelRows().empty());
}

TEST_F (ValueTreeInspectorTest, ChildrenAddedAndRemovedShowAsRowsAndOpenRowsStayOpen)
{
    root().setOpen (true);
    root().getSubItem (0)->setOpen (true);
    auto& view = inspector.getTreeView();
    // Indices restart within each parent: the second "0" is Leaf, inside First.
    EXPECT_EQ (LiravaTest::visibleRowNames (view), juce::StringArray ({ "root", "0", "0", "1" }));

    tree.appendChild (juce::ValueTree ("New"), nullptr);
    EXPECT_EQ (root().getNumSubItems(), 3);
    EXPECT_TRUE (root().getSubItem (0)->isOpen()) << "rows are matched by index; the open one stays open";
    EXPECT_EQ (LiravaTest::visibleRowNames (view), juce::StringArray ({ "root", "0", "0", "1", "2" }));

    tree.getChild (0).appendChild (juce::ValueTree ("Grandchild"), nullptr);
    EXPECT_EQ (root().getSubItem (0)->getNumSubItems(), 2);
    // Root, First with its two children, Second and New make six rows.
    EXPECT_EQ (view.getNumRowsInTree(), 6);

    tree.removeChild (0, nullptr);
    EXPECT_EQ (root().getNumSubItems(), 2);
    EXPECT_EQ (dynamic_cast<ValueTreeInspector::ValueTreeItem*> (root().getSubItem (0))->getTree().getType().toString(), "Second");
    // Root, Second and New are left. Second moved up to index 0 but has no children, so it adds no
    // rows whether open or not.
    EXPECT_EQ (view.getNumRowsInTree(), 3);
}

TEST_F (ValueTreeInspectorTest, ChangesOnOtherThreadsReachTheViewThroughTheMessageThread)
{
    root().setOpen (true);
    std::thread writer ([this]
    {
        tree.appendChild (juce::ValueTree ("FromAnotherThread"), nullptr);
        tree.setProperty ("Lyric", "Do Re Mi", nullptr);
    });
    // Once joined, both writes are complete, and no posted task has run yet. The old count of two
    // below is therefore certain, not a matter of timing.
    writer.join();

    // Nothing of the view was touched there.
    EXPECT_EQ (root().getNumSubItems(), 2);
    LiravaTest::runPostedTasks();
    ASSERT_EQ (root().getNumSubItems(), 3);
    EXPECT_TRUE (root().isOpen()) << "open rows stay open";
    EXPECT_EQ (dynamic_cast<ValueTreeInspector::ValueTreeItem*> (root().getSubItem (2))->getTree().getType().toString(), "FromAnotherThread");
}

TEST_F (ValueTreeInspectorTest, AssigningANewTreeToTheMemberRebuildsLaterWithTheRootClosed)
{
    root().setOpen (true);
    auto* before = inspector.getRootItem();

    juce::ValueTree replacement ("lirava_editor");
    replacement.appendChild (juce::ValueTree ("Only"), nullptr);
    // The assignment notifies listeners of the redirect on the assigning thread, so the inspector
    // has to pass the rebuild on to the message thread.
    std::thread host ([&] { tree = replacement; });
    host.join();
    EXPECT_EQ (inspector.getRootItem(), before) << "rebuilt on the message thread, not the host's";

    LiravaTest::runPostedTasks();
    ASSERT_NE (inspector.getRootItem(), nullptr);
    // ValueTree equality means the same underlying node, not equal content, so the root item must
    // show the replacement itself and not a copy.
    EXPECT_EQ (inspector.getRootItem()->getTree(), replacement);
    EXPECT_FALSE (inspector.getRootItem()->isOpen());
    EXPECT_EQ (inspector.getRootItem()->getNumSubItems(), 1);
    // The view does not own its root item, so it must be pointed at the new one after a rebuild.
    EXPECT_EQ (inspector.getTreeView().getRootItem(), inspector.getRootItem());
}

TEST (ValueTreeInspectorWindows, TitledWithTheTreeTypeAndHiddenByTheirCloseButton)
{
    // Declared before the windows, so it is released only after they are destroyed.
    LiravaTest::ScopedScreenLock screen;
    juce::ValueTree editor ("lirava_editor"), invalid;
    ValueTreeInspectorWindow window (editor);
    EXPECT_EQ (window.getName(), "ValueTree Inspector - lirava_editor");
    EXPECT_EQ (window.getContentComponent(), &window.getInspector());
    EXPECT_EQ (window.getInspector().getBounds().getWidth(), 600);
    EXPECT_EQ (window.getInspector().getHeight(), 800);
    EXPECT_TRUE (window.isResizable());
    EXPECT_TRUE (window.isOnDesktop());

    window.setVisible (true);
    // Closing must only hide the window. It is a local object here, so a close that deleted it
    // would destroy it twice.
    window.closeButtonPressed();
    EXPECT_FALSE (window.isVisible());

    // A default-constructed ValueTree is invalid and has an empty type name, so the title stops
    // after the dash and the view gets no root item.
    ValueTreeInspectorWindow empty (invalid);
    EXPECT_EQ (empty.getName(), "ValueTree Inspector - ");
    EXPECT_EQ (empty.getInspector().getTreeView().getRootItem(), nullptr);
}
