// The status message: its label's place with and without the icon, the spinner's endless turn on
// a hand-driven clock and on the display (standing still while hidden), what each icon kind
// draws, and goldens.
#include "KitWidgetTestSupport.h"

#include "ui/kit/LiravaLook.h"
#include "ui/kit/LiravaStatusMessage.h"
#include "ui/kit/Palette.h"

#include <cmath>

namespace
{
using namespace Zel::lrva;
using LiravaTest::clockStart;
constexpr float pi = juce::MathConstants<float>::pi;

// The count check is an EXPECT because gtest's ASSERT macros work only in functions returning
// void. Callers rely on the status message having exactly one label among its children.
juce::Label& labelOf (LiravaStatusMessage& status)
{
    const auto labels = LiravaTest::childrenOfType<juce::Label> (status);
    EXPECT_EQ (labels.size(), 1u);
    return *labels.front();
}

/** A point on the spinner's circle at an angle clockwise from twelve o'clock, at the scale. */
juce::Point<int> onCircle (float angle, float scale)
{
    // Sine feeds x and minus cosine feeds y, as y grows downwards and the angle starts at the top.
    // The centre is (7, 8) and the radius 6, scaled only at the end: a quarter turn at scale 4
    // gives x = (7 + 6) * 4 = 52 and y = 8 * 4 = 32.
    return { juce::roundToInt ((7.0f + 6.0f * std::sin (angle)) * scale), juce::roundToInt ((8.0f - 6.0f * std::cos (angle)) * scale) };
}

TEST (StatusMessage, TheLabelAsBuilt)
{
    // Declared ahead of the component, so the look is destroyed after it. The other tests here
    // keep the same order.
    LiravaTest::ScopedSnapshotLook look;
    LiravaStatusMessage status;
    auto& label = labelOf (status);
    EXPECT_EQ (label.getJustificationType(), juce::Justification::left);
    EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (Palette::white50));
    EXPECT_EQ ((double) label.getProperties()[LookProperty::fixedFontPointHeight], 14.0);
    EXPECT_FALSE (status.isProgressVisible());
    EXPECT_EQ (status.getProgressType(), 0);
    EXPECT_EQ (status.getSpinnerAngle(), 0.0f);

    status.setMessage ("Generating...");
    EXPECT_EQ (label.getText(), "Generating...");
}

TEST (StatusMessage, TheTextMovesOnlyWithTheIcon)
{
    LiravaTest::ScopedSnapshotLook look;

    struct PlacementCase { bool shown; int type; int x; };
    // Kind 7 is in the table to show that the indent depends on visibility alone: a kind with no
    // special meaning here moves the text by 18 just as 1 and 2 do.
    const PlacementCase cases[] = {
        { false, 0, 0 }, { false, 1, 0 }, { false, 2, 0 },  // hidden icon: the text starts at 0
        { true,  0, 18 }, { true,  1, 18 }, { true,  2, 18 }, { true, 7, 18 }, // shown: indented, whatever the kind
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.shown ? "shown " : "hidden ") + juce::String (c.type));
        // A new status message for each row, so that no kind or visibility carries over from the
        // row before.
        LiravaStatusMessage status;
        status.setBounds (0, 0, 300, 16);
        status.setProgressType (c.type);
        // This has to be checked between the two setters, while the icon is still hidden; after
        // the next call the label may have moved.
        EXPECT_EQ (labelOf (status).getX(), 0) << "the kind alone moves nothing";
        status.setProgressVisible (c.shown);
        // The label is shifted, not shrunk: shown, it runs from 18 to 318 and so ends 18 pixels
        // past its 300 pixel wide parent.
        EXPECT_EQ (labelOf (status).getBounds(), juce::Rectangle<int> (c.x, 0, 300, 16)) << "the label keeps the full width";
    }
}

