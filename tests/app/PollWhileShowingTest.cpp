// The poll of the editor, its sections, its meter and its bound controls: it runs only while its
// component is visible in a window, whoever hides it (the component, a parent) or takes the window
// away, and then ticks only when something told of a change.
#include "ScreenTestSupport.h"

#include "ui/kit/PollWhileShowing.h"
#include "ui/kit/animation/WindowFrameClock.h"
#include "util/EditorWake.h"

#include <vector>

using Zel::lrva::PollWhileShowing;

namespace
{
/** A window whose frames and minimised state the test drives, with no native window behind it. */
class HandDrivenWindow : public juce::Component
{
public:
    HandDrivenWindow() { setSize (200, 200); }
    ~HandDrivenWindow() override { removeFromDesktop(); }

    void putOnDesktop()
    {
        addToDesktop (0);
        setVisible (true);
    }

    /** As a window manager minimises it: JUCE's components hear nothing of it. */
    bool minimised = false;

private:
    struct Peer final : juce::ComponentPeer
    {
        Peer (HandDrivenWindow& w, int windowStyle) : juce::ComponentPeer (w, windowStyle), window (w) {}

        void* getNativeHandle() const override { return nullptr; }
        void setVisible (bool) override {}
        void setTitle (const juce::String&) override {}
        void setBounds (const juce::Rectangle<int>& b, bool) override { bounds = b; }
        juce::Rectangle<int> getBounds() const override { return bounds; }
        juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
        juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
        void setMinimised (bool m) override { window.minimised = m; }
        bool isMinimised() const override { return window.minimised; }
        void setFullScreen (bool) override {}
        bool isFullScreen() const override { return false; }
        void setIcon (const juce::Image&) override {}
        bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
        OptionalBorderSize getFrameSizeIfPresent() const override { return OptionalBorderSize { juce::BorderSize<int>() }; }
        juce::BorderSize<int> getFrameSize() const override { return {}; }
        bool setAlwaysOnTop (bool) override { return false; }
        void toFront (bool) override {}
        void toBehind (juce::ComponentPeer*) override {}
        bool isFocused() const override { return false; }
        void grabFocus() override {}
        void repaint (const juce::Rectangle<int>&) override {}
        void performAnyPendingRepaintsNow() override {}
        void setAlpha (float) override {}
        juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }
        void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}

        HandDrivenWindow& window;
        juce::Rectangle<int> bounds;
    };

    juce::ComponentPeer* createNewPeer (int windowStyle, void*) override { return new Peer (*this, windowStyle); }
};

using Zel::lrva::EditorWake;

/** Runs the message loop for a while: the looks that come meanwhile find what they find. */
void runLooks (int ms = 3 * EditorWake::lookIntervalMs)
{
    LiravaTest::ScopedOnScreen::settle (ms);
}

/** Tells of a change and waits for the tick it brings. */
bool changeAndWaitForTick (const int& ticks)
{
    const auto before = ticks;
    EditorWake::notify();
    return LiravaTest::runPostedTasksUntil ([&] { return ticks > before; }, 5000);
}
} // namespace

// A start ticks at once; after that only a change told brings a tick, and none comes while the
// owner cannot be seen. Also inside a minimised window, where JUCE's own movement watcher, which
// tells only changes of isShowing, hears the hide but not the show that follows.
TEST (EditorPollWhileShowing, EachStartTicksAtOnceAndThenOnlyAChangeTicks)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    HandDrivenWindow window;
    juce::Component parent, owner;
    parent.setBounds (0, 0, 100, 100);
    owner.setBounds (0, 0, 50, 50);
    parent.addAndMakeVisible (owner);
    window.addAndMakeVisible (parent);

    int ticks = 0;
    PollWhileShowing poll (owner, [&] { ++ticks; });
    EditorWake::notify();
    runLooks();
    EXPECT_EQ (ticks, 0) << "no window";
    EXPECT_FALSE (EditorWake::isLooking()) << "nobody looks for a poll without a window";

    window.putOnDesktop();
    ASSERT_TRUE (poll.isPolling());
    EXPECT_EQ (ticks, 1) << "a tick at the start";
    runLooks();
    EXPECT_EQ (ticks, 1) << "nothing changed, no tick";
    ASSERT_TRUE (changeAndWaitForTick (ticks)) << "a change ticks";
    ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([] { return ! EditorWake::isFollowing(); }, 5000))
        << "the looks slow down again once nothing changes";
    const auto quiet = ticks;
    runLooks();
    EXPECT_EQ (ticks, quiet) << "and tick no more";

    struct Case { juce::Component* hidden; bool minimised; const char* name; };
    const Case cases[] = {
        { &owner, false, "the owner hidden" }, { &parent, false, "a parent hidden" }, { &window, false, "the window hidden" },
        { &owner, true, "the owner hidden, minimised" }, { &parent, true, "a parent hidden, minimised" },
        { &window, true, "the window hidden, minimised" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        window.minimised = c.minimised;
        c.hidden->setVisible (false);
        EXPECT_FALSE (poll.isPolling());
        const auto hidden = ticks;
        EditorWake::notify();
        runLooks();
        EXPECT_EQ (ticks, hidden) << "no tick while hidden";

        c.hidden->setVisible (true);
        window.minimised = false;
        EXPECT_TRUE (poll.isPolling()) << "shown again, and the window restored";
        if (! c.minimised)
        {
            EXPECT_EQ (ticks, hidden + 1) << "shown again: a tick at once";
        }
        EXPECT_TRUE (changeAndWaitForTick (ticks)) << "and a change ticks";
    }

    // Off the desktop (its children hear nothing of it) and back: a tick at once for the new window.
    window.removeFromDesktop();
    EXPECT_FALSE (poll.isPolling());
    const auto gone = ticks;
    EditorWake::notify();
    runLooks();
    EXPECT_EQ (ticks, gone) << "no tick for a window that is gone";
    window.putOnDesktop();
    EXPECT_TRUE (poll.isPolling());
    EXPECT_EQ (ticks, gone + 1) << "what changed while it was away shows at once";
    EXPECT_TRUE (changeAndWaitForTick (ticks));

    // Taken out of the window: no change reaches it.
    juce::Component elsewhere;
    elsewhere.addAndMakeVisible (owner);
    EXPECT_FALSE (poll.isPolling());
    const auto outside = ticks;
    EditorWake::notify();
    runLooks();
    EXPECT_EQ (ticks, outside);
    EXPECT_FALSE (EditorWake::isLooking()) << "the last poll gone, nothing looks";
}

