/*
 * Stacks fixed-height rows in a container that a viewport scrolls between two arrow strips.
 * Filling the list creates the rows and notes the ticked index; resized then places everything and
 * scrolls to that index. Arrow clicks move the view position, and the resulting scroll bar
 * notification brings control back to refresh the arrows' enabled state, so wheel, bar and arrow
 * scrolling share one path.
 */
#include "ui/kit/LiravaListBox.h"

namespace Zel::lrva
{

namespace
{
constexpr int rowHeight = 24;
constexpr int arrowStripHeight = 18;
constexpr int scrollBarThickness = 6;
} // namespace

LiravaListBox::LiravaListBox()
{
    rowContainer = std::make_unique<juce::Component>();
    viewport = std::make_unique<juce::Viewport> (juce::String());
    // The false leaves ownership with rowContainer; otherwise the viewport would delete it too.
    viewport->setViewedComponent (rowContainer.get(), false);

    viewport->setScrollOnDragMode (juce::Viewport::ScrollOnDragMode::never);
    // Only the vertical bar may appear; the third argument still allows vertical scrolling while
    // it is hidden.
    viewport->setScrollBarsShown (true, false, true, false);
    viewport->setScrollBarThickness (scrollBarThickness);
    viewport->getVerticalScrollBar().addListener (this);
    addAndMakeVisible (*viewport);

    upArrow = std::make_unique<LiravaArrowButton> (LiravaArrowButton::Direction::up, LiravaArrowButton::Usage::listBox);
    upArrow->onClick = [safe = juce::Component::SafePointer<LiravaListBox> (this)]
    {
        if (safe != nullptr)
            safe->scrollUpOneRow();
    };
    addAndMakeVisible (*upArrow);

    downArrow = std::make_unique<LiravaArrowButton> (LiravaArrowButton::Direction::down, LiravaArrowButton::Usage::listBox);
    downArrow->onClick = [safe = juce::Component::SafePointer<LiravaListBox> (this)]
    {
        if (safe != nullptr)
            safe->scrollDownOneRow();
    };
    addAndMakeVisible (*downArrow);
}

LiravaListBox::~LiravaListBox()
{
    viewport->getVerticalScrollBar().removeListener (this);
}

void LiravaListBox::setActionItemList (const juce::Array<juce::PopupMenu::Item>& items)
{
    // Deleting a row also detaches it from the container, so no separate removal is needed.
    rows.clear (true);

    for (int i = 0; i < items.size(); ++i)
    {
        const auto& item = items.getReference (i);
        auto* row = rows.add (std::make_unique<LiravaMenuButton> (item));

        // The item is captured by value, so its action outlives the caller's array.
        row->onClick = [safe = juce::Component::SafePointer<LiravaListBox> (this), item]
        {
            if (safe == nullptr || item.action == nullptr)
                return;

            // The action may replace the rows or close the menu, which destroys this callback.
            const auto action = item.action;
            action();
        };

        rowContainer->addAndMakeVisible (row);

        if (item.isTicked)
            tickedIndex = i;
    }
}

void LiravaListBox::paint (juce::Graphics&) {}

void LiravaListBox::layOutArrows()
{
    upArrow->setBounds (0, 0, getWidth(), arrowStripHeight);
    downArrow->setBounds (0, getHeight() - arrowStripHeight, getWidth(), arrowStripHeight);

    const auto y = viewport->getViewPositionY();
    // With 240 pixels of rows in a 120-pixel viewport, position 0 disables up and position 120
    // disables down.
    upArrow->setEnabled (y > 0);
    downArrow->setEnabled (y + viewport->getHeight() < rowContainer->getHeight());
}

void LiravaListBox::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto n = rows.size();

    layOutArrows();

    // An exact fit is no overflow: a 156-pixel list leaves 120 for rows, so five fit and a sixth
    // brings the bar.
    const auto overflow = h - 2 * arrowStripHeight < n * rowHeight;
    viewport->setBounds (0, arrowStripHeight, overflow ? w - scrollBarThickness : w, h - 2 * arrowStripHeight);

    // The rows leave room for the scroll bar and the strip beside it.
    const auto rowWidth = overflow ? w - (getLookAndFeel().getDefaultScrollbarWidth() + scrollBarThickness) : w;

    for (int i = 0; i < n; ++i)
        rows.getUnchecked (i)->setBounds (0, rowHeight * i, rowWidth, rowHeight);

    rowContainer->setBounds (0, 0, rowWidth, rowHeight * n);

    // Of ten rows in 120 pixels, ticked index 2 scrolls to 48, while index 8 would need 192 and
    // stops at 120.
    viewport->setViewPosition (0, juce::jmin (rowHeight * tickedIndex, rowContainer->getHeight() - viewport->getHeight()));
}

void LiravaListBox::scrollBarMoved (juce::ScrollBar* scrollBar, double)
{
    if (scrollBar == &viewport->getVerticalScrollBar())
        layOutArrows();
}

void LiravaListBox::scrollUpOneRow()
{
    const auto position = viewport->getViewPosition();
    const auto y = position.y;

    if (y == 0)
        return;

    // A row cut off at the top is first aligned: 30 goes to 24, and 48 also goes to 24.
    const auto newY = y % rowHeight != 0 ? y - y % rowHeight : y - rowHeight;
    viewport->setViewPosition (position.x, newY);
}

// Works from the bottom edge, since the viewport need not be a whole number of rows high. From
// position 0 with 100 visible pixels, the bottom moves from 100 to 120, so the position becomes
// 20; the next click moves a full 24.
void LiravaListBox::scrollDownOneRow()
{
    const auto position = viewport->getViewPosition();
    const auto bottom = position.y + viewport->getHeight();

    if (bottom == rowContainer->getHeight())
        return;

    // The bottom edge moves to the next row boundary strictly below it.
    viewport->setViewPosition (position.x, position.y + rowHeight - bottom % rowHeight);
}

} // namespace Zel::lrva