TEST (StatusMessage, EachKindDrawsItsIcon)
{
    LiravaTest::ScopedSnapshotLook look;
    constexpr float scale = 4.0f;
    // The box is in image pixels, not component units: 16 by 17 at scale 4 is 64 by 68.
    const juce::Rectangle<int> icon (0, 0, 16 * (int) scale, 17 * (int) scale);

    struct IconCase { bool shown; int type; bool drawn; juce::uint32 colour; };
    // The colour in the undrawn rows is a filler. The loop leaves those rows before it compares
    // colours.
    const IconCase cases[] = {
        { true,  1, true,  Palette::accent },
        { true,  2, true,  Palette::success },
        { true,  0, false, 0 },
        { true,  3, false, 0 },
        { false, 1, false, 0 },
        { false, 2, false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.shown ? "shown " : "hidden ") + juce::String (c.type));
        LiravaStatusMessage status; // no text: only the icon can draw
        status.setBounds (0, 0, 120, 16);
        status.setProgressType (c.type);
        status.setProgressVisible (c.shown);
        const auto image = LiravaTest::renderComponent (status, scale);
        const auto drawn = LiravaTest::opaqueBounds (image);
        EXPECT_EQ (! drawn.isEmpty(), c.drawn);
        if (! c.drawn)
            continue;

        EXPECT_TRUE (icon.contains (drawn)) << "inside the icon box";
        // Edge pixels are blended by antialiasing, so the colour is read where the icon is most
        // opaque, and the alpha check confirms that this pixel is fully covered. The tolerance of
        // 3 leaves room for rounding in the tinting.
        const auto pixel = LiravaTest::mostOpaquePixel (image, drawn);
        EXPECT_EQ (pixel.getAlpha(), 255);
        EXPECT_NEAR (pixel.getRed(), juce::Colour (c.colour).getRed(), 3) << "the icon takes the colour, not its own pixels";
        EXPECT_NEAR (pixel.getGreen(), juce::Colour (c.colour).getGreen(), 3);
        EXPECT_NEAR (pixel.getBlue(), juce::Colour (c.colour).getBlue(), 3);
    }

    // Colours set on the status message come first.
    LiravaStatusMessage status;
    status.setBounds (0, 0, 120, 16);
    // The override is set on the component itself, not on the look, so it affects this one status
    // message. Opaque blue is then compared exactly, without the tolerance used above.
    status.setColour (LiravaLook::statusSpinnerColourId, juce::Colours::blue);
    status.setProgressType (1);
    status.setProgressVisible (true);
    const auto image = LiravaTest::renderComponent (status, scale);
    EXPECT_EQ (LiravaTest::mostOpaquePixel (image, icon), juce::Colours::blue);
}

TEST (StatusMessage, TheArcLeavesItsGapLeftOfTheStartAngle)
{
    LiravaTest::ScopedSnapshotLook look;
    constexpr float scale = 4.0f;
    LiravaStatusMessage status;
    status.setBounds (0, 0, 120, 16);
    status.setProgressType (1);
    status.setProgressVisible (true);
    // No update has run, so the spinner is still at its initial angle of 0.
    const auto image = LiravaTest::renderComponent (status, scale);

    // At angle 0 the arc runs clockwise from twelve o'clock round to 320 degrees.
    for (const auto degrees : { 10.0f, 90.0f, 180.0f, 270.0f, 310.0f })
        EXPECT_EQ (LiravaTest::alphaAt (image, onCircle (degrees * pi / 180.0f, scale).x, onCircle (degrees * pi / 180.0f, scale).y), 255) << degrees;
    // Minus 20 degrees is 340, the middle of the 40 degree gap between 320 and 360. The round ends
    // reach about 1 pixel into the gap from both sides, nearly 10 degrees at radius 6, so a point
    // nearer either end could touch the arc. At scale 4 the point is (20, 9).
    EXPECT_EQ (LiravaTest::alphaAt (image, onCircle (-20.0f * pi / 180.0f, scale).x, onCircle (-20.0f * pi / 180.0f, scale).y), 0)
        << "the gap sits just left of the top";

    // Its path: centre (7, 8), radius 6, 2 pixels wide with round ends.
    const auto arc = LiravaStatusMessage::makeSpinnerPath (0.0f);
    EXPECT_NEAR (arc.getBounds().getCentreX(), 7.0f, 0.6f);
    // The path is the centre line without its stroke, so its height is twice the radius, 12, and
    // its top is 8 - 6 = 2. With the 2 pixel stroke included the height would be 14.
    EXPECT_NEAR (arc.getBounds().getHeight(), 12.0f, 0.01f);
    EXPECT_NEAR (arc.getBounds().getY(), 2.0f, 0.01f);
}

