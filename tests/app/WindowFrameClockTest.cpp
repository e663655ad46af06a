// The X11 window's frame clock (JUCE's vertical blanks, which also dispatch its repaints) pauses
// while the window is unmapped, whoever unmaps it, and comes back with a repaint once it is mapped.
#include "ScreenTestSupport.h"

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
