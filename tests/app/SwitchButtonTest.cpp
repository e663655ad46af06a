// The switch: its colours and knob along the slide (the track half-way included), the slide on a
// hand-driven clock (ease-out, reversal from the far end, no slide without a change), the hover
// knob, the disabled look, and goldens.
#include "ButtonTestSupport.h"

#include "ui/kit/LiravaLook.h"
#include "ui/kit/LiravaSwitchButton.h"
#include "ui/kit/WidgetAnimation.h"

namespace
{
using namespace Zel::lrva;
using LiravaTest::ButtonOnScreen;
constexpr double switchButtonStart = 40000.0;

TEST (SwitchButton, TrackColourAndKnobAlongTheSlide)
{
    struct SlideCase { float position; juce::uint32 argb; float knobX; };
    const SlideCase cases[] = {
        { 0.0f,  0x33FFFFFF, 0.0f },  // off: white20
        { 1.0f,  0xFFFFBE1A, 12.0f }, // on: the accent
        { -0.5f, 0x33FFFFFF, -6.0f }, // the colour is limited to 0..1, the knob follows t as it is
        { 1.5f,  0xFFFFBE1A, 18.0f },
        // Half-way in position: hue 0.0596798, saturation 0.4490196, brightness 1, alpha byte 153.
        { 0.5f,  juce::Colour (0.0596798f, 0.4490196f, 1.0f, (juce::uint8) 153).getARGB(), 6.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        EXPECT_EQ (LiravaSwitchButton::getTrackColour (c.position).getARGB(), c.argb);
        EXPECT_EQ (LiravaSwitchButton::getKnobArea (c.position), juce::Rectangle<float> (c.knobX, 0.0f, 20.0f, 20.0f));
    }

    // Half-way as components, from what the colour itself reports.
    const auto half = LiravaSwitchButton::getTrackColour (0.5f);
    EXPECT_EQ (half.getAlpha(), 153);
    EXPECT_NEAR (half.getHue(), 0.0596798f, 0.004f);
    EXPECT_NEAR (half.getSaturation(), 0.4490196f, 0.004f);
    EXPECT_NEAR (half.getBrightness(), 1.0f, 0.004f);

    EXPECT_EQ (LiravaSwitchButton::getTrackArea(), juce::Rectangle<float> (2.0f, 2.0f, 28.0f, 16.0f));
    EXPECT_EQ (LiravaSwitchButton::getNominalBounds(), juce::Rectangle<int> (0, 0, 32, 20));
}

/** The colour a render shows on the track at the end away from the knob, over the editor's background. */
juce::Colour trackPixel (LiravaSwitchButton& button, LiravaTest::ScopedSnapshotLook& look)
{
    const auto x = button.getKnobPosition() < 0.5f ? 27 : 5;
    return LiravaTest::renderOnEditor (button, look).getPixelAt (2 * x, 20); // twice the size
}

void expectNear (juce::Colour actual, juce::Colour expected)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), 2);
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 2);
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 2);
}

TEST (SwitchButton, SlidesOnWithEaseOutAndColoursTheTrackOnTheWay)
{
    LiravaTest::ScopedSnapshotLook look;
    LiravaSwitchButton button;
    button.setBounds (LiravaSwitchButton::getNominalBounds());
    auto& updater = button.getAnimatorUpdater();
    const auto background = look.get().findColour (LiravaLook::editorBackgroundColourId);

    expectNear (trackPixel (button, look), background.overlaidWith (juce::Colour (0x33FFFFFFu)));

    // Turned on right after construction: the first change slides it.
    button.setToggleState (true, juce::sendNotification);
    EXPECT_EQ (updater.getNumEntries(), 1u) << "registered for the slide, on screen or not";
    updater.update (switchButtonStart);
    EXPECT_TRUE (button.isSliding());
    EXPECT_EQ (button.getKnobPosition(), 0.0f);

    for (const auto ms : { 25.0, 50.0, 75.0 })
    {
        SCOPED_TRACE (ms);
        updater.update (switchButtonStart + ms);
        const auto t = getEaseOutEasing() ((float) (ms / 100.0));
        EXPECT_NEAR (button.getKnobPosition(), t, 1.0e-6f);
        expectNear (trackPixel (button, look), background.overlaidWith (LiravaSwitchButton::getTrackColour (t)));
    }

    // Half-way in time the ease-out has the knob past half-way in position.
    updater.update (switchButtonStart + 50.0);
    EXPECT_GT (button.getKnobPosition(), 0.6f);

    updater.update (switchButtonStart + 100.0);
    EXPECT_FALSE (button.isSliding());
    EXPECT_EQ (button.getKnobPosition(), 1.0f);
    EXPECT_EQ (updater.getNumEntries(), 0u) << "the slide unregistered itself";
    expectNear (trackPixel (button, look), background.overlaidWith (juce::Colour (0xFFFFBE1Au)));
}

