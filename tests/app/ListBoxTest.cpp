// The list box and its menu rows: layout and scrolling arithmetic as tables, the ticked row,
// item actions, the rows' text boxes and colours, hover, real clicks and the wheel on screen,
// and goldens.
#include "KitWidgetTestSupport.h"

#include "ui/kit/LiravaListBox.h"
#include "ui/kit/LiravaLook.h"
#include "ui/kit/LiravaMenuButton.h"
#include "ui/kit/LiravaTinyMenuButton.h"
#include "ui/kit/Palette.h"

#include <set>

namespace
{
using namespace Zel::lrva;
using LiravaTest::clockStart;

/** The list box's parts, found in its component tree. */
struct Parts
{
    // Sorts the arrows by the direction they report, so the order of the children doesn't matter.
    // Unless exactly one viewport is found, viewport and container stay null.
    explicit Parts (LiravaListBox& box)
    {
        for (auto* arrow : LiravaTest::childrenOfType<LiravaArrowButton> (box))
            (arrow->getDirection() == LiravaArrowButton::Direction::up ? up : down) = arrow;

        const auto viewports = LiravaTest::childrenOfType<juce::Viewport> (box);
        viewport = viewports.size() == 1 ? viewports.front() : nullptr;
        container = viewport != nullptr ? viewport->getViewedComponent() : nullptr;
    }

    // Looks the rows up afresh on each call, because a new item list brings new rows and pointers
    // taken earlier go stale. It needs a non-null container, just as y() needs a viewport.
    std::vector<LiravaMenuButton*> rows() const { return LiravaTest::childrenOfType<LiravaMenuButton> (*container); }
    int y() const { return viewport->getViewPositionY(); }

    // Borrowed pointers into the box's own children: they are valid only while that box lives, so
    // nothing may be read through them after it is destroyed.
    LiravaArrowButton* up = nullptr;
    LiravaArrowButton* down = nullptr;
    juce::Viewport* viewport = nullptr;
    juce::Component* container = nullptr;
};

/** Items "Item 0" .. "Item n-1"; each action counts its clicks in clicks[i]. */
struct Items
{
    // The two sets hold zero-based indices, while itemID starts at 1. For example, Items (4, {}, {
    // 2 }) makes four items with "Item 2", whose itemID is 3, disabled.
    explicit Items (int n, std::set<int> ticked = {}, std::set<int> disabled = {})
        : clicks ((size_t) n, 0)
    {
        for (int i = 0; i < n; ++i)
        {
            juce::PopupMenu::Item item ("Item " + juce::String (i));
            item.itemID = i + 1;
            item.isTicked = ticked.count (i) > 0;
            item.isEnabled = disabled.count (i) == 0;
            // The action captures this, so the Items object must stay where it is and outlive
            // every click that can still be delivered. A copy's actions would go on counting in
            // the original's vector.
            item.action = [this, i] { ++clicks[(size_t) i]; };
            items.add (item);
        }
    }

