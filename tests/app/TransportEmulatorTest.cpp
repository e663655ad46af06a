// The developer transport emulator (its menu and how it rewrites a block's position) and the
// timecode display's text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>
#include <type_traits>

#include "devtools/TimecodeDisplay.h"
#include "devtools/TransportEmulator.h"
#include "tests/app/MenuTestSupport.h"
#include "tests/app/SnapshotSupport.h"
#include "tools/testsupport/RealtimeGuard.h"

using Zel::Utility::TimecodeDisplay;
using Zel::Utility::TransportEmulator;
using LiravaTest::MenuRow;
using Position = juce::AudioPlayHead::PositionInfo;

namespace
{
// The audio thread reads these while the menu writes them: each is its own lock-free atomic.
static_assert (std::is_same_v<decltype (TransportEmulator::active), std::atomic<bool>>);
// The comparison is on the declared type itself, so turning one of these members into a plain
// bool, or wrapping it in another type, stops the build here rather than showing up as a race at
// run time.
static_assert (std::is_same_v<decltype (TransportEmulator::resetPositionRequest), std::atomic<bool>>);
static_assert (std::is_same_v<decltype (TransportEmulator::playing), std::atomic<bool>>);
static_assert (std::is_same_v<decltype (TransportEmulator::recording), std::atomic<bool>>);
// Each atomic stands alone and no lock groups them, so a block can meet a new ratio together with
// an older origin. The threaded test below therefore accepts a mix of the two.
static_assert (std::is_same_v<decltype (TransportEmulator::playSpeedRatio), std::atomic<double>>);

// Builds the position a host would hand over for one block. Tempo, quarter position and sample
// count are fixed and unrelated to the seconds given, so a test can tell whether the emulator
// touched them.
Position hostPosition (std::optional<double> seconds, bool playing = false, bool recording = false)
{
    Position p;
    // Without seconds the field stays absent, which is not the same as 0: the table below expects
    // the two to be treated differently.
    if (seconds)
        p.setTimeInSeconds (*seconds);
    p.setIsPlaying (playing);
    p.setIsRecording (recording);
    p.setBpm (97.0);
    p.setPpqPosition (3.25);
    p.setTimeInSamples (4410);
    return p;
}
} // namespace

// Enabled states and ticks are fixed when a menu is built, so nearly every pick here uses a newly
// created menu. The steps build on each other: later expectations rely on the switches set by
// earlier picks.
TEST (TransportEmulatorMenu, ItemsFollowTheSwitchesAtEachOpening)
{
    TransportEmulator emulator;
    // A row is its text, whether it is enabled and whether it is ticked; "-" is a separator. While
    // the emulator is inactive, "Active" is the one row that can be chosen.
    const std::vector<MenuRow> inactive {
        { "Active", true, false }, { "-" },
        { "Playing", false, false }, { "Recording", false, false }, { "-" },
        { "Reset position to zero", false, false }, { "-" },
        { "Reset play speed ratio", false, false }, { "2x play speed ratio", false, false }, { "0.5x play speed ratio", false, false },
    };
    EXPECT_EQ (LiravaTest::menuRows (emulator.createMenu()), inactive);

    // This has to come first, because the other rows are disabled until the emulator is active.
    LiravaTest::chooseMenuItem (emulator.createMenu(), "Active");
    EXPECT_TRUE (emulator.active);
    LiravaTest::chooseMenuItem (emulator.createMenu(), "Playing");
    LiravaTest::chooseMenuItem (emulator.createMenu(), "2x play speed ratio");

    // The same rows in the same order after the three picks: the whole menu is enabled, and ticks
    // stand at "Active" and "Playing". The 2x row stays unticked although the ratio is now 2.0.
    const std::vector<MenuRow> activePlaying {
        { "Active", true, true }, { "-" },
        { "Playing", true, true }, { "Recording", true, false }, { "-" },
        { "Reset position to zero", true, false }, { "-" },
        { "Reset play speed ratio", true, false }, { "2x play speed ratio", true, false }, { "0.5x play speed ratio", true, false },
    };
    EXPECT_EQ (LiravaTest::menuRows (emulator.createMenu()), activePlaying) << "no tick marks the ratio";
    EXPECT_DOUBLE_EQ (emulator.playSpeedRatio, 2.0);

    // The pick just raises a flag. The position itself restarts later, when applyToPosition
    // handles an active block and takes the request.
    LiravaTest::chooseMenuItem (emulator.createMenu(), "Reset position to zero");
    EXPECT_TRUE (emulator.resetPositionRequest);
    // The speed items set the ratio outright rather than multiplying it: going from 2.0, the 0.5x
    // item must give 0.5, not 1.0.
    LiravaTest::chooseMenuItem (emulator.createMenu(), "0.5x play speed ratio");
    EXPECT_DOUBLE_EQ (emulator.playSpeedRatio, 0.5);
    LiravaTest::chooseMenuItem (emulator.createMenu(), "Reset play speed ratio");
    EXPECT_DOUBLE_EQ (emulator.playSpeedRatio, 1.0);

    // A toggle writes the negation of the tick it showed, not of the switch's present state.
    const auto stale = emulator.createMenu();
    // The menu was built while recording was off, so its row is unticked and choosing it writes
    // true. Flipping the present value instead would turn recording off again and fail the check
    // below.
    emulator.recording = true;
    LiravaTest::chooseMenuItem (stale, "Recording");
    EXPECT_TRUE (emulator.recording);

    // Off and on again keeps the switches and the ratio.
    LiravaTest::chooseMenuItem (emulator.createMenu(), "Active");
    // This menu was built while active, so its "Active" row was ticked and the pick writes false.
    EXPECT_FALSE (emulator.active);
    LiravaTest::chooseMenuItem (emulator.createMenu(), "Active");
    // Playing comes from the early pick and recording from the stale menu; both must have survived
    // the switch off and on.
    EXPECT_TRUE (emulator.playing && emulator.recording);
}