TEST (StatusMessage, TheSpinnerTurnsOnceEveryTwoSecondsWithoutEnd)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    LiravaTest::ScopedSnapshotLook look;
    LiravaTest::WidgetWindow window;
    LiravaStatusMessage status;
    status.setBounds (10, 10, 200, 16);
    status.setProgressType (1);
    status.setProgressVisible (true);
    window.show (status);
    auto& updater = status.getUpdater();
    ASSERT_TRUE (updater.isRegistered (status.getAnimator())) << "registered while showing";

    struct Step { double ms; float angle; };
    // The angle is 2 pi * (ms mod 2000) / 2000. For 61500 the remainder is 1500, hence 1.5 pi. The
    // 0 ms row must stay first, because the others are measured from it. The 1999 and 2000 rows
    // sit on both sides of the wrap: just under 2 pi, then 0 and not 2 pi.
    const Step steps[] = {
        { 0.0,     0.0f },
        { 500.0,   0.5f * pi },       // a quarter turn clockwise
        { 1000.0,  pi },
        { 1999.0,  2.0f * pi * 1999.0f / 2000.0f },
        { 2000.0,  0.0f },            // back at twelve o'clock
        { 2500.0,  0.5f * pi },
        { 61500.0, 1.5f * pi },       // a minute on, still turning at the same pace
    };
    for (const auto& s : steps)
    {
        updater.update (clockStart + s.ms);
        EXPECT_NEAR (status.getSpinnerAngle(), s.angle, 1.0e-3f) << s.ms << " ms";
        EXPECT_GE (status.getSpinnerAngle(), 0.0f);
        EXPECT_LT (status.getSpinnerAngle(), 2.0f * pi);
    }
    EXPECT_FALSE (status.getAnimator().isComplete());

    // A quarter turn on, the gap sits left of three o'clock.
    updater.update (clockStart + 2500.0);
    const auto image = LiravaTest::renderComponent (status, 4.0f);
    // The gap has turned by 90 degrees along with the arc: its middle moves from 340 to 430, which
    // is 70. The point at 110 degrees is well inside the arc.
    EXPECT_EQ (LiravaTest::alphaAt (image, onCircle (70.0f * pi / 180.0f, 4.0f).x, onCircle (70.0f * pi / 180.0f, 4.0f).y), 0);
    EXPECT_EQ (LiravaTest::alphaAt (image, onCircle (110.0f * pi / 180.0f, 4.0f).x, onCircle (110.0f * pi / 180.0f, 4.0f).y), 255);

    // Only a drawn spinner takes the window's frames: another kind, or the icon hidden, leaves the
    // run unregistered. Drawn again, it stands where the time says, as if it had turned all along.
    struct Undrawn { int kind; bool shown; const char* name; };
    // Each case starts from a registered spinner and puts it back at the end, so each one tests
    // both leaving and rejoining the updater.
    for (const auto& u : { Undrawn { 2, true, "the check mark" }, Undrawn { 0, true, "no icon kind" }, Undrawn { 1, false, "the icon hidden" } })
    {
        status.setProgressType (u.kind);
        status.setProgressVisible (u.shown);
        EXPECT_FALSE (updater.isRegistered (status.getAnimator())) << u.name << ": no frames for a spinner nobody sees";
        status.setProgressType (1);
        status.setProgressVisible (true);
        EXPECT_TRUE (updater.isRegistered (status.getAnimator())) << u.name;
    }
    // 3000 ms is 1000 into the second turn, so pi. Had registering again restarted the run, this
    // first update after it would give 0.
    updater.update (clockStart + 3000.0);
    EXPECT_NEAR (status.getSpinnerAngle(), pi, 1.0e-3f);

    window.window.removeChildComponent (&status);
    EXPECT_FALSE (updater.isRegistered (status.getAnimator())) << "off screen, unregistered";
}