// Bursts of changes while the looks follow them, and one more told as they slow down: the poll's
// last tick always comes after the last change.
TEST (EditorPollWhileShowing, TheLastChangeAlwaysBringsATick)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    HandDrivenWindow window;
    window.putOnDesktop();
    std::atomic<int> value { 0 };
    int shown = -1, ticks = 0;
    PollWhileShowing poll (window, [&] { shown = value.load(); ++ticks; });

    for (int round = 0; round < 6; ++round)
    {
        // A burst of changes, then one more after a pause near the slow-down.
        for (int i = 0; i < 20; ++i)
        {
            value.store (value.load() + 1);
            EditorWake::notify();
            LiravaTest::ScopedOnScreen::settle (2);
        }
        LiravaTest::ScopedOnScreen::settle (EditorWake::followIntervalMs * (round % 3));
        value.store (value.load() + 1);
        EditorWake::notify();
        ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return shown == value.load(); }, 5000))
            << round << ": shows " << shown << " of " << value.load();
    }
    window.removeFromDesktop();
}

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
    PollWhileShowing poll (owner, [&] { ++ticks; });
    EXPECT_FALSE (poll.isPolling()) << "no window";
    EXPECT_EQ (ticks, 0);

    {
        LiravaTest::ScopedOnScreen shown (window, { 40, 40 });
        EXPECT_TRUE (poll.isPolling());
        EXPECT_GE (ticks, 1) << "a tick at the start";
        EXPECT_TRUE (changeAndWaitForTick (ticks)) << "and on a change";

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
        EditorWake::notify();
        runLooks();
        EXPECT_EQ (ticks, hidden);
        parent.setVisible (true);
    }

    // The window is gone: stopped, and no tick after that.
    LiravaTest::ScopedOnScreen::settle (40);
    EXPECT_FALSE (poll.isPolling());
    const auto gone = ticks;
    EditorWake::notify();
    runLooks();
    EXPECT_EQ (ticks, gone);

    // The same window on the desktop again (a new native window): polling again, from the start.
    {
        LiravaTest::ScopedOnScreen again (window, { 40, 40 });
        EXPECT_TRUE (poll.isPolling());
        EXPECT_GT (ticks, gone);
        EXPECT_TRUE (changeAndWaitForTick (ticks));

        // Its native window replaced while it stays on the desktop: the ticks follow the new one.
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
        window.setVisible (true);
        LiravaTest::ScopedOnScreen::settle (50);
        EXPECT_TRUE (poll.isPolling());
        EXPECT_TRUE (changeAndWaitForTick (ticks)) << "ticks on the new window";
    }

    // Moved into another parent that is not in a window: still nothing.
    juce::Component elsewhere;
    elsewhere.addAndMakeVisible (owner);
    EXPECT_FALSE (poll.isPolling());
}

// While its window is unmapped (iconified) nothing of it can be seen: the poll neither ticks nor
// looks, and ticks once the window is mapped again, showing what changed meanwhile.
TEST (EditorPollWhileShowing, TicksNotWhileItsWindowIsUnmapped)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    juce::Component window, owner;
    window.setSize (100, 100);
    owner.setBounds (0, 0, 50, 50);
    window.addAndMakeVisible (owner);

    int ticks = 0;
    PollWhileShowing poll (owner, [&] { ++ticks; });
    LiravaTest::ScopedOnScreen shown (window, { 40, 40 });
    ASSERT_TRUE (changeAndWaitForTick (ticks));

    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE (LiravaTest::setWindowMappedOnScreen (window, false));
        ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return juce::WindowFrameClock::isPaused (*window.getPeer()); }, 5000))
            << round << ": the unmap reaches JUCE";
        EXPECT_FALSE (EditorWake::isLooking()) << round << ": nothing looks for a window nobody sees";
        const auto unmapped = ticks;
        EditorWake::notify();
        runLooks();
        EXPECT_EQ (ticks, unmapped) << round << ": no tick while unmapped";

        ASSERT_TRUE (LiravaTest::setWindowMappedOnScreen (window, true));
        ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return ticks > unmapped; }, 5000))
            << round << ": the change made meanwhile shows once mapped";
        EXPECT_TRUE (EditorWake::isLooking());
    }
}