    juce::Array<juce::PopupMenu::Item> items;
    std::vector<int> clicks;
};

/** Lets the viewport's scroll bar report its moves (it does so asynchronously). */
void settle()
{
    // Also delivers the clicks queued by triggerClick(), which posts a message instead of calling
    // onClick directly.
    LiravaTest::runPostedTasks();
}

// Before any items or layout both arrows are on. The "empty" case of the next table shows that a
// layout turns both off, so these values hold only for a freshly built box.
TEST (ListBox, BuildsItsPartsAndStartsWithBothArrowsOn)
{
    LiravaTest::ScopedSnapshotLook look;
    LiravaListBox box;
    Parts parts (box);
    ASSERT_NE (parts.up, nullptr);
    ASSERT_NE (parts.down, nullptr);
    ASSERT_NE (parts.viewport, nullptr);
    ASSERT_NE (parts.container, nullptr);

    EXPECT_EQ (parts.up->getUsage(), LiravaArrowButton::Usage::listBox);
    EXPECT_EQ (parts.down->getUsage(), LiravaArrowButton::Usage::listBox);
    EXPECT_TRUE (parts.up->isEnabled());
    EXPECT_TRUE (parts.down->isEnabled());
    EXPECT_TRUE (parts.rows().empty());

    // The viewport scrolls by wheel and arrows only, vertically.
    EXPECT_EQ (parts.viewport->getScrollOnDragMode(), juce::Viewport::ScrollOnDragMode::never);
    EXPECT_EQ (parts.viewport->getScrollBarThickness(), 6);
    EXPECT_FALSE (parts.viewport->isHorizontalScrollBarShown());
    EXPECT_TRUE (parts.viewport->canScrollVertically() || parts.container->getHeight() == 0);
}

TEST (ListBox, LayoutAndTheTickedRowAsATable)
{
    LiravaTest::ScopedSnapshotLook look;

    struct Case
    {
        const char* what;
        // A ticked value of -1 means that no item is ticked. From y on, the fields are expected
        // results: the scroll position, whether each arrow is enabled and whether the bar shows.
        int rows, width, height, ticked;
        juce::Rectangle<int> viewport;
        int rowWidth, y;
        bool up, down, scrollBar;
    };
    // The arrows take 18 pixels each, so a height of 136 leaves a viewport of 100, and rows are 24
    // high. Four rows need 96 and fit; ten need 240, so the furthest position is 240 - 100 = 140.
    // Row 3 starts at 72 and can reach the top, but row 7 starts at 168 and stops at 140. On
    // overflow the viewport gives up 6 pixels of width and the bar 6 more, which makes rows of
    // 148.
    const Case cases[] = {
        { "empty",                    0, 160, 136, -1, { 0, 18, 160, 100 }, 160, 0,   false, false, false },
        { "rows that fit",            4, 160, 136, -1, { 0, 18, 160, 100 }, 160, 0,   false, false, false },
        { "rows that fit exactly",    4, 160, 132, -1, { 0, 18, 160, 96 },  160, 0,   false, false, false },
        { "one row too many",         5, 160, 132, -1, { 0, 18, 154, 96 },  148, 0,   false, true,  true },
        { "overflow, nothing ticked", 10, 160, 136, -1, { 0, 18, 154, 100 }, 148, 0,   false, true,  true },
        { "ticked row 3 at the top",  10, 160, 136, 3, { 0, 18, 154, 100 }, 148, 72,  true,  true,  true },
        { "ticked row 7 past the end", 10, 160, 136, 7, { 0, 18, 154, 100 }, 148, 140, true,  false, true },
        { "ticked last row",          10, 160, 136, 9, { 0, 18, 154, 100 }, 148, 140, true,  false, true },
        { "ticked row in a short list", 3, 160, 136, 2, { 0, 18, 160, 100 }, 160, 0,  false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LiravaListBox box;
        Parts parts (box);
        Items items (c.rows, c.ticked >= 0 ? std::set<int> { c.ticked } : std::set<int> {});
        box.setActionItemList (items.items);
        // The bounds come after the items: this size change triggers the layout that places the
        // rows and scrolls to the ticked one.
        box.setBounds (0, 0, c.width, c.height);
        settle();

        EXPECT_EQ (parts.up->getBounds(), juce::Rectangle<int> (0, 0, c.width, 18));
        EXPECT_EQ (parts.down->getBounds(), juce::Rectangle<int> (0, c.height - 18, c.width, 18));
        EXPECT_EQ (parts.viewport->getBounds(), c.viewport);
        // The viewport scrolls by moving its content up, so the container's own y is the negative
        // of the scroll position: with row 3 ticked it lies at -72 and is 240 high.
        EXPECT_EQ (parts.container->getBounds(), juce::Rectangle<int> (0, -c.y, c.rowWidth, 24 * c.rows));

        const auto rows = parts.rows();
        ASSERT_EQ ((int) rows.size(), c.rows);
        for (int i = 0; i < c.rows; ++i)
            EXPECT_EQ (rows[(size_t) i]->getBounds(), juce::Rectangle<int> (0, 24 * i, c.rowWidth, 24)) << i;

        EXPECT_EQ (parts.y(), c.y);
        EXPECT_EQ (parts.up->isEnabled(), c.up);
        EXPECT_EQ (parts.down->isEnabled(), c.down);

        // The scroll bar sits in the 6 pixels left of the empty right-hand strip.
        auto& bar = parts.viewport->getVerticalScrollBar();
        // The bar's bounds are relative to the viewport, which starts 18 pixels down, so they are
        // shifted by 18 before being compared in the box's coordinates.
        EXPECT_EQ (bar.isVisible(), c.scrollBar);
        if (c.scrollBar)
        {
            EXPECT_EQ (bar.getBounds().translated (0, 18), juce::Rectangle<int> (c.width - 12, 18, 6, c.height - 36));
        }
    }
}

TEST (ListBox, ArrowStepsAsATable)
{
    LiravaTest::ScopedSnapshotLook look;

    struct Case
    {
        const char* what;
        int height, startTicked;
        const char* clicks;          // u = up arrow, d = down arrow
        // Its length sets how many clicks are made, so it must match the number of letters in
        // clicks.
        std::vector<int> positions;  // after each click
    };
    // Down brings the next row boundary to the bottom edge, up brings the previous one to the top
    // edge. With a viewport of 100, the first step down from 0 moves the bottom from 100 to 120,
    // giving 20, and the next gives 44. Up from 44 goes to the boundary at 24, then to 0. A
    // viewport of 96 holds whole rows, so there each step is a full 24.
    const Case cases[] = {
        { "down to row boundaries, then up", 136, -1, "dduu",    { 20, 44, 24, 0 } },
        { "down to the end and no further",  136, -1, "dddddd",  { 20, 44, 68, 92, 116, 140 } },
        { "up from the end",                 136, 9,  "uuu",     { 120, 96, 72 } },
        { "a whole-row viewport",            132, -1, "ddu",     { 24, 48, 24 } },
        { "from a ticked row",               136, 2,  "du",      { 68, 48 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LiravaListBox box;
        Parts parts (box);
        Items items (10, c.startTicked >= 0 ? std::set<int> { c.startTicked } : std::set<int> {});
        box.setActionItemList (items.items);
        box.setBounds (0, 0, 160, c.height);
        settle();

        for (size_t i = 0; i < c.positions.size(); ++i)
        {
            auto* arrow = c.clicks[i] == 'u' ? parts.up : parts.down;
            // A disabled button ignores triggerClick(), so without this check a wrongly disabled
            // arrow would show up merely as a wrong position.
            ASSERT_TRUE (arrow->isEnabled()) << "click " << i;
            arrow->triggerClick();
            // Needed twice over: it delivers the click, and then the scroll report that updates
            // the arrows before the next pass checks them.
            settle();
            EXPECT_EQ (parts.y(), c.positions[i]) << "click " << i;
        }
    }

    // At the ends the steps do nothing, even when called while the arrow is on.
    LiravaListBox box;
    Parts parts (box);
    Items items (10);
    box.setActionItemList (items.items);
    box.setBounds (0, 0, 160, 136);
    // Calling onClick directly runs the step at once and bypasses the enabled check, so the step's
    // own limit at the top is what gets tested.
    parts.up->onClick();
    EXPECT_EQ (parts.y(), 0);
    // The position changes at once, but the arrows wait for the posted scroll report. The down
    // arrow is therefore still on when its step runs at the end.
    parts.viewport->setViewPosition (0, 140);
    parts.down->onClick();
    EXPECT_EQ (parts.y(), 140);
    settle();
    EXPECT_TRUE (parts.up->isEnabled()) << "the arrows follow any scrolling";
    EXPECT_FALSE (parts.down->isEnabled());
}

TEST (ListBox, TheLastTickedItemWinsAndANewListWithoutOneKeepsIt)
{
    LiravaTest::ScopedSnapshotLook look;
    LiravaListBox box;
    Parts parts (box);
    Items first (10, { 1, 4 });
    box.setActionItemList (first.items);
    box.setBounds (0, 0, 160, 136);
    EXPECT_EQ (parts.y(), 96) << "row 4, the last ticked";

    // New rows come without bounds until the next layout.
    Items second (12);
    box.setActionItemList (second.items);
    const auto rows = parts.rows();
    ASSERT_EQ (rows.size(), 12u);
    for (auto* row : rows)
        EXPECT_TRUE (row->getBounds().isEmpty());

    // The height grows by one pixel because setting equal bounds would not trigger a layout.
    // Twelve rows make 288 pixels in a viewport of 101, so position 96 is well short of the
    // furthest one, 187, and is not cut back.
    box.setBounds (0, 0, 160, 137);
    EXPECT_EQ (parts.y(), 96) << "no tick in the new list: the earlier one still counts";
    EXPECT_EQ (parts.rows()[11]->getBounds(), juce::Rectangle<int> (0, 264, 148, 24));
}

TEST (ListBox, AClickRunsTheItemsActionOnce)
{
    LiravaTest::ScopedSnapshotLook look;
    auto box = std::make_unique<LiravaListBox>();
    Parts parts (*box);
    Items items (4, {}, { 2 });
    // Row 3 keeps its enabled state but loses its action, so a click gets through to a row with
    // nothing to run. Row 2 is the opposite: it has an action but is disabled.
    items.items.getReference (3).action = nullptr;
    box->setActionItemList (items.items);
    box->setBounds (0, 0, 160, 136);
    auto rows = parts.rows();

    rows[1]->triggerClick();
    settle();
    EXPECT_EQ (items.clicks, (std::vector<int> { 0, 1, 0, 0 }));

    rows[2]->triggerClick();
    rows[3]->triggerClick(); // no action: nothing happens
    settle();
    EXPECT_EQ (items.clicks, (std::vector<int> { 0, 1, 0, 0 })) << "a disabled item's row runs nothing";
    EXPECT_FALSE (rows[2]->isEnabled());

    // The callback a row holds does nothing once the list box has gone.
    const auto callback = rows[0]->onClick;
    callback();
    EXPECT_EQ (items.clicks[0], 1);
    box.reset();
    callback();
    EXPECT_EQ (items.clicks[0], 1);
}

TEST (ListBox, AnActionMayReplaceTheRowsThatRanIt)
{
    // A menu refills or closes itself from an item's action; the row and its callback go with it.
    LiravaTest::ScopedSnapshotLook look;
    auto box = std::make_unique<LiravaListBox>();
    Parts parts (*box);
    Items next (3);
    int ran = 0;
    juce::Array<juce::PopupMenu::Item> items;
    juce::PopupMenu::Item refill ("Refill");
    refill.action = [&] { box->setActionItemList (next.items); ++ran; }; // touches its captures after the refill
    juce::PopupMenu::Item close ("Close");
    // Destroys the box, and with it the clicked row, while that row's click is still being
    // handled. The count goes up afterwards, so the action's captures have to survive its row.
    close.action = [&] { box.reset(); ++ran; };
    items.add (refill, close);
    box->setActionItemList (items);
    box->setBounds (0, 0, 160, 136);

    parts.rows()[0]->triggerClick();
    settle();
    EXPECT_EQ (ran, 1);
    // The rows are fetched again because the refill replaced them. Three rows instead of two, the
    // first reading "Item 0", show that the new list is in place.
    ASSERT_EQ (parts.rows().size(), 3u);
    EXPECT_EQ (parts.rows()[0]->getButtonText(), "Item 0");

    box->setActionItemList (items);
    // The new rows have no bounds yet and the box's size is unchanged, so the layout is called
    // directly.
    box->resized();
    parts.rows()[1]->triggerClick();
    settle();
    EXPECT_EQ (ran, 2);
    // From here on parts points into a destroyed box and must not be used.
    EXPECT_EQ (box, nullptr);
}

//==============================================================================
TEST (MenuRows, NamesTextsAndTextBoxes)
{
    juce::PopupMenu::Item item ("Soprano");
    item.isTicked = true;
    const LiravaMenuButton row (item);
    const LiravaTinyMenuButton tiny (item);
    EXPECT_EQ (row.getName(), "LiravaMenuButton");
    EXPECT_EQ (tiny.getName(), "LiravaTinyMenuButton");
    EXPECT_EQ (row.getButtonText(), "Soprano");
    EXPECT_TRUE (row.getItem().isTicked);
    EXPECT_EQ (row.getHoverFactor(), 0.0f);
    EXPECT_EQ (row.onClick, nullptr) << "the owner decides what a click does";

    // The text box starts at x 8 in a normal row and 10 in a tiny one, and takes the remaining
    // width: 200 - 8 = 192 and 100 - 10 = 90. When the row is narrower than that inset, x is held
    // to the width, so a width of 5 gives x 5 and width 0, not a negative width.
    struct Case { const MenuRowButton& button; int width; juce::Rectangle<int> area; };
    const Case cases[] = {
        { row,  200, { 8, 4, 192, 16 } },  // from x to the right edge, whatever the box's width
        { row,  60,  { 8, 4, 52, 16 } },
        { row,  5,   { 5, 4, 0, 16 } },    // narrower than x: an empty rectangle
        { tiny, 100, { 10, 4, 90, 14 } },
        { tiny, 0,   { 0, 4, 0, 14 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.button.getTextArea (c.width), c.area) << c.button.getName() << " " << c.width;
}

TEST (MenuRows, TextColourFollowsTheTickAndFadesWhenDisabled)
{
    LiravaTest::ScopedSnapshotLook look;

    struct Case { bool ticked, enabled; juce::uint32 colour; int alpha; };
    // The tick picks the colour and being disabled halves its alpha: 0x99 (153) becomes 0x4C (76),
    // and 0xFF becomes 0x80.
    const Case cases[] = {
        { false, true,  Palette::white60, 0x99 },
        { true,  true,  Palette::accent,  0xFF },
        { false, false, Palette::white60, 0x4C },
        { true,  false, Palette::accent,  0x80 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.ticked ? "ticked" : "plain") + (c.enabled ? "" : ", disabled"));
        // Wide letters with heavy stems give at least one fully covered pixel. The most opaque
        // pixel then shows the text's real alpha, not that of a smoothed edge.
        juce::PopupMenu::Item item ("MMMMM");
        item.isTicked = c.ticked;
        item.isEnabled = c.enabled;
        LiravaMenuButton row (item);
        row.setSize (148, 24);
        const auto pixel = LiravaTest::mostOpaquePixel (LiravaTest::renderComponent (row), { 0, 0, 148, 24 });
        EXPECT_NEAR (pixel.getAlpha(), c.alpha, 2);
        EXPECT_NEAR (pixel.getRed(), juce::Colour (c.colour).getRed(), 3);
        EXPECT_NEAR (pixel.getGreen(), juce::Colour (c.colour).getGreen(), 3);
        EXPECT_NEAR (pixel.getBlue(), juce::Colour (c.colour).getBlue(), 3);
    }
}

TEST (MenuRows, ALongTextEndsInAnEllipsisInsideItsBox)
{
    LiravaTest::ScopedSnapshotLook look;
    juce::PopupMenu::Item item ("A singer style with a name far too long for its row");
    LiravaTinyMenuButton row (item);
    row.setSize (80, 22);
    const auto drawn = LiravaTest::opaqueBounds (LiravaTest::renderComponent (row));
    // The left limit is the tiny row's text inset of 10. The lower limit on the right edge keeps a
    // text that was cut far too early from passing.
    EXPECT_GE (drawn.getX(), 10);
    EXPECT_LE (drawn.getRight(), 80);
    EXPECT_GT (drawn.getRight(), 60) << "the text runs to the end of the row";
}

TEST (MenuRows, Golden)
{
    // Both row classes, plain, ticked and with a text too long for the row.
    LiravaTest::ScopedSnapshotLook look;
    juce::Component sheet;
    sheet.setSize (240, 3 * 24);
    // Declared after the sheet, so the rows are destroyed first and take themselves out of a
    // parent that still exists. Adding them to the sheet passes no ownership.
    juce::OwnedArray<MenuRowButton> rows;
    const char* texts[] = { "Alto", "Soprano", "A singer style with a long name" };
    for (int i = 0; i < 3; ++i)
    {
        juce::PopupMenu::Item item (texts[i]);
        item.isTicked = i == 1;
        auto* row = rows.add (std::make_unique<LiravaMenuButton> (item));
        row->setBounds (0, 24 * i, 148, 24);
        sheet.addAndMakeVisible (row);
        auto* tiny = rows.add (std::make_unique<LiravaTinyMenuButton> (item));
        tiny->setBounds (156, 24 * i, 84, 22);
        sheet.addAndMakeVisible (tiny);
    }
    EXPECT_TRUE (LiravaTest::matchesGolden (sheet, "menu_rows", 2.0f, {}, juce::Colour (Palette::black)));
}

TEST (ListBox, Goldens)
{
    struct Case { const char* golden; int rows, ticked; std::set<int> disabled; int height; };
    // With ten rows, ticking row 0, 3 or 9 gives scroll position 0, 72 or 140. At 72 the viewport
    // shows 72 to 172, so disabled row 5, at 120 to 144, is in full view.
    const Case cases[] = {
        { "listbox_top",      10, 0, {},     136 },  // the up strip blank at the top
        { "listbox_scrolled", 10, 3, { 5 },  136 },  // ticked row at the top, a disabled row below
        { "listbox_end",      10, 9, {},     136 },  // the down strip blank at the end
        { "listbox_fitting",  3,  1, { 2 },  136 },  // no scroll bar, rows the full width
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.golden);
        LiravaListBox box;
        LiravaTest::ScopedSnapshotLook look (box);
        Items items (c.rows, { c.ticked }, c.disabled);
        box.setActionItemList (items.items);
        box.setBounds (0, 0, 160, c.height);
        settle();
        EXPECT_TRUE (LiravaTest::matchesGolden (box, c.golden, 2.0f, {}, juce::Colour (Palette::black)));
    }
}

//==============================================================================
/** A list box of ten rows, 160 x 136, on screen. */
struct OnScreenListBox : ::testing::Test
{
    void SetUp() override
    {
        // Skipping here keeps the test body from running, so the tests can rely on the box being
        // on screen.
        LIRAVA_SKIP_WITHOUT_SCREEN();
        box.setActionItemList (items.items);
        box.setBounds (20, 20, 160, 136);
        window.show (box);
        settle();
    }

    // The order of the members matters, as they are destroyed in reverse: the window goes before
    // the box it shows, the box before the items its actions count in, and the look last.
    LiravaTest::ScopedSnapshotLook look;
    Items items { 10, { 0 } };
    LiravaListBox box;
    Parts parts { box };
    LiravaTest::WidgetWindow window;
};

TEST_F (OnScreenListBox, ARowsHighlightFadesInAndGoesWhenThePointerLeaves)
{
    auto* row = parts.rows()[1];
    EXPECT_TRUE (row->getUpdater().isRegistered (row->getAnimator()));
    // Samples a fresh rendering at x 138, inside the highlight, which ends at 144, and well to the
    // right of the short text, so only the highlight contributes alpha.
    const auto highlight = [&] { return LiravaTest::alphaAt (LiravaTest::renderComponent (*row), 138, 12); };

    ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (*row, { 40, 12 }));
    // The fade is stepped by hand with chosen times, so it doesn't depend on the machine's speed.
    // The first update only starts the run; 50 later it is halfway and at 100 complete, with the
    // easing applied to the 26 (0x1A) of full alpha.
    row->getUpdater().update (clockStart);
    EXPECT_EQ (highlight(), 0);
    row->getUpdater().update (clockStart + 50.0);
    EXPECT_NEAR (highlight(), juce::roundToInt (26.0f * getStandardEasing() (0.5f)), 1);
    row->getUpdater().update (clockStart + 100.0);
    EXPECT_EQ (highlight(), 0x1A) << "white10 at full hover";
    EXPECT_EQ (LiravaTest::alphaAt (LiravaTest::renderComponent (*row), 2, 12), 0) << "inset 4 from the sides";

    EXPECT_TRUE (LiravaTest::matchesGolden (box, "listbox_row_hovered", 2.0f, {}, juce::Colour (Palette::black)));

    // Where the button can't be driven, the pressing part is left out and the rest of the test
    // still runs.
    if (LiravaTest::pressPointerButton (true))
    {
        ASSERT_TRUE (LiravaTest::waitForPointerButton (true));
        LiravaTest::ScopedOnScreen::settle (30);
        row->getUpdater().update (clockStart + 150.0);
        EXPECT_EQ (row->getHoverFactor(), 1.0f) << "pressing inside starts no new run";
        EXPECT_EQ (highlight(), 0x1A) << "and draws no pressed look";
        LiravaTest::pressPointerButton (false);
        ASSERT_TRUE (LiravaTest::waitForPointerButton (false));
        LiravaTest::ScopedOnScreen::settle (30);
        EXPECT_EQ (items.clicks[1], 1) << "a real click runs the action once";
    }

    ASSERT_TRUE (window.getScreen().moveAway());
    // This update starts the run down, so the factor still reads 1. The highlight is gone all the
    // same, which shows that drawing depends on the pointer being over the row and not on the
    // factor alone.
    row->getUpdater().update (clockStart + 200.0);
    EXPECT_EQ (row->getHoverFactor(), 1.0f);
    EXPECT_EQ (highlight(), 0) << "gone at once, while the factor runs down";
}

TEST_F (OnScreenListBox, RealClicksOnTheArrowsScrollByRows)
{
    // Releasing a button that isn't held changes nothing, so this call serves as a probe for
    // whether clicks can be sent at all.
    if (! LiravaTest::pressPointerButton (false))
        GTEST_SKIP() << "no libXtst";

    // The ASSERT macros need a function that returns nothing, and a failure leaves only this
    // lambda, not the test.
    const auto click = [&] (juce::Component& target)
    {
        // Each half waited for until JUCE has seen it: on a loaded machine a fixed pause can end
        // before the release arrives, and the arrow only scrolls on the release.
        auto mouse = juce::Desktop::getInstance().getMainMouseSource();
        ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (target, target.getLocalBounds().getCentre()));
        ASSERT_TRUE (LiravaTest::pressPointerButton (true));
        ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return mouse.isDragging(); }, 3000)) << "the press did not arrive";
        ASSERT_TRUE (LiravaTest::pressPointerButton (false));
        ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return ! mouse.isDragging(); }, 3000)) << "the release did not arrive";
        settle();
    };

    // Row 0 is ticked, so the box starts at the top with the up arrow off. The positions that
    // follow, 20, 44 and 24, match those of the table for triggered clicks.
    EXPECT_FALSE (parts.up->isEnabled());
    click (*parts.down);
    EXPECT_EQ (parts.y(), 20);
    EXPECT_TRUE (parts.up->isEnabled());
    click (*parts.down);
    EXPECT_EQ (parts.y(), 44);
    click (*parts.up);
    EXPECT_EQ (parts.y(), 24);
    EXPECT_EQ (items.clicks, std::vector<int> (10, 0)) << "no row was clicked through the strips";
}

TEST_F (OnScreenListBox, TheWheelScrollsAndTheArrowsFollow)
{
    ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (*parts.rows()[2], { 40, 12 }));
    if (! LiravaTest::turnPointerWheel (1))
        GTEST_SKIP() << "no libXtst";

    // Only some movement is required, as the distance of one notch isn't fixed here. The arrow
    // gets a wait of its own because its state follows the position later.
    ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return parts.y() > 0; }, 3000)) << "one notch down";
    ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return parts.up->isEnabled(); }, 3000));
    EXPECT_TRUE (parts.down->isEnabled());

    // Far more notches than needed, so the position has to stop at the limit: 140 going down, 0
    // coming back.
    LiravaTest::turnPointerWheel (20);
    ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return parts.y() == 140; }, 3000)) << "to the end";
    EXPECT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return ! parts.down->isEnabled(); }, 3000));

    LiravaTest::turnPointerWheel (-20);
    ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return parts.y() == 0; }, 3000)) << "back to the top";
    EXPECT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return ! parts.up->isEnabled(); }, 3000));
    EXPECT_EQ (items.clicks, std::vector<int> (10, 0));
}

} // namespace
