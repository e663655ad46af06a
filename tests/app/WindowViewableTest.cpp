// Whether a window is mapped, as the frame listeners ask it: from the X server's map state, kept a
// while so that asking on every frame costs no round trip.
#include "ScreenTestSupport.h"

#include "ui/kit/WindowViewable.h"

using Zel::lrva::isWindowViewable;

TEST (WindowViewable, FollowsTheMapStateAndKeepsEachAnswerAWhile)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    juce::Component window, child;
    window.setSize (100, 100);
    child.setBounds (0, 0, 50, 50);
    window.addAndMakeVisible (child);
    EXPECT_FALSE (isWindowViewable (child)) << "no window";

    LiravaTest::ScopedOnScreen shown (window, { 40, 40 });
    ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return isWindowViewable (child); }, 3000));

    // Asked on every frame, the server is asked about once per period.
    const auto before = Zel::lrva::getWindowViewableQueryCount();
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE (isWindowViewable (child));
    EXPECT_LE (Zel::lrva::getWindowViewableQueryCount() - before, 1);

    ASSERT_TRUE (LiravaTest::setWindowMappedOnScreen (window, false));
    ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return ! isWindowViewable (child); }, 3000))
        << "an unmapped window is seen within a period";
    EXPECT_FALSE (isWindowViewable (window)) << "the same window's answer";

    ASSERT_TRUE (LiravaTest::setWindowMappedOnScreen (window, true));
    Zel::lrva::forgetWindowViewable (child);
    EXPECT_TRUE (isWindowViewable (child)) << "a forgotten answer is asked again at once";
}