TEST (StatusMessage, OnTheDisplayTheSpinnerStandsStillWhileHidden)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    LiravaTest::ScopedSnapshotLook look;
    juce::Component window;
    window.setSize (220, 40);
    LiravaStatusMessage status;
    status.setBounds (10, 10, 200, 16);
    status.setProgressType (1);
    status.setProgressVisible (true);
    window.addAndMakeVisible (status);
    LiravaTest::ScopedOnScreen screen (window);

    // The window's vertical blank turns it.
    const auto first = status.getSpinnerAngle();
    // An ASSERT, since the checks that follow prove nothing about a spinner that never started to
    // turn.
    ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return status.getSpinnerAngle() != first; }, 3000));

    status.setVisible (false);
    // Read after hiding, so this is the angle at which the spinner stopped. A spinner still
    // running would turn 36 degrees in the 200 ms that follow, a tenth of its two seconds.
    const auto held = status.getSpinnerAngle();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (status.getSpinnerAngle(), held) << "hidden, it stands still";

    status.setVisible (true);
    EXPECT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return status.getSpinnerAngle() != held; }, 3000)) << "and turns again when shown";

    // The status message is still a visible child of the window here. Only the window leaves the
    // desktop, which is a different way to stop than hiding the spinner itself.
    window.removeFromDesktop();
    const auto closed = status.getSpinnerAngle();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (status.getSpinnerAngle(), closed) << "no window, no turning";
}

TEST (StatusMessage, Goldens)
{
    struct GoldenCase { const char* golden; bool shown; int type; float angle; const char* text; };
    const GoldenCase cases[] = {
        { "status_spinner",         true,  1, 0.0f,       "Generating voice..." },
        { "status_spinner_quarter", true,  1, 0.5f * pi, "Generating voice..." },
        { "status_check",           true,  2, 0.0f,       "Ready" },
        { "status_no_icon",         false, 2, 0.0f,       "Ready" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.golden);
        LiravaTest::ScopedSnapshotLook look;
        LiravaStatusMessage status;
        status.setBounds (0, 0, 200, 16);
        status.setMessage (c.text);
        status.setProgressType (c.type);
        status.setProgressVisible (c.shown);

        // The angle from a hand-driven run.
        status.getUpdater().addAnimator (status.getAnimator());
        status.getUpdater().update (clockStart);
        // Turns the wanted angle back into time: 0.5 pi gives 2000 * 0.25 = 500 ms after the first
        // update. For angle 0 both updates have the same time.
        status.getUpdater().update (clockStart + 2000.0 * c.angle / (2.0 * pi));
        ASSERT_NEAR (status.getSpinnerAngle(), c.angle, 1.0e-3f);

        // The footer colour is made opaque, so the image is compared over a solid background.
        EXPECT_TRUE (LiravaTest::matchesGolden (status, c.golden, 3.0f, {}, look.get().findColour (LiravaLook::footerBackgroundColourId).withAlpha (1.0f)));
    }
}

} // namespace

// This test stands outside the unnamed namespace, yet the using-directive inside it still applies
// here, which is why the kit's names need no prefix.
TEST (StatusMessage, OnlyADrawnSpinnerRepaintsEveryFrame)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    LiravaTest::ScopedSnapshotLook look;

    // Counts the paint calls and passes each on to the real paint, so the component draws as
    // usual.
    struct CountingStatus : LiravaStatusMessage
    {
        void paint (juce::Graphics& g) override
        {
            ++paints;
            LiravaStatusMessage::paint (g);
        }
        int paints = 0;
    };

    juce::Component window;
    window.setSize (220, 40);
    CountingStatus status;
    status.setBounds (10, 10, 200, 16);
    status.setMessage ("Loading");
    window.addAndMakeVisible (status);
    LiravaTest::ScopedOnScreen screen (window);

    struct RepaintCase { int kind; bool shown; bool repaints; };
    // One component goes through all rows, starting with the turning spinner. The later rows
    // therefore also show that the repaints stop once the spinner is replaced or hidden.
    for (const auto& c : { RepaintCase { 1, true, true }, RepaintCase { 2, true, false }, RepaintCase { 1, false, false }, RepaintCase { 0, true, false } })
    {
        SCOPED_TRACE (juce::String (c.kind) + (c.shown ? " shown" : " hidden"));
        status.setProgressType (c.kind);
        status.setProgressVisible (c.shown);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100); // the change itself paints
        // Reset only after the loop has run for 100 ms; otherwise the repaint caused by the
        // setters would count against the rows that expect none.
        status.paints = 0;
        // At 60 frames a second, 300 ms holds about 18 frames. Asking for more than 3 leaves room
        // for a slow display.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        if (c.repaints)
            EXPECT_GT (status.paints, 3) << "the spinner turns with the display";
        else
            EXPECT_EQ (status.paints, 0) << "nothing moves, nothing is painted";
    }
}
