// The visibility test that ticks ask on every frame: the flags up to a window on the desktop.
#include "ScreenTestSupport.h"

#include "ui/kit/ComponentVisibility.h"

namespace
{
TEST (ComponentVisibility, VisibleUpToAWindowOnTheDesktop)
{
    juce::Component window, pane, widget;
    window.setSize (100, 100);
    window.addAndMakeVisible (pane);
    pane.addAndMakeVisible (widget);
    // Both children have their visible flag set, but the window has no place on the desktop yet,
    // so the flags alone must not be enough.
    EXPECT_FALSE (Zel::lrva::isVisibleInWindow (widget)) << "in no window";

    LIRAVA_SKIP_WITHOUT_SCREEN();
    LiravaTest::ScopedOnScreen screen (window);

    struct Case { bool pane, widget, expected; };
    // The second case leaves the widget's own flag on under a hidden pane, so the answer must come
    // from the parents too.
    for (const auto& c : { Case { true, true, true }, Case { false, true, false }, Case { true, false, false } })
    {
        pane.setVisible (c.pane);
        widget.setVisible (c.widget);
        EXPECT_EQ (Zel::lrva::isVisibleInWindow (widget), c.expected);
        EXPECT_EQ (Zel::lrva::isVisibleInWindow (widget), widget.isShowing()) << "as isShowing, for a window not minimised";
    }

    // The last case left the widget hidden. Both flags are turned on again below, so the window is
    // the sole reason for the answer.
    window.setVisible (false);
    widget.setVisible (true);
    pane.setVisible (true);
    EXPECT_FALSE (Zel::lrva::isVisibleInWindow (widget)) << "the window itself hidden";
}
} // namespace