TEST (SwitchButton, OnlyAToggleChangeSlidesAndAReversalStartsFromTheFarEnd)
{
    LiravaSwitchButton button;
    auto& updater = button.getAnimatorUpdater();

    // Hover and press, and setting the state it has, start nothing.
    button.setState (juce::Button::buttonOver);
    button.setState (juce::Button::buttonDown);
    button.setState (juce::Button::buttonNormal);
    button.setToggleState (false, juce::sendNotification);
    EXPECT_EQ (updater.getNumEntries(), 0u);

    button.setToggleState (true, juce::sendNotification);
    updater.update (switchButtonStart);
    updater.update (switchButtonStart + 40.0);
    ASSERT_LT (button.getKnobPosition(), 1.0f);

    // Off during the slide towards on: the far end (fully on) at the next update, then back to 0.
    button.setToggleState (false, juce::sendNotification);
    updater.update (switchButtonStart + 50.0);
    EXPECT_TRUE (button.isSliding());
    EXPECT_EQ (button.getKnobPosition(), 1.0f);
    updater.update (switchButtonStart + 100.0);
    EXPECT_NEAR (button.getKnobPosition(), 1.0f - getEaseOutEasing() (0.5f), 1.0e-6f);
    updater.update (switchButtonStart + 150.0);
    EXPECT_FALSE (button.isSliding());
    EXPECT_EQ (button.getKnobPosition(), 0.0f);

    // Settled, the knob is drawn from the toggle state.
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (button.getKnobPosition(), 1.0f);
}

//==============================================================================
TEST (SwitchButton, HoverSwapsTheKnobAtOnceAndADisabledSwitchLooksNormal)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();

    for (const auto on : { false, true })
    {
        SCOPED_TRACE (on ? "on" : "off");
        LiravaTest::ScopedSnapshotLook look;
        LiravaSwitchButton button;
        button.setBounds (LiravaSwitchButton::getNominalBounds());
        button.setToggleState (on, juce::dontSendNotification);
        ButtonOnScreen screen (button, look);
        auto& updater = button.getAnimatorUpdater();
        updater.update (switchButtonStart); // even set without notification, on slides the knob across
        updater.update (switchButtonStart + 100.0);
        const auto normal = screen.render();

        ASSERT_TRUE (screen.enter ({ on ? 24 : 8, 10 })); // over the knob
        EXPECT_EQ (updater.getNumEntries(), 0u) << "no animation: the image changes at once";
        const auto hovered = screen.render();
        EXPECT_FALSE (LiravaTest::sameImage (hovered, normal)) << "the hover knob";
        EXPECT_EQ (hovered.getPixelAt (on ? 8 : 52, 20), normal.getPixelAt (on ? 8 : 52, 20)) << "the track is unchanged";

        const auto suffix = on ? juce::String ("on") : juce::String ("off");
        EXPECT_TRUE (LiravaTest::matchesGolden (hovered, "switch_" + suffix + "_hovered"));

        // Disabled under the pointer: drawn like the normal switch, and a click does nothing.
        button.setEnabled (false);
        EXPECT_TRUE (LiravaTest::sameImage (screen.render(), normal));
        ASSERT_TRUE (ButtonOnScreen::click());
        EXPECT_EQ (button.getToggleState(), on);
    }
}

TEST (SwitchButton, GoldensOffOnAndHalfWay)
{
    LiravaTest::ScopedSnapshotLook look;
    LiravaSwitchButton button;
    button.setBounds (LiravaSwitchButton::getNominalBounds());
    const auto background = look.get().findColour (LiravaLook::editorBackgroundColourId);
    auto& updater = button.getAnimatorUpdater();

    EXPECT_TRUE (LiravaTest::matchesGolden (button, "switch_off", 2.0f, {}, background));

    button.setToggleState (true, juce::sendNotification);
    updater.update (switchButtonStart);
    updater.update (switchButtonStart + 50.0);
    EXPECT_TRUE (LiravaTest::matchesGolden (button, "switch_halfway", 2.0f, {}, background));

    updater.update (switchButtonStart + 100.0);
    EXPECT_TRUE (LiravaTest::matchesGolden (button, "switch_on", 2.0f, {}, background));
}

} // namespace
