#pragma once
// The scrolling list of the singer and singing-style menus: one 24-pixel row per menu item in a
// viewport with a thin vertical scroll bar, and an arrow strip above and below the rows that
// scrolls by whole rows. A click on a row runs its item's action. Layout scrolls the ticked item
// to the top, as far as the content allows.
#include "ui/kit/LiravaArrowButton.h"
#include "ui/kit/LiravaMenuButton.h"

#include <memory>

namespace Zel::lrva
{

class LiravaListBox : public juce::Component,
                      public juce::ScrollBar::Listener
{
public:
    /** Builds the arrows and the viewport; there are no rows until setActionItemList. The owner
        gives the list box its bounds. */
    LiravaListBox();
    ~LiravaListBox() override;

    /** Replaces every row with a new row per item, in order, each running its item's action when
        clicked (a disabled item's row answers no click). The ticked item (the last one, when
        several are) is remembered for the next layout; without one the earlier choice stays.
        The rows get their bounds at the next resized, so set the bounds after filling. */
    void setActionItemList (const juce::Array<juce::PopupMenu::Item>& items);

    /** How many rows the list holds (its owner sizes itself by it). */
    int getNumRows() const noexcept { return rows.size(); }

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Follows the viewport's vertical scroll bar (which reports moves asynchronously): the arrows
        are enabled only where there is more to scroll to. Other scroll bars are ignored. */
    void scrollBarMoved (juce::ScrollBar* scrollBarThatHasMoved, double newRangeStart) override;

private:

    void layOutArrows();
    void scrollUpOneRow();
    void scrollDownOneRow();

    std::unique_ptr<LiravaArrowButton> upArrow;
    std::unique_ptr<LiravaArrowButton> downArrow;
    std::unique_ptr<juce::Viewport> viewport;
    std::unique_ptr<juce::Component> rowContainer;
    juce::OwnedArray<LiravaMenuButton> rows;
    int tickedIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiravaListBox)
};

} // namespace Zel::lrva
