// The indicator lamp: dark until a blink, amber for 50 ms on a hand-driven clock, a blink during a
// blink starting over, nothing registered once it is dark, and the display driving it on screen.
#include "ScreenTestSupport.h"
#include "SnapshotSupport.h"

#include "ui/kit/LiravaIndicator.h"

namespace
{
using namespace Zel::lrva;
// Checks a lamp through three views of the same blink: the isLit() flag, the rendered centre pixel
// and the number of entries in its updater. Triggering only registers a run; the first update()
// after it fixes the run's start, so tests trigger first and then pass rising times. Because times
// count from that first update, this base value is arbitrary. The on-screen test passes no times
// and waits for real frames instead.
constexpr double liravaIndicatorStart = 60000.0;
const juce::Colour amber (0xFFFFBE1Au);

/** The dot's centre is amber, not the half-black disc. */
bool looksLit (LiravaIndicator& lamp)
{
    const auto p = LiravaTest::renderComponent (lamp).getPixelAt (5, 5);
    // Each channel may be off by at most 15, so green passes from 175 to 205 around amber's 190.
    // The alpha test rejects a half-transparent disc.
    return p.getAlpha() > 240 && std::abs (p.getRed() - amber.getRed()) < 16 && std::abs (p.getGreen() - amber.getGreen()) < 16
        && std::abs (p.getBlue() - amber.getBlue()) < 16;
}

TEST (LiravaIndicator, OneBlinkIsAmberFor50Milliseconds)
{
    LiravaIndicator lamp;
    lamp.setSize (10, 10);
    auto& updater = lamp.getUpdater();
    EXPECT_EQ (lamp.getName(), "LiravaIndicator");
    EXPECT_FALSE (lamp.isLit());
    EXPECT_EQ (updater.getNumEntries(), 0u) << "registered per run, not while showing";

    lamp.triggerBlinking();
    EXPECT_FALSE (lamp.isLit()) << "the run begins at the next update";

    struct Step { double at; bool lit; };
    // 49 and 50 pin the end of the run: still lit one millisecond before, dark exactly on it.
    for (const auto& s : { Step { 0.0, true }, Step { 25.0, true }, Step { 49.0, true }, Step { 50.0, false }, Step { 500.0, false } })
    {
        SCOPED_TRACE (s.at);
        updater.update (liravaIndicatorStart + s.at);
        EXPECT_EQ (lamp.isLit(), s.lit);
        EXPECT_EQ (looksLit (lamp), s.lit);
    }
    EXPECT_EQ (updater.getNumEntries(), 0u) << "the finished run leaves the updater";
}

TEST (LiravaIndicator, ABlinkDuringABlinkStartsOver)
{
    LiravaIndicator lamp;
    lamp.setSize (10, 10);
    auto& updater = lamp.getUpdater();

    lamp.triggerBlinking();
    updater.update (liravaIndicatorStart);
    updater.update (liravaIndicatorStart + 40.0);
    lamp.triggerBlinking();
    EXPECT_EQ (updater.getNumEntries(), 1u) << "one entry, replaced";

    // The first update after the second trigger, so the new run spans 45 to 95; the first would
    // have ended at 50.
    updater.update (liravaIndicatorStart + 45.0);
    EXPECT_TRUE (lamp.isLit());
    updater.update (liravaIndicatorStart + 90.0);
    EXPECT_TRUE (lamp.isLit()) << "50 ms from the second start, not the first";
    updater.update (liravaIndicatorStart + 95.0);
    EXPECT_FALSE (lamp.isLit());
    EXPECT_EQ (updater.getNumEntries(), 0u);
}

TEST (LiravaIndicator, TheDisplayDrivesItOnlyOnScreen)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    juce::Component window;
    window.setSize (40, 40);
    LiravaIndicator lamp;
    lamp.setBounds (15, 15, 10, 10);
    window.addAndMakeVisible (lamp);

    // Off screen nothing moves it on.
    lamp.triggerBlinking();
    // Twice the length of a blink, so a run that was advancing would have finished by now.
    LiravaTest::ScopedOnScreen::settle (100);
    EXPECT_EQ (lamp.getUpdater().getNumEntries(), 1u);
    EXPECT_FALSE (lamp.isLit());

    LiravaTest::ScopedOnScreen screen (window);
    // Waits on the entry count because isLit() is also false before the run starts.
    ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return lamp.getUpdater().getNumEntries() == 0; }, 3000))
        << "the vertical blank ran the blink to its end";
    EXPECT_FALSE (lamp.isLit());
}

TEST (LiravaIndicatorGoldens, DarkAndLit)
{
    LiravaTest::ScopedSnapshotLook look;
    LiravaIndicator lamp;
    lamp.setSize (10, 10);
    const auto background = look.get().findColour (LiravaLook::editorBackgroundColourId);
    EXPECT_TRUE (LiravaTest::matchesGolden (lamp, "indicator_dark", 4.0f, {}, background));

    lamp.triggerBlinking();
    // One update is enough, as the lamp is lit from the run's first moment.
    lamp.getUpdater().update (liravaIndicatorStart);
    ASSERT_TRUE (lamp.isLit());
    EXPECT_TRUE (LiravaTest::matchesGolden (lamp, "indicator_lit", 4.0f, {}, background));
}

} // namespace