// While active, the expected time is (host time - origin) * ratio and the flags come from the
// switches. While inactive, the position must come out as it went in.
TEST (TransportEmulator, RewritesTheBlockPositionOnlyWhileActive)
{
    struct Case
    {
        const char* name;
        bool active, playing, recording;
        double ratio;
        double origin;
        Position host;
        // An empty value means the time must be absent afterwards, not zero.
        std::optional<double> seconds;
        bool expectPlaying, expectRecording;
    };
    // The first row would give (10 - 1) * 2 = 18 if the emulator acted, so 10 shows that ratio and
    // origin are ignored while inactive. In the active rows, 10 with origin 4 at half speed gives
    // 6 * 0.5 = 3, and 10 with origin 12 gives -2, with no clamping at zero. A missing host time
    // stays absent while inactive but becomes a present 0 while active.
    const Case cases[] = {
        { "inactive: unchanged, the host's flags too", false, false, false, 2.0, 1.0, hostPosition (10.0, true, true), 10.0, true, true },
        { "inactive, no host time: still absent", false, true, true, 1.0, 0.0, hostPosition ({}), std::nullopt, false, false },
        { "switches replace the host's flags", true, false, false, 1.0, 0.0, hostPosition (10.0, true, true), 10.0, false, false },
        { "playing and recording from the switches", true, true, true, 1.0, 0.0, hostPosition (10.0), 10.0, true, true },
        { "before any reset the origin is 0", true, true, false, 2.0, 0.0, hostPosition (10.0), 20.0, true, false },
        { "time since the origin, scaled", true, true, false, 0.5, 4.0, hostPosition (10.0), 3.0, true, false },
        { "no host time stays 0 at any ratio", true, true, false, 2.0, 0.0, hostPosition ({}), 0.0, true, false },
        { "host time before the origin goes negative", true, true, false, 1.0, 12.0, hostPosition (10.0), -2.0, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TransportEmulator emulator;
        emulator.active = c.active;
        emulator.playing = c.playing;
        emulator.recording = c.recording;
        emulator.playSpeedRatio = c.ratio;
        // The origin is set directly here, without a reset request; how a reset moves it is the
        // next test's subject.
        emulator.originSeconds = c.origin;

        // applyToPosition rewrites its argument in place, so it works on a copy of the table's
        // entry.
        auto position = c.host;
        // Only the call itself runs inside the counter, so the setup above cannot add to the
        // counts.
        const auto counts = LiravaTest::countRealtimeViolations ([&] { emulator.applyToPosition (position); });
        EXPECT_TRUE (counts.isClean()) << counts;

        // An assertion rather than an expectation, because the value is dereferenced below
        // whenever one is expected.
        ASSERT_EQ (position.getTimeInSeconds().hasValue(), c.seconds.has_value());
        if (c.seconds)
        {
            EXPECT_DOUBLE_EQ (*position.getTimeInSeconds(), *c.seconds);
        }
        EXPECT_EQ (position.getIsPlaying(), c.expectPlaying);
        EXPECT_EQ (position.getIsRecording(), c.expectRecording);
        // Everything else as the host gave it.
        EXPECT_DOUBLE_EQ (*position.getBpm(), 97.0);
        // Only the time in seconds is scaled. Where the time doubles from 10 to 20, the quarter
        // position and sample count still have to be the host's.
        EXPECT_DOUBLE_EQ (*position.getPpqPosition(), 3.25);
        EXPECT_EQ (*position.getTimeInSamples(), 4410);
    }
}

// A reset makes the host time of the block that takes it the new origin. One emulator lives
// through the whole test, so each expected value depends on the calls before it.
TEST (TransportEmulator, AResetIsTakenOnceAtTheNextActiveBlock)
{
    TransportEmulator emulator;
    // Plays one block at the given host time and returns the time the emulator put in its place.
    const auto at = [&emulator] (double host)
    {
        auto p = hostPosition (host);
        emulator.applyToPosition (p);
        return *p.getTimeInSeconds();
    };

    // Asked while inactive: waits for the first block after switching on.
    emulator.resetPositionRequest = true;
    (void) at (5.0);
    // An inactive block must leave the request pending, or a reset asked for before switching on
    // would be lost.
    EXPECT_TRUE (emulator.resetPositionRequest);
    emulator.active = true;
    // The first active block takes 10 as its origin and so shows (10 - 10) * 1 = 0.
    EXPECT_DOUBLE_EQ (at (10.0), 0.0);
    // The flag must be cleared when it is taken. Were it still set, the next block would restart
    // too and show 0 instead of 11 - 10 = 1.
    EXPECT_FALSE (emulator.resetPositionRequest);
    EXPECT_DOUBLE_EQ (at (11.0), 1.0);

    // 10 s after a reset, 2x shows the whole span doubled at once.
    EXPECT_DOUBLE_EQ (at (20.0), 10.0);
    // The ratio applies to the whole span since the origin, not just to time from now on. At the
    // same host time of 20 the display jumps from 10 to (20 - 10) * 2 = 20.
    emulator.playSpeedRatio = 2.0;
    EXPECT_DOUBLE_EQ (at (20.0), 20.0);

    // Reset, then half speed: restarts at 0 and follows the host at half its pace.
    emulator.resetPositionRequest = true;
    // Both changes are in place before the next block, which takes 30 as its origin. After that,
    // 32 gives 2 * 0.5 = 1 and 40 gives 10 * 0.5 = 5.
    emulator.playSpeedRatio = 0.5;
    EXPECT_DOUBLE_EQ (at (30.0), 0.0);
    EXPECT_DOUBLE_EQ (at (32.0), 1.0);
    EXPECT_DOUBLE_EQ (at (40.0), 5.0);
}

// One thread rewrites blocks as an audio callback would while this one keeps choosing menu items.
// Results are gathered inside the thread and asserted after the join.
TEST (TransportEmulator, MenuAndAudioThreadShareTheSwitchesWithoutLocks)
{
    TransportEmulator emulator;
    // Set before the thread starts and left alone by the picks below, so each block goes through
    // the rewriting path instead of passing the host's time through.
    emulator.active = true;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, incoherent { 0 };
    // Not atomic: the audio thread writes it once at its end, and it is read after the join, which
    // orders the two accesses.
    LiravaTest::RealtimeCounts counts;

    std::thread audio ([&]
    {
        LiravaTest::ScopedAudioThreadMark mark;
        double host = 0.0;
        // At least 1000 blocks run even if the menu loop finishes first, so a slow thread start
        // cannot leave the test with nothing checked.
        while (! stop.load() || blocks.load() < 1000)
        {
            // The host time is advanced before the block uses it, so the bound below is computed
            // from the same value the emulator saw.
            auto p = hostPosition (host += 0.01);
            emulator.applyToPosition (p);
            // With an origin between 0 and the host time and a ratio of at most 2, the result
            // cannot exceed twice the host time. At host 3.0, for instance, anything up to 6.0 is
            // coherent, whichever switches changed in between.
            const auto t = *p.getTimeInSeconds();
            // Whatever the menu did, the time is some ratio of the span since some origin.
            if (! std::isfinite (t) || std::abs (t) > 2.0 * host + 1e-9)
                ++incoherent;
            ++blocks;
        }
        // Read while the mark is still in scope, and only after the last block.
        counts = mark.counts();
    });

    // 300 rounds of five picks make 1500 writes to the shared switches, each from a newly built
    // menu. The yield after each round lets the two threads interleave.
    for (int i = 0; i < 300; ++i)
    {
        for (const auto* item : { "Playing", "Recording", "2x play speed ratio", "Reset position to zero", "0.5x play speed ratio" })
            LiravaTest::chooseMenuItem (emulator.createMenu(), item);
        std::this_thread::yield();
    }
    // The flag has to be raised before joining, since the thread's loop does not end without it.
    stop = true;
    audio.join();

    EXPECT_EQ (incoherent.load(), 0);
    EXPECT_TRUE (counts.isClean()) << counts;
}

//==============================================================================
TEST (TimecodeDisplay, TransportTextsFromPositions)
{
    struct Case
    {
        const char* name;
        std::optional<double> bpm, seconds, ppq;
        std::optional<std::pair<int, int>> signature;
        bool playing, recording;
        // A null text marks a case whose numbers are not pinned down; only the start of its line
        // is checked.
        const char* text;
    };
    // In the worked example, 83.4567 s rounds to 83457 ms, or 1 min 23.457 s, and 10.5 quarters in
    // 3/4 are three full bars and 1.5 beats, so bar 4, beat 2, tick 480. Bar length is a
    // whole-number division: 7/8 gives 28 / 8 = 3 quarters, while 1/8 and 3/16 give 0 and fall
    // back to 1|1|000. Tick 960 arises from 0.9995 * 960 + 0.5 = 960.02, cut to 960.
    const Case cases[] = {
        { "nothing present", {}, {}, {}, {}, false, false, "120.00 bpm, 4/4  -  00:00:00.000  -  1|1|000" },
        { "the worked example", 125.5, 83.4567, 10.5, std::pair (3, 4), true, false, "125.50 bpm, 3/4  -  00:01:23.457  -  4|2|480  (playing)" },
        { "recording wins over playing", {}, {}, {}, {}, true, true, "120.00 bpm, 4/4  -  00:00:00.000  -  1|1|000  (recording)" },
        { "7/8 bars are 3 quarters long", {}, {}, 7.0, std::pair (7, 8), false, false, "120.00 bpm, 7/8  -  00:00:00.000  -  3|3|320" },
        { "6/8 bars are 3 quarters long", {}, {}, 4.5, std::pair (6, 8), false, false, "120.00 bpm, 6/8  -  00:00:00.000  -  2|4|000" },
        { "ticks reach 960 without a carry", {}, {}, 0.9995, {}, false, false, "120.00 bpm, 4/4  -  00:00:00.000  -  1|1|960" },
        { "negative time keeps its sign out of the fields", {}, -1.5, {}, {}, false, false, "120.00 bpm, 4/4  -  00:00:01.500  -  1|1|000" },
        { "from -1 hour the sign shows in the hours", {}, -3600.0, {}, {}, false, false, "120.00 bpm, 4/4  -  -1:00:00.000  -  1|1|000" },
        { "a half millisecond rounds to even, down", {}, 0.0625, {}, {}, false, false, "120.00 bpm, 4/4  -  00:00:00.062  -  1|1|000" },
        { "a half millisecond rounds to even, up", {}, 0.1875, {}, {}, false, false, "120.00 bpm, 4/4  -  00:00:00.188  -  1|1|000" },
        { "hours past 99", {}, 360000.0, {}, {}, false, false, "120.00 bpm, 4/4  -  100:00:00.000  -  1|1|000" },
        { "zero numerator", {}, {}, 5.0, std::pair (0, 4), false, false, "120.00 bpm, 0/4  -  00:00:00.000  -  1|1|000" },
        { "zero denominator", {}, {}, 5.0, std::pair (4, 0), false, false, "120.00 bpm, 4/0  -  00:00:00.000  -  1|1|000" },
        { "1/8: no whole quarter per bar", {}, {}, 5.0, std::pair (1, 8), false, false, "120.00 bpm, 1/8  -  00:00:00.000  -  1|1|000" },
        { "3/16: no whole quarter per bar", {}, {}, 5.0, std::pair (3, 16), false, false, "120.00 bpm, 3/16  -  00:00:00.000  -  1|1|000" },
        { "a time beyond any clock", {}, 1.0e300, 1.0e300, {}, false, false, nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Position p;
        // Fields a case leaves out stay absent in the position, which is what brings out the
        // defaults of 120 bpm, 4/4 and zero time.
        if (c.bpm) p.setBpm (*c.bpm);
        if (c.seconds) p.setTimeInSeconds (*c.seconds);
        if (c.ppq) p.setPpqPosition (*c.ppq);
        if (c.signature) p.setTimeSignature (juce::AudioPlayHead::TimeSignature { c.signature->first, c.signature->second });
        p.setIsPlaying (c.playing);
        p.setIsRecording (c.recording);

        const auto text = TimecodeDisplay::makeTransportText (p);
        if (c.text != nullptr)
            EXPECT_EQ (text, juce::String (c.text));
        else
            EXPECT_TRUE (text.startsWith ("120.00 bpm, 4/4  -  ")) << text;
    }
}

// The numbers as printf's "%02lld:%02lld:%02lld.%03lld" and "%lld|%lld|%03lld" wrote them, signs
// and padding included, over times and positions either side of zero and of the fields' rollovers.
TEST (TimecodeDisplay, NumbersAreWrittenAsPrintfWritesThem)
{
    // The values sit close to rollovers: -3599.9994 rounds to -3599999 ms and shows 00:59:59.999
    // without a sign, while -3599.9996 rounds to a full hour and shows -1:00:00.000.
    for (const double seconds : { 0.0, 0.0004, 0.0005, 0.0015, -0.0005, -0.0016, -0.25, -1.0, -9.999, -59.9996, -60.0, -599.5,
                                  -3599.9994, -3599.9996, -3600.0, -35999.0, -36000.0, -360000.25, 59.9995, 3599.9995, 86399.999,
                                  1.0e6, -1.0e6, 9.0e12, -9.0e12 })
    {
        SCOPED_TRACE (seconds);
        // Rounding happens once, to whole milliseconds, before the fields are split. A carry thus
        // runs through seconds, minutes and hours, and a tie goes to the even millisecond in the
        // default rounding mode.
        const auto ms = (long long) std::nearbyint (seconds * 1000.0);
        // Hours are divided from the signed count and the smaller fields from the absolute one, so
        // a minus sign can appear in the hours alone.
        const auto absolute = std::llabs (ms);
        EXPECT_EQ (TimecodeDisplay::makeTimecode (seconds),
                   juce::String::formatted ("%02lld:%02lld:%02lld.%03lld", ms / 3600000, (absolute / 60000) % 60, (absolute / 1000) % 60,
                                            absolute % 1000));
    }

    struct Case { double quarters; int numerator, denominator; };
    // None of these signatures makes a bar of zero quarters, which the divisions below depend on.
    // The negative numerator gives a bar of -3 quarters, so 10.5 comes out as -2|2|480.
    for (const auto& c : { Case { 0.0, 4, 4 }, Case { 0.0004, 4, 4 }, Case { 3.9999, 4, 4 }, Case { 4.0, 4, 4 }, Case { 1234.567, 4, 4 },
                           Case { -0.0004, 4, 4 }, Case { -0.3, 4, 4 }, Case { -1.0, 4, 4 }, Case { -4.5, 4, 4 }, Case { -123.25, 3, 4 },
                           Case { -0.01, 7, 8 }, Case { -2.999, 6, 8 }, Case { 1.0e12, 5, 4 }, Case { -1.0e12, 5, 4 }, Case { 10.5, -3, 4 } })
    {
        SCOPED_TRACE (juce::String (c.quarters) + " in " + juce::String (c.numerator) + "/" + juce::String (c.denominator));
        const long long n = c.numerator, d = c.denominator, perBar = (n * 4) / d;
        // fmod keeps the sign of the position. For -4.5 in 4/4 the beats are -0.5, which gives bar
        // -4 / 4 + 1 = 0, beat 1 and ticks -480 + 0.5, cut to -479: the text is 0|1|-479.
        const double beats = (std::fmod (c.quarters, (double) perBar) / (double) perBar) * (double) n;
        EXPECT_EQ (TimecodeDisplay::makeBarsBeatsTicks (c.quarters, c.numerator, c.denominator),
                   juce::String::formatted ("%lld|%lld|%03lld", (long long) c.quarters / perBar + 1, (long long) beats + 1,
                                            (long long) (std::fmod (beats, 1.0) * 960.0 + 0.5)));
    }
}

TEST (TimecodeDisplay, LabelShowsTheTextAndFillsTheDisplay)
{
    TimecodeDisplay display;
    display.setBounds (0, 0, 300, 24);
    Position p;
    p.setIsPlaying (true);
    display.formatTransportText (p);
    EXPECT_EQ (display.getText(), "120.00 bpm, 4/4  -  00:00:00.000  -  1|1|000  (playing)");

    // The cast yields null if the first child is not a label, so the assertion below must come
    // before its use.
    auto* label = dynamic_cast<juce::Label*> (display.getChildComponent (0));
    ASSERT_NE (label, nullptr);
    // The bounds were set on the display alone; the label has to have followed them.
    EXPECT_EQ (label->getBounds(), display.getLocalBounds());
    EXPECT_EQ (label->getJustificationType(), juce::Justification::centredLeft);

    // The silver outline sits 2 pixels in; the middle stays unpainted.
    juce::Image image (juce::Image::ARGB, 300, 24, true);
    {
        juce::Graphics g (image);
        // Calls paint() by itself on a transparent image, without children, so any alpha above
        // zero was put there by the display's own paint().
        display.paint (g);
    }
    EXPECT_GT (image.getPixelAt (150, 2).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (150, 0).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (150, 12).getAlpha(), 0);

    // Resized, the outline follows: its lower edge 2 pixels in from the new bottom.
    display.setBounds (0, 0, 200, 30);
    // Larger than the resized display on purpose: column 250 lies beyond the new width of 200 and
    // would show an outline still drawn at the old size.
    juce::Image taller (juce::Image::ARGB, 300, 34, true);
    {
        juce::Graphics g (taller);
        display.paint (g);
    }
    // With a height of 30 the lower edge lies on row 30 - 2 - 1 = 27; at the old height of 24 it
    // was on row 21.
    EXPECT_GT (taller.getPixelAt (100, 27).getAlpha(), 0);
    EXPECT_EQ (taller.getPixelAt (100, 21).getAlpha(), 0) << "where the lower edge was";
    EXPECT_EQ (taller.getPixelAt (250, 2).getAlpha(), 0) << "where the right part of the upper edge was";
}

namespace
{
/** The display as the window paints it: over a background, through the editor's scale, only
    inside clip (in display pixels; everything when empty). */
void paintDisplay (TimecodeDisplay& display, juce::Image& image, float scale, juce::Rectangle<int> clip = {})
{
    juce::Graphics g (image);
    // The clip is applied before the scale is added, so it is scaled by hand and grown outward to
    // whole pixels: 3 to 5 at 1.5 becomes 4.5 to 7.5 and then 4 to 8. It must also precede the
    // fill, or the background would wipe the old picture outside the area.
    if (! clip.isEmpty())
        g.reduceClipRegion (clip.toFloat().transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer());
    // The opaque fill erases the old text inside the clip; without it new glyphs would be drawn
    // over old ones.
    g.fillAll (juce::Colour (0xff202428));
    g.addTransform (juce::AffineTransform::scale (scale));
    display.paintEntireComponent (g, false);
}

/** The display as it would paint with its label a shown child drawn by the look. */
void paintWithTheLook (TimecodeDisplay& display, juce::Image& image, float scale)
{
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff202428));
    g.addTransform (juce::AffineTransform::scale (scale));
    display.paint (g);
    // Expects the first child to be the label. drawLabel paints from the label's own origin, and
    // no offset is needed because the label fills the display.
    auto& label = *dynamic_cast<juce::Label*> (display.getChildComponent (0));
    label.getLookAndFeel().drawLabel (g, label);
}

// Unlike hostPosition, sets every field the line shows except recording, so no default tempo,
// signature or time comes into play.
Position shown (double bpm, int numerator, int denominator, double seconds, double ppq, bool playing)
{
    Position p;
    p.setBpm (bpm);
    p.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, denominator });
    p.setTimeInSeconds (seconds);
    p.setPpqPosition (ppq);
    p.setIsPlaying (playing);
    return p;
}
} // namespace

