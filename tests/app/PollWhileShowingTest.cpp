// The poll timer of the editor's sections: it runs only while its component is visible in a
// window, whoever hides it (the component, a parent) or takes the window away.
#include "ScreenTestSupport.h"

#include "ui/editor/PollWhileShowing.h"

#include <vector>

using Zel::lrva::PollWhileShowing;

TEST (EditorPollWhileShowing, RunsOnlyWhileItsComponentIsVisibleInAWindow)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    juce::Component window, parent, owner;
    window.setSize (200, 200);
    parent.setBounds (0, 0, 100, 100);
    owner.setBounds (0, 0, 50, 50);
    parent.addAndMakeVisible (owner);
    window.addAndMakeVisible (parent);

    int ticks = 0;
    PollWhileShowing poll (owner, 16, [&] { ++ticks; });
    EXPECT_FALSE (poll.isPolling()) << "no window";
    EXPECT_EQ (ticks, 0);
    EXPECT_EQ (poll.getIntervalMs(), 16);

    {
        LiravaTest::ScopedOnScreen shown (window, { 40, 40 });
        EXPECT_TRUE (poll.isPolling());
        EXPECT_GE (ticks, 1) << "a tick at the start";
        const auto before = ticks;
        LiravaTest::ScopedOnScreen::settle (100);
        EXPECT_GT (ticks, before) << "and then every interval";

        struct Step { juce::Component* component; bool visible; bool polling; };
        const Step steps[] = {
            { &owner, false, false }, { &owner, true, true },
            { &parent, false, false }, { &parent, true, true },
            { &window, false, false }, { &window, true, true },
        };
        for (const auto& step : steps)
        {
            step.component->setVisible (step.visible);
            EXPECT_EQ (poll.isPolling(), step.polling) << step.component << " " << step.visible;
        }

        // Hidden, no tick comes.
        parent.setVisible (false);
        const auto hidden = ticks;
        LiravaTest::ScopedOnScreen::settle (60);
        EXPECT_EQ (ticks, hidden);
        parent.setVisible (true);
    }

    // The window is gone: stopped at the latest by its next tick, and no tick after that.
    LiravaTest::ScopedOnScreen::settle (40);
    EXPECT_FALSE (poll.isPolling());
    const auto gone = ticks;
    LiravaTest::ScopedOnScreen::settle (60);
    EXPECT_EQ (ticks, gone);

    // The same window on the desktop again (a new native window): polling again, from the first frame.
    {
        LiravaTest::ScopedOnScreen again (window, { 40, 40 });
        EXPECT_TRUE (poll.isPolling());
        auto before = ticks;
        LiravaTest::ScopedOnScreen::settle (100);
        EXPECT_GT (ticks, before);

        // Its native window replaced while it stays on the desktop: the ticks follow the new one.
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
        window.setVisible (true);
        LiravaTest::ScopedOnScreen::settle (50);
        EXPECT_TRUE (poll.isPolling());
        before = ticks;
        LiravaTest::ScopedOnScreen::settle (100);
        EXPECT_GT (ticks, before) << "ticks on the new window";
    }

    // Moved into another parent that is not in a window: still nothing.
    juce::Component elsewhere;
    elsewhere.addAndMakeVisible (owner);
    EXPECT_FALSE (poll.isPolling());
}

// It ticks on the window's frames, never more often than its interval (a frame may come a little early).
TEST (EditorPollWhileShowing, TicksAtMostEveryIntervalOnTheWindowsFrames)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    juce::Component window;
    window.setSize (100, 100);

    for (const int interval : { 16, 50 })
    {
        std::vector<double> at;
        PollWhileShowing poll (window, interval, [&] { at.push_back (juce::Time::getMillisecondCounterHiRes()); });
        LiravaTest::ScopedOnScreen shown (window, { 40, 40 });
        at.clear();
        // However slowly a loaded machine's frames come: a deadline only a poll that stopped reaches.
        ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return at.size() >= 3u; }, 20000)) << interval << ": " << at.size() << " ticks";
        for (size_t i = 1; i < at.size(); ++i)
            EXPECT_GE (at[i] - at[i - 1], interval - 2.5) << interval << " tick " << i;
    }
}

// The window's frames pause while it is unmapped (iconified), and so does the poll that rides on
// them; it ticks again once the window is mapped.
TEST (EditorPollWhileShowing, TicksNotWhileItsWindowIsUnmapped)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    juce::Component window, owner;
    window.setSize (100, 100);
    owner.setBounds (0, 0, 50, 50);
    window.addAndMakeVisible (owner);

    int ticks = 0;
    PollWhileShowing poll (owner, 16, [&] { ++ticks; });
    LiravaTest::ScopedOnScreen shown (window, { 40, 40 });
    ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return ticks >= 2; }, 5000));

    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE (LiravaTest::setWindowMappedOnScreen (window, false));
        ASSERT_TRUE (LiravaTest::waitForFramesToPause (window)) << round;
        const auto unmapped = ticks;
        LiravaTest::ScopedOnScreen::settle (300);
        EXPECT_EQ (ticks, unmapped) << round << ": no tick while unmapped";

        ASSERT_TRUE (LiravaTest::setWindowMappedOnScreen (window, true));
        ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return ticks > unmapped + 1; }, 5000))
            << round << ": ticking again once mapped";
    }
}
