// The X11 window's frame clock (JUCE's vertical blanks, which also dispatch its repaints) pauses
// while the window is unmapped, whoever unmaps it, and comes back with a repaint once it is mapped;
// it goes idle while nothing listens and nothing waits to be painted.
#include "ScreenTestSupport.h"

#include "ui/kit/animation/WindowFrameClock.h"

namespace
{
struct CountingPaints : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        ++paints;
        g.fillAll (juce::Colours::darkgrey);
    }

    int paints = 0;
};
} // namespace

TEST (WindowFrameClock, PausesWhileTheWindowIsUnmappedAndPaintsOnceMapped)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    CountingPaints window;
    window.setSize (120, 80);
    LiravaTest::ScopedOnScreen shown (window, { 40, 40 });

    int frames = 0;
    juce::VBlankAttachment attachment (&window, [&] { ++frames; });
    juce::WindowFrameClock::start (*window.getPeer());
    ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return frames >= 5; }, 5000));

    struct Way
    {
        const char* name;
        std::function<bool (bool mapped)> set;
    };
    const Way ways[] = {
        { "from outside, as a window manager iconifies", [&] (bool mapped) { return LiravaTest::setWindowMappedOnScreen (window, mapped); } },
        { "by JUCE, the window hidden", [&] (bool mapped) { window.setVisible (mapped); return true; } },
    };

    for (const auto& way : ways)
    {
        ASSERT_TRUE (way.set (false)) << way.name;
        ASSERT_TRUE (LiravaTest::waitForFramesToPause (window)) << way.name << ": frames still come";
        const auto pausedFrames = frames, pausedPaints = window.paints;
        window.repaint();
        LiravaTest::ScopedOnScreen::settle (300);
        EXPECT_EQ (frames, pausedFrames) << way.name;
        EXPECT_EQ (window.paints, pausedPaints) << way.name << ": nothing painted for a window nobody sees";

        ASSERT_TRUE (way.set (true)) << way.name;
        ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return frames > pausedFrames + 2 && window.paints > pausedPaints; }, 5000))
            << way.name << ": frames " << frames - pausedFrames << ", paints " << window.paints - pausedPaints << " once mapped";
    }
}

// With nothing to paint and nobody listening the clock stops; a repaint brings the frames that
// paint it and stops again after, a listener that asks gets frames for as long as it stays.
TEST (WindowFrameClock, GoesIdleWhenNothingAsksForFramesAndStartsForARepaintOrAListener)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    CountingPaints window;
    window.setSize (120, 80);
    LiravaTest::ScopedOnScreen shown (window, { 40, 40 });
    auto& peer = *window.getPeer();
    const auto idle = [&] { return ! juce::WindowFrameClock::isRunning (peer); };

    ASSERT_TRUE (LiravaTest::runPostedTasksUntil (idle, 5000)) << "an idle window keeps its clock running";

    for (int round = 0; round < 3; ++round)
    {
        const auto paints = window.paints;
        window.repaint();
        EXPECT_TRUE (juce::WindowFrameClock::isRunning (peer)) << round << ": a repaint starts the clock";
        ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return window.paints > paints; }, 5000)) << round << ": and is painted";
        EXPECT_TRUE (LiravaTest::runPostedTasksUntil (idle, 5000)) << round << ": idle again after the paint";
    }

    int frames = 0;
    {
        juce::VBlankAttachment attachment (&window, [&] { ++frames; });
        juce::WindowFrameClock::start (peer);
        ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return frames >= 10; }, 5000)) << "a listener gets frames";
        EXPECT_TRUE (juce::WindowFrameClock::isRunning (peer)) << "for as long as it stays";
    }
    EXPECT_TRUE (LiravaTest::runPostedTasksUntil (idle, 5000)) << "idle again once it left";
    const auto left = frames;
    LiravaTest::ScopedOnScreen::settle (100);
    EXPECT_EQ (frames, left);
}