// A new text repaints only getChangedArea: painting that area over the old picture gives the new
// one, pixel for pixel, at the editor's scales; a running clock's millisecond step is a small area.
TEST (TimecodeDisplay, RepaintingTheChangedAreaGivesTheNewLine)
{
    // Declared before the displays that use it, so it outlives them; each one also lets go of it
    // at the end of its round.
    LiravaTest::ScopedSnapshotLook look;
    struct Case
    {
        const char* what;
        Position before, after;
        int displayWidth;
        float widestShare; ///< of the display's width the area may take
    };
    // In the first case only the last digit of the time differs, so the area may take at most 0.2
    // * 420 = 84 pixels. Where a text changes width, what follows it shifts, and the area may span
    // the whole display.
    const Case cases[] = {
        { "a millisecond", shown (120, 4, 4, 12.345, 0, false), shown (120, 4, 4, 12.346, 0, false), 420, 0.2f },
        { "a minute's rollover", shown (120, 4, 4, 59.999, 0, false), shown (120, 4, 4, 60.0, 0, false), 420, 0.5f },
        { "the beat and ticks", shown (120, 4, 4, 1.0, 2.25, true), shown (120, 4, 4, 1.0, 3.5, true), 420, 0.5f },
        { "playing starts", shown (120, 4, 4, 3.0, 6, false), shown (120, 4, 4, 3.0, 6, true), 420, 1.0f },
        { "a narrower tempo moves the rest", shown (120, 4, 4, 3.0, 6, true), shown (99.5, 4, 4, 3.0, 6, true), 420, 1.0f },
        { "a wider signature moves the rest", shown (120, 4, 4, 3.0, 6, true), shown (120, 12, 8, 3.0, 6, true), 420, 1.0f },
        { "a line too long for the display", shown (120, 4, 4, 12.345, 0, true), shown (120, 4, 4, 12.346, 0, true), 160, 1.0f },
    };

    for (const float scale : { 1.0f, 1.5f, 0.7f })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.what) + " at scale " + juce::String (scale));
            TimecodeDisplay display;
            display.setLookAndFeel (&look.get());
            display.setBounds (0, 0, c.displayWidth, 28);
            // Rounded up so that a partly covered last row or column is still compared: a height
            // of 28 at 0.7 is 19.6, so the image gets 20 rows.
            const int w = (int) std::ceil ((float) c.displayWidth * scale), h = (int) std::ceil (28.0f * scale);

            display.formatTransportText (c.before);
            const auto oldText = display.getText();
            // This image keeps the old line. Only the changed area is painted over it later, so a
            // pixel that changed outside that area would stay old and be counted as differing.
            juce::Image patched (juce::Image::ARGB, w, h, true);
            paintDisplay (display, patched, scale);

            display.formatTransportText (c.after);
            const auto newText = display.getText();
            ASSERT_NE (oldText, newText);
            const auto area = display.getChangedArea (oldText, newText);
            // An empty area would make paintDisplay skip its clip and repaint everything, and the
            // comparison would then pass without testing the area.
            EXPECT_FALSE (area.isEmpty());
            EXPECT_LE ((float) area.getWidth(), c.widestShare * (float) c.displayWidth) << area.toString();
            paintDisplay (display, patched, scale, area);

            // The reference is the new line painted in full on a fresh image, using the same
            // helper and scale.
            juce::Image expected (juce::Image::ARGB, w, h, true);
            paintDisplay (display, expected, scale);
            juce::Image drawnByTheLook (juce::Image::ARGB, w, h, true);
            paintWithTheLook (display, drawnByTheLook, scale);
            EXPECT_TRUE (expected.getPixelAt (0, 0) == drawnByTheLook.getPixelAt (0, 0));
            // This comparison allows no tolerance at any scale, since both images are painted
            // whole and no clip edge is involved.
            int unlikeTheLook = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (expected.getPixelAt (x, y) != drawnByTheLook.getPixelAt (x, y))
                        ++unlikeTheLook;
            EXPECT_EQ (unlikeTheLook, 0) << "the display draws the line as the look draws a label";

            // Exact at whole scales; through a fractional one JUCE rounds the outline's
            // antialiased fringe where a clip edge crosses it a level or two apart.
            const int tolerance = scale == 1.0f ? 0 : 2;
            int differing = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                {
                    // The channels are bytes, but their difference is computed as int, so a darker
                    // patched pixel gives a negative number for abs rather than wrapping round.
                    const auto a = patched.getPixelAt (x, y), b = expected.getPixelAt (x, y);
                    if (std::abs (a.getRed() - b.getRed()) > tolerance || std::abs (a.getGreen() - b.getGreen()) > tolerance
                        || std::abs (a.getBlue() - b.getBlue()) > tolerance || std::abs (a.getAlpha() - b.getAlpha()) > tolerance)
                        ++differing;
                }
            EXPECT_EQ (differing, 0) << oldText << " -> " << newText << ", area " << area.toString();
            display.setLookAndFeel (nullptr);
        }
    }

    // Equal texts need no repaint and must report an empty area.
    TimecodeDisplay display;
    display.setBounds (0, 0, 420, 28);
    EXPECT_TRUE (display.getChangedArea ("120.00 bpm", "120.00 bpm").isEmpty());
}

