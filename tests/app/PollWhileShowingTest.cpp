// The poll of the editor, its sections and its bound controls: it runs only while its component
// is visible in a window, whoever hides it (the component, a parent) or takes the window away.
#include "ScreenTestSupport.h"

#include "ui/editor/PollWhileShowing.h"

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

    /** One vertical blank of its window, if it has one. */
    void frame()
    {
        if (auto* peer = dynamic_cast<Peer*> (getPeer()))
            peer->frame();
    }

    /** As a window manager minimises it: JUCE's components hear nothing of it. */
    bool minimised = false;

private:
    struct Peer final : juce::ComponentPeer
    {
        Peer (HandDrivenWindow& w, int windowStyle) : juce::ComponentPeer (w, windowStyle), window (w) {}

        void frame() { vBlankListeners.call ([] (auto& listener) { listener.onVBlank(); }); }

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
} // namespace

// Hand-driven frames, a tick on every one: starting ticks at once, a frame ticks, and a hide stops
// the frames then and there. Also inside a minimised window, where JUCE's own movement watcher,
// which tells only changes of isShowing, hears the hide but not the show that follows, and no
// restore of the window either.
TEST (EditorPollWhileShowing, EachStartTicksAtOnceAndEachHideStopsTheFramesThenAndThere)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    HandDrivenWindow window;
    juce::Component parent, owner;
    parent.setBounds (0, 0, 100, 100);
    owner.setBounds (0, 0, 50, 50);
    parent.addAndMakeVisible (owner);
    window.addAndMakeVisible (parent);

    int ticks = 0;
    PollWhileShowing poll (owner, PollWhileShowing::everyFrame, [&] { ++ticks; });
    window.frame();
    EXPECT_EQ (ticks, 0) << "no window";

    window.putOnDesktop();
    ASSERT_TRUE (poll.isPolling());
    EXPECT_EQ (ticks, 1) << "a tick at the start, before any frame";
    window.frame();
    window.frame();
    EXPECT_EQ (ticks, 3) << "one a frame";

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
        window.frame();
        EXPECT_EQ (ticks, hidden) << "no tick while hidden";

        c.hidden->setVisible (true);
        window.minimised = false;
        EXPECT_TRUE (poll.isPolling()) << "shown again, and the window restored";
        if (! c.minimised)
        {
            EXPECT_EQ (ticks, hidden + 1) << "shown again: a tick at once";
        }
        const auto shown = ticks;
        window.frame();
        EXPECT_EQ (ticks, shown + 1) << "and one a frame";
    }

    // Off the desktop (its children hear nothing of it) and back: a tick at once for the new window.
    window.removeFromDesktop();
    EXPECT_FALSE (poll.isPolling());
    const auto gone = ticks;
    window.putOnDesktop();
    EXPECT_TRUE (poll.isPolling());
    EXPECT_EQ (ticks, gone + 1) << "what changed while it was away shows at once";
    window.frame();
    EXPECT_EQ (ticks, gone + 2) << "and the new window's frames tick";

    // Taken out of the window: no frames reach it, wherever they come from.
    juce::Component elsewhere;
    elsewhere.addAndMakeVisible (owner);
    EXPECT_FALSE (poll.isPolling());
    const auto outside = ticks;
    window.frame();
    EXPECT_EQ (ticks, outside);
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

    // The window is gone, and its frames with it: stopped, and no tick after that.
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