// The line is formatted again only for a change it shows, and then shows all of it: a field kept
// from the line before (the tempo's text, the last layout) must not outlive its value.
TEST (TimecodeDisplay, TheLineFollowsEveryChangeItShows)
{
    LiravaTest::ScopedSnapshotLook look;
    TimecodeDisplay display;
    display.setLookAndFeel (&look.get());
    display.setBounds (0, 0, 420, 28);

    // The last field says whether the text must differ from that of the step before, not from the
    // first line.
    struct Step { const char* what; Position position; bool changes; };
    // One display goes through these in order, so a value kept too long shows up in a later step.
    // 12.3454 s still rounds to 12345 ms, and 120.001 still prints as 120.00. In 3/8 a bar is 12 /
    // 8 = 1 quarter, so one 960th of a quarter more is 3 of the line's ticks, from 3|1|000 to
    // 3|1|003.
    const Step steps[] = {
        { "the first line", shown (120, 4, 4, 12.345, 2.0, false), true },
        { "under a millisecond later", shown (120, 4, 4, 12.3454, 2.0, false), false },
        { "a millisecond later", shown (120, 4, 4, 12.346, 2.0, false), true },
        { "a tempo of the same text", shown (120.001, 4, 4, 12.346, 2.0, false), false },
        { "another tempo", shown (99.5, 4, 4, 12.346, 2.0, false), true },
        { "another signature", shown (99.5, 3, 4, 12.346, 2.0, false), true },
        { "another denominator", shown (99.5, 3, 8, 12.346, 2.0, false), true },
        { "a tick later", shown (99.5, 3, 8, 12.346, 2.0 + 1.0 / 960.0, false), true },
        { "playing", shown (99.5, 3, 8, 12.346, 2.0 + 1.0 / 960.0, true), true },
        { "the first position again", shown (120, 4, 4, 12.345, 2.0, false), true },
        { "an hour back", shown (120, 4, 4, -3600.5, 2.0, false), true },
    };
    // Starts empty, so the first line counts as a change.
    juce::String before;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        display.formatTransportText (step.position);
        // The static function works from the position alone, so any difference must come from
        // something the display kept from an earlier line.
        EXPECT_EQ (display.getText(), TimecodeDisplay::makeTransportText (step.position));
        EXPECT_EQ (display.getText() != before, step.changes) << display.getText();

        // What paints is the line now shown, as the look would draw it.
        juce::Image drawn (juce::Image::ARGB, 420, 28, true), byTheLook (juce::Image::ARGB, 420, 28, true);
        // Checks the picture as well as the text, since a layout kept from an earlier line could
        // paint old glyphs under a correct getText().
        paintDisplay (display, drawn, 1.0f);
        paintWithTheLook (display, byTheLook, 1.0f);
        int unlike = 0;
        for (int y = 0; y < 28; ++y)
            for (int x = 0; x < 420; ++x)
                unlike += drawn.getPixelAt (x, y) != byTheLook.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (unlike, 0);
        // Updated after the checks, so the next step is compared with this line.
        before = display.getText();
    }
    // -3600.5 s is -3600500 ms: hour -1 with 500 ms left over. Two quarters into 4/4 is beat 3,
    // and tempo and signature are back to their first values.
    EXPECT_EQ (before, "120.00 bpm, 4/4  -  -1:00:00.500  -  1|3|000");
    display.setLookAndFeel (nullptr);
}
