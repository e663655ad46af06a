// The knob with MIDI-controller support: layout with the indicator offset, the two display modes,
// the readout of the parameter at the controller's position, an owner's poll of the processor's
// controller state, the take-over by a press, a wheel turn or a drag on the shown controller slider
// (real input; the host sees one gesture), the entry field in mode 1, the lamp's fade under the
// readout highlight, and goldens of both modes.
#include "KnobTestSupport.h"
#include "ScreenTestSupport.h"
#include "SnapshotSupport.h"

#include "engine/MidiControlMap.h"
#include "engine/ParameterIds.h"
#include "plugin/PluginProcessor.h"
#include "ui/editor/MidiControlledKnobs.h"
#include "ui/kit/LiravaKnobWithMidiCCSupport.h"
#include "ui/kit/LiravaLook.h"

namespace
{
using namespace Zel::lrva;
using MidiKnob = LiravaKnobWithMidiCCSupport;
// Base time in milliseconds for the update() calls that drive the animations and the lamp by hand.
// The tests add offsets to it, so no result depends on how fast the machine runs.
constexpr double liravaKnobWithMidiCCSupportStart = 90000.0;

// JUCE keeps children in z-order, back to front, so a higher index means nearer the front. The
// child must already have a parent, because the parent pointer is used unchecked.
int indexOf (const juce::Component& child) { return child.getParentComponent()->getIndexOfChildComponent (&child); }

TEST (LiravaKnobWithMidiCCSupport, LayoutWithTheIndicatorOffset)
{
    // Declared before the knobs, so it is destroyed after them and they have this look for their
    // whole life.
    LiravaTest::ScopedSnapshotLook look;

    struct Case
    {
        KnobType type;
        int offset, width;
        juce::Rectangle<int> sliders, readout, indicator;
    };
    // The sliders are centred on the full width, whatever the offset: (58 - 50) / 2 = 4, and (4 -
    // 66) / 2 = -31 when the knob is too narrow. The readout is the width less the offset, stopped
    // at 0. The indicator's x is the offset plus the smaller of width - 10 and width / 2 + 18, so
    // for width 58 it is 6 + min (48, 47) = 53, and its y is 4 below the readout's.
    const Case cases[] = {
        { Small, 6, 58, { 4, 24, 50, 50 }, { -2, 73, 52, 18 }, { 53, 77, 10, 10 } },     // 6 + min (48, 47)
        { Medium, 0, 90, { 12, 24, 66, 66 }, { -2, 89, 90, 18 }, { 63, 93, 10, 10 } },   // min (80, 63)
        { Large, 0, 200, { 25, 24, 150, 150 }, { -2, 177, 200, 18 }, { 118, 181, 10, 10 } },
        { Small, 0, 40, { -5, 24, 50, 50 }, { -2, 73, 40, 18 }, { 30, 77, 10, 10 } },    // narrow: min (30, 38)
        { Medium, 6, 4, { -31, 24, 66, 66 }, { -2, 89, 0, 18 }, { 0, 93, 10, 10 } },      // 6 + min (-6, 20); readout width 0
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("offset " + juce::String (c.offset) + ", width " + juce::String (c.width));
        MidiKnob knob (c.offset);
        knob.setKnobType (c.type);
        knob.setBounds (0, 0, c.width, 200);

        EXPECT_EQ (knob.getSlider().getBounds(), c.sliders);
        EXPECT_EQ (knob.getMidiCCSlider().getBounds(), c.sliders);
        EXPECT_EQ (knob.getValueLabel().getBounds(), c.readout);
        EXPECT_EQ (knob.getIndicator().getBounds(), c.indicator);
        EXPECT_EQ (knob.getNameLabel().getBounds(), juce::Rectangle<int> (0, 0, c.width, 16));
        // The cast gives both pointers the same type, which a braced list in a range-for needs.
        // Both sliders have to carry the same type text, as either of them can be the one on show.
        for (auto* s : { (juce::Slider*) &knob.getSlider(), &knob.getMidiCCSlider() })
            EXPECT_EQ (s->getProperties()["LiravaKnobType"].toString(), c.type == Large ? "Large" : c.type == Medium ? "Medium" : "Small");
        EXPECT_EQ (knob.getKnobSliderAnimator().animator.getDurationMs(), c.type == Large ? 200.0 : 100.0);
    }
}

TEST (LiravaKnobWithMidiCCSupport, ModesShowOneSliderInFrontAndTheReadoutFollows)
{
    LiravaTest::ScopedSnapshotLook look;
    MidiKnob knob (0);
    knob.setBounds (0, 0, 90, 110);

    // Untouched: the user slider in front, the controller slider transparent behind it.
    EXPECT_EQ (knob.getName(), "LiravaKnobWithMidiCCSupport");
    EXPECT_EQ (knob.getMidiCCMode(), 0);
    EXPECT_EQ (knob.getSlider().getAlpha(), 1.0f);
    EXPECT_EQ (knob.getMidiCCSlider().getAlpha(), 0.0f);
    // A lower index is further back, so the transparent controller slider lies under the user
    // slider.
    EXPECT_LT (indexOf (knob.getMidiCCSlider()), indexOf (knob.getSlider()));
    EXPECT_EQ (knob.getMidiCCSlider().getRange(), juce::Range<double> (0.0, 127.0));
    EXPECT_EQ (knob.getMidiCCSlider().getInterval(), 0.1);
    EXPECT_EQ (knob.getMidiChannel(), -1);
    EXPECT_EQ (knob.getMidiController(), -1);
    EXPECT_TRUE (knob.getIndicator().isVisible());

    // The two sliders are set to disagree, so the readout tells which one it follows: 63.5 is half
    // of 127 and maps to the middle of -12 .. 12, which is 0.0, while the user slider stands at
    // 3.0.
    knob.getSlider().setRange (-12.0, 12.0, 0.1);
    knob.getSlider().setValue (3.0, juce::sendNotificationSync);
    knob.getMidiCCSlider().setValue (63.5, juce::sendNotificationSync);

    // Mode 1 is the one value that shows the controller. 2 and -1 are stored and reported back as
    // given but display like mode 0. Mode 1 comes twice in a row to show that setting it again
    // leaves the order and the readout as they were.
    struct Step { int mode; bool controllerShown; const char* readout; };
    for (const auto& s : { Step { 1, true, "0.0" }, Step { 0, false, "3.0" }, Step { 1, true, "0.0" }, Step { 1, true, "0.0" },
                           Step { 2, false, "3.0" }, Step { -1, false, "3.0" } })
    {
        SCOPED_TRACE ("mode " + juce::String (s.mode));
        knob.setMidiCCMode (s.mode);
        EXPECT_EQ (knob.getMidiCCMode(), s.mode);
        EXPECT_EQ (knob.getMidiCCSlider().getAlpha(), s.controllerShown ? 1.0f : 0.0f);
        EXPECT_EQ (knob.getSlider().getAlpha(), s.controllerShown ? 0.0f : 1.0f);
        EXPECT_EQ (indexOf (knob.getMidiCCSlider()) > indexOf (knob.getSlider()), s.controllerShown) << "the shown one in front";
        // A difference of exactly one means no other child sits between the two sliders, so
        // swapping them does not disturb the order of the labels and the indicator around them.
        EXPECT_EQ (indexOf (knob.getSlider()) - indexOf (knob.getMidiCCSlider()), s.controllerShown ? -1 : 1) << "directly behind";
        EXPECT_EQ (knob.getValueLabel().getText(), s.readout);
    }

    // In mode 1 the readout follows the controller, with the suffix.
    knob.setMidiCCMode (1);
    knob.setSuffix (" dB");
    // The full 127 is proportion 1.0, the top of the user slider's range, and the text is rebuilt
    // with the suffix set just before.
    knob.getMidiCCSlider().setValue (127.0, juce::sendNotificationSync);
    EXPECT_EQ (knob.getValueLabel().getText(), "12.0 dB");
}

TEST (LiravaKnobWithMidiCCSupport, MappedValueFollowsTheUserSlidersRange)
{
    LiravaTest::ScopedSnapshotLook look;
    MidiKnob knob (0);
    // With a skew of 0.3 the mapping is far from linear: proportion 0.5 gives 20 + 19980 x 0.5^(1
    // / 0.3), about 2002, where a linear mapping would give 10010. A mapping that ignored the skew
    // would fail at the half-way case.
    const juce::NormalisableRange<double> skewed (20.0, 20000.0, 0.0, 0.3);
    knob.getSlider().setNormalisableRange (skewed);

    struct Case { double controller, proportion; };
    // The proportion is the controller slider's snapped value over 127. 31.75 lies between two
    // steps and is rounded up to 31.8, so that is the number the expectation has to use.
    for (const auto& c : { Case { 0.0, 0.0 }, Case { 63.5, 0.5 }, Case { 127.0, 1.0 }, Case { 31.75, 31.8 / 127.0 } }) // steps of 0.1
    {
        SCOPED_TRACE (c.controller);
        knob.getMidiCCSlider().setValue (c.controller, juce::sendNotificationSync);
        EXPECT_NEAR (knob.getMappedValue(), skewed.convertFrom0to1 (c.proportion), 1.0e-6);
    }
}

//==============================================================================
/** A knob on the processor's "Output" parameter, as the expression section attaches it. */
class MidiKnobOnProcessor : public LiravaTest::AppTest
{
protected:
    // Puts the knob in the state each test starts from: channel 0, controller 7, and the readout
    // already in the parameter's text. The name and the type are set before the bounds.
    void SetUp() override
    {
        knob.setKnobType (Medium);
        knob.getNameLabel().setText ("Output", juce::dontSendNotification);
        knob.setMidiChannel (0);
        knob.setMidiController (7);
        knob.setBounds (10, 10, 90, 110);
        // The readout in the parameter's text, as the editor's binding leaves it (attachKnobSlider).
        knob.getSlider().onValueChange();
        // Attaching the slider and running its callback may have reported to the recorder, so it
        // is emptied last and each test counts just its own events.
        recorder.clear();
    }

    // The parameter holds a proportion from 0 to 1. This turns it into the parameter's own units,
    // which is what the readout shows and the tests compare.
    float valueOf() const { return parameter.convertFrom0to1 (parameter.getValue()); }

    /** The knob in a window of its own, on the screen. */
    std::unique_ptr<LiravaTest::ScopedOnScreen> showOnScreen()
    {
        // 120 x 140 leaves a margin of at least 10 around the knob at (10, 10) with its 90 x 110.
        // The caller has to hold on to the returned object for as long as it uses the pointer or
        // the keyboard on the knob.
        window.setSize (120, 140);
        window.addAndMakeVisible (knob);
        return std::make_unique<LiravaTest::ScopedOnScreen> (window);
    }

    /** The editor's per-frame poll of the knob's controller state. */
    void poll() { showMidiControllerState (processor.getMidiControlMap(), knob); }

    // Members are destroyed from the last to the first, so the order here matters: the attachment
    // goes while the slider and the parameter still exist, the knob goes before the window that
    // may be its parent, and the processor goes last.
    AudioPluginAudioProcessor processor;
    juce::RangedAudioParameter& parameter = *processor.getParameters().getParameter (ParamID::Output.toString());
    // A reference into the processor's own map. What a test writes here is what the next poll()
    // reads, so no MIDI message has to be sent.
    MidiControlState& control = processor.getMidiControlMap().at (getMidiControlledParameterId (7));
    LiravaTest::GestureRecorder recorder { processor, parameter };
    juce::Component window;
    MidiKnob knob { 6 };
    // Links both ways: a change of the parameter moves the slider, and a change of the slider
    // reaches the parameter and so the host. The controller slider has no such link, which is why
    // showing it leaves the parameter alone.
    juce::SliderParameterAttachment attachment { parameter, knob.getSlider() };
};

TEST_F (MidiKnobOnProcessor, AnOwnersPollSwitchesModesShowsTheControllerAndBlinks)
{
    auto& lamp = knob.getIndicator();
    // The lamp has an updater of its own, apart from the knob's, so its blink is timed by the
    // calls on this clock.
    auto& clock = lamp.getUpdater();
    double now = liravaKnobWithMidiCCSupportStart;

    // The first three fields are written into the controller state before the poll, the last three
    // are what the knob must show after it.
    struct Poll { bool active; int value; bool changed; int mode; const char* readout; bool blinks; };
    const Poll polls[] = {
        { false, 0, false, 0, "0.0", false },    // idle: the parameter's own value
        { true, 127, true, 1, "12.0", true },    // the controller moves: mode 1, its value, a blink
        { true, 127, false, 1, "12.0", false },  // held: no new value, no blink
        { true, 0, true, 1, "-12.0", true },
        { true, 95, true, 1, "6.0", true },      // 95 / 127 of -12 .. 12 is 5.95
        { false, 95, false, 0, "0.0", false },   // let go: back to the parameter, which it never moved
    };

    for (const auto& p : polls)
    {
        SCOPED_TRACE ("controller " + juce::String (p.value) + (p.active ? " active" : " idle"));
        // All three fields are written before the poll, which stands for one frame of the editor.
        // With active set but changed clear, the value is shown again without a new blink.
        control.value = p.value;
        control.active = p.active;
        control.changed = p.changed;
        poll();

        EXPECT_EQ (knob.getMidiCCMode(), p.mode);
        EXPECT_EQ (knob.getValueLabel().getText(), p.readout);
        // The first update after the poll lights the lamp if a blink was asked for. The second, 60
        // ms later, is past the 50 ms a blink lasts. The extra millisecond at the end keeps the
        // time moving forward into the next row.
        clock.update (now);
        EXPECT_EQ (lamp.isLit(), p.blinks);
        now += 60.0;
        clock.update (now);
        EXPECT_FALSE (lamp.isLit()) << "dark again after 50 ms";
        now += 1.0;
    }

    // The user slider and its attachment were not touched in any row, so the parameter still has
    // its default and not even an empty gesture was opened.
    EXPECT_FLOAT_EQ (valueOf(), 0.0f);
    EXPECT_TRUE (recorder.events.empty()) << "showing the controller changes nothing in the host";
}

TEST_F (MidiKnobOnProcessor, TheEntryFieldInMode1ShowsTheReadoutsNumber)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    const auto screen = showOnScreen();

    // The controller is at 100 while the parameter is still 0.0, so 6.9 in the field can come from
    // the mapped readout alone, neither from the raw controller value nor from the parameter.
    knob.getMidiCCSlider().setValue (100.0, juce::sendNotificationSync); // -12 + 24 x 100 / 127 = 6.897...
    knob.setMidiCCMode (1);
    auto& readout = knob.getValueLabel();
    ASSERT_EQ (readout.getText(), "6.9");

    ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (readout, readout.getLocalBounds().getCentre()));
    // One quick click: a press JUCE sees held past 300 ms is a drag, and opens no field.
    ASSERT_TRUE (LiravaTest::clickPointerButton (1));
    // The field opens asynchronously, and typing before it has the keyboard focus would go
    // elsewhere. The wait therefore asks for both, for up to 3 seconds.
    ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return readout.getCurrentTextEditor() != nullptr
                                                              && readout.getCurrentTextEditor()->hasKeyboardFocus (true); }, 3000));
    EXPECT_EQ (readout.getCurrentTextEditor()->getText(), "6.9") << "the number the readout stands for, not 100";
    EXPECT_EQ (knob.getMidiCCMode(), 1) << "opening the field takes nothing over";
    EXPECT_FALSE (knob.getIndicator().isVisible());

    // The typed value switches to mode 0 before it is applied.
    struct ModeAtChange : juce::Slider::Listener
    {
        // Notes the mode at the moment of each change. Were the value applied first and the mode
        // switched afterwards, this would record a 1, though the state at the end would look the
        // same.
        void sliderValueChanged (juce::Slider*) override { modes.push_back (knob.getMidiCCMode()); }
        explicit ModeAtChange (MidiKnob& k) : knob (k) {}
        MidiKnob& knob;
        std::vector<int> modes;
    } modeAtChange (knob);
    knob.getSlider().addListener (&modeAtChange);

    // The line feed is the return key that commits the text and closes the field.
    ASSERT_TRUE (LiravaTest::typeOnKeyboard ("-2.5\n"));
    ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return readout.getCurrentTextEditor() == nullptr; }, 3000));
    knob.getSlider().removeListener (&modeAtChange);

    EXPECT_FLOAT_EQ (valueOf(), -2.5f);
    EXPECT_EQ (knob.getMidiCCMode(), 0);
    // One entry means one change, and its value 0 means the mode had been switched by then. The
    // braces make a vector holding the element 0, not an empty one.
    EXPECT_EQ (modeAtChange.modes, std::vector<int> { 0 });
    EXPECT_EQ (readout.getText(), "-2.5");
    EXPECT_TRUE (knob.getIndicator().isVisible()) << "shown again when the field closes";
    EXPECT_TRUE (recorder.formsCompleteGestures());
    // The switch of mode and the typed value must reach the host as one undoable step, so a second
    // gesture that changes the value would be wrong.
    EXPECT_EQ (recorder.countChangingGestures(), 1) << recorder.describe();
}

TEST_F (MidiKnobOnProcessor, TheEntryFieldStaysOpenThroughTheOwnersPolls)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    const auto screen = showOnScreen();
    auto& readout = knob.getValueLabel();

    // Every poll sets the mode again and, while the controller is held, its value again: with
    // nothing new to show, the readout must not be rewritten, which would close the field.
    // Then a poll with something new (the controller takes over, or moves) shows it at once, and
    // the field, which started from the old number, goes.
    struct Case { const char* what; bool active; int value; const char* readout; int next; const char* nextReadout; };
    // Each row gives the state in which the field is opened, then the value that arrives while it
    // is open. The second starts at the value the first ended with, as a controller that is still
    // held does.
    const Case cases[] = {
        { "controller idle", false, 0, "0.0", 127, "12.0" },
        { "controller held", true, 127, "12.0", 0, "-12.0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        control.value = c.value;
        control.active = c.active;
        control.changed = false;
        poll();
        ASSERT_EQ (knob.getValueLabel().getText(), c.readout);

        ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (readout, readout.getLocalBounds().getCentre()));
        // One quick click: a press JUCE sees held past 300 ms is a drag, and opens no field.
        ASSERT_TRUE (LiravaTest::clickPointerButton (1));
        ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return readout.getCurrentTextEditor() != nullptr; }, 3000));

        // Polls come with every frame, so one alone would not show that repeating the same state
        // is harmless. Rewriting the label's text, even with equal text, would take the editor
        // away.
        for (int i = 0; i < 3; ++i)
            poll();

        EXPECT_NE (readout.getCurrentTextEditor(), nullptr) << "still open after the polls";
        EXPECT_EQ (knob.getMidiCCMode(), c.active ? 1 : 0);

        // Active and changed together make this poll a real movement of the controller, in the
        // first row also a change from mode 0 to mode 1.
        control.value = c.next;
        control.active = true;
        control.changed = true;
        poll();
        EXPECT_EQ (knob.getMidiCCMode(), 1);
        EXPECT_EQ (readout.getText(), c.nextReadout);
        EXPECT_EQ (readout.getCurrentTextEditor(), nullptr);
        // A failed EXPECT does not end the test, so the field is closed here in any event,
        // dropping its contents. With no field open the call does nothing.
        readout.hideEditor (true);
        ASSERT_TRUE (screen->moveAway());
    }
}

TEST_F (MidiKnobOnProcessor, ThePressWheelOrDragOnTheControllerTakesOverInOneGesture)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    const auto screen = showOnScreen();

    enum Action { press, wheel, drag };
    struct Case { Action action; float value, firstChange; const char* what; };
    // The start 95.25 is rounded to 95.3, and 95.3 / 127 of 24 above -12 is 6.009, or 6.0 in steps
    // of 0.1. The notch adds 0.15 x 0.195 x 24 = 0.70, giving 6.7. The drag adds 25 of 250 pixels,
    // a tenth of 24, giving 8.4. Its first change is still 6.0, as the take-over happens at the
    // press.
    const Case cases[] = {
        { press, 6.0f, 6.0f, "a press takes over at the controller's position (95.3 of 127 is +6.0)" },
        { wheel, 6.7f, 6.7f, "a notch up from there: 15 % of 0.195 of the travel, in one change" },
        { drag, 8.4f, 6.0f, "a drag 25 pixels up from there: a tenth of 24" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Puts the parameter back to 0, away from the controller's position, so the take-over is a
        // visible jump. This is a gesture too, which is why the recorder is cleared after it and
        // not before.
        knob.getSlider().setValueAsGesture (0.0);
        LiravaTest::ScopedOnScreen::settle (10);
        knob.getMidiCCSlider().setValue (95.25, juce::sendNotificationSync);
        knob.setMidiCCMode (1);
        recorder.clear();

        const auto centre = knob.getMidiCCSlider().getLocalBounds().getCentre();
        ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (knob.getMidiCCSlider(), centre));

        if (c.action == wheel)
        {
            ASSERT_TRUE (LiravaTest::turnPointerWheel (-1));
            LiravaTest::ScopedOnScreen::settle (30);
            // A wheel has no release, so its gesture stays open for a while after the notch and
            // ends by itself. The counts below would miss the end if they were read before that.
            ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([this] { return ! knob.getSlider().isWheelGestureOpen(); }, 3000));
            EXPECT_DOUBLE_EQ (knob.getMidiCCSlider().getValue(), 95.3) << "the notch turns the user's slider, not the controller's";
        }
        else
        {
            ASSERT_TRUE (LiravaTest::pressPointerButton (true));
            if (c.action == drag)
            {
                // Taken in screen coordinates once, before moving, so each step is measured from
                // the press. Five steps of 5 pixels, with y falling as the pointer goes up, make
                // the 25 of the table.
                const auto start = knob.getMidiCCSlider().localPointToGlobal (centre);
                for (int step = 1; step <= 5; ++step)
                {
                    LiravaTest::ScopedOnScreen::settle (15);
                    LiravaTest::movePointerOnScreen (start - juce::Point<int> (0, 5 * step));
                }
                LiravaTest::ScopedOnScreen::settle (15);
            }
            ASSERT_TRUE (LiravaTest::pressPointerButton (false));
        }
        LiravaTest::ScopedOnScreen::settle (40);

        EXPECT_EQ (knob.getMidiCCMode(), 0);
        EXPECT_NEAR (valueOf(), c.value, 1.0e-4f);
        EXPECT_EQ (knob.getValueLabel().getText(), juce::String (c.value, 1));
        EXPECT_TRUE (recorder.formsCompleteGestures()) << "the jump to the controller lies inside the gesture";
        EXPECT_EQ (recorder.count (LiravaTest::GestureRecorder::begin), 1) << recorder.describe();
        ASSERT_FALSE (recorder.events.empty());
        // The first event opens the gesture, so the second is the first value the host sees. For
        // the press and the drag it is the controller's position, for the wheel the position and
        // the notch together.
        EXPECT_NEAR (parameter.convertFrom0to1 (recorder.events[1].value), c.firstChange, 1.0e-4f) << "the take-over comes first";
        ASSERT_TRUE (screen->moveAway());
    }
}

TEST_F (MidiKnobOnProcessor, BothDrawingsShareTheHoverRun)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    // Made before the window appears, so that the animations take their time from the update()
    // calls in the test and not from the screen's frames.
    const juce::VBlankAnimatorUpdater::ScopedManualClock manualClock;
    const auto screen = showOnScreen();
    // Reads the hover progress that each slider carries as a property. The two are compared as a
    // pair because either slider may come to the front in the middle of a run.
    const auto factors = [this]
    {
        const juce::Identifier property ("AnimationFactor");
        return std::make_pair ((double) knob.getSlider().getProperties()[property], (double) knob.getMidiCCSlider().getProperties()[property]);
    };

    knob.setMidiCCMode (1);
    auto& updater = knob.getUpdater();
    // (33, 33) is the middle of the 66 pixel slider. In mode 1 the controller slider is in front,
    // so it is the one the pointer enters, and the user slider behind it has to follow.
    ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (knob.getMidiCCSlider(), { 33, 33 }));
    updater.update (liravaKnobWithMidiCCSupportStart);
    // The first update starts the run, so 40 ms is part of the way through the 100 ms of a medium
    // knob. Comparing here shows that the two move together, not just that they end alike.
    updater.update (liravaKnobWithMidiCCSupportStart + 40.0);
    EXPECT_EQ (factors().first, factors().second);
    EXPECT_GT (factors().first, 0.0);
    updater.update (liravaKnobWithMidiCCSupportStart + 100.0);
    EXPECT_EQ (factors(), std::make_pair (1.0, 1.0));

    ASSERT_TRUE (screen->moveAway());
    updater.update (liravaKnobWithMidiCCSupportStart + 200.0);
    updater.update (liravaKnobWithMidiCCSupportStart + 300.0);
    EXPECT_EQ (factors(), std::make_pair (0.0, 0.0));
}

TEST_F (MidiKnobOnProcessor, TheLampFadesOutUnderTheReadoutHighlight)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    const juce::VBlankAnimatorUpdater::ScopedManualClock manualClock;
    const auto screen = showOnScreen();
    auto& readout = knob.getValueLabel();
    // The knob is painted before the alpha is read, so the value belongs to the highlight's latest
    // step.
    const auto lampAlphaAfterPaint = [this]
    {
        LiravaTest::renderComponent (knob);
        return knob.getIndicator().getAlpha();
    };

    ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (readout, readout.getLocalBounds().getCentre()));
    knob.getUpdater().update (liravaKnobWithMidiCCSupportStart);
    EXPECT_EQ (lampAlphaAfterPaint(), 1.0f);
    knob.getUpdater().update (liravaKnobWithMidiCCSupportStart + 30.0);
    const auto factor = knob.getValueLabelFactor();
    ASSERT_GT (factor, 0.0f);
    ASSERT_LT (factor, 1.0f);
    // JUCE stores a component's alpha in 8 bits, so one step of 1 / 255 is the closest match that
    // can be asked for.
    EXPECT_NEAR (lampAlphaAfterPaint(), 1.0f - factor, 1.0f / 255.0f);
    knob.getUpdater().update (liravaKnobWithMidiCCSupportStart + 100.0);
    EXPECT_EQ (lampAlphaAfterPaint(), 0.0f);

    // The highlight: 50 % black from x = 1 - 2d to x = w + 2d - 1 of the readout row (d = 6).
    const auto image = LiravaTest::renderComponent (knob);
    // Two pixels below the top of the row. With w = 90 and d = 6 the highlight runs from -11 to
    // 101, so the first and the last column of the knob both lie inside it and read about half of
    // 255.
    const auto y = readout.getY() + 2;
    EXPECT_NEAR (image.getPixelAt (0, y).getAlpha(), 128, 2) << "the left edge does not follow the readout's x";
    EXPECT_NEAR (image.getPixelAt (89, y).getAlpha(), 128, 2) << "to w + 4d - 2 wide, past the knob's edge";

    ASSERT_TRUE (screen->moveAway());
    knob.getUpdater().update (liravaKnobWithMidiCCSupportStart + 200.0);
    knob.getUpdater().update (liravaKnobWithMidiCCSupportStart + 300.0);
    EXPECT_EQ (lampAlphaAfterPaint(), 1.0f) << "back when the pointer has gone";
}

//==============================================================================
TEST (LiravaKnobWithMidiCCSupportGoldens, Mode0AndMode1)
{
    LiravaTest::ScopedSnapshotLook look;
    MidiKnob knob (0);
    knob.setKnobType (Medium);
    knob.getNameLabel().setText ("Output", juce::dontSendNotification);
    knob.getSlider().setRange (-12.0, 12.0, 0.1);
    // The parameter reads -3.0 and the controller maps to -12 + 24 x 110 / 127, about 8.8, so the
    // two images differ in the pointer's position and in the readout.
    knob.getSlider().setValue (-3.0, juce::sendNotificationSync);
    knob.getMidiCCSlider().setValue (110.0, juce::sendNotificationSync);
    knob.setSize (90, 108);
    const auto background = look.get().findColour (LiravaLook::editorBackgroundColourId);

    EXPECT_TRUE (LiravaTest::matchesGolden (knob, "midi_knob_mode0", 2.0f, {}, background));

    knob.setMidiCCMode (1);
    knob.getIndicator().triggerBlinking();
    knob.getIndicator().getUpdater().update (liravaKnobWithMidiCCSupportStart);
    // The lamp is lit by the update above and stays so while no further update comes. Checking it
    // first tells a dark lamp apart from a drawing error in the golden.
    ASSERT_TRUE (knob.getIndicator().isLit());
    EXPECT_TRUE (LiravaTest::matchesGolden (knob, "midi_knob_mode1", 2.0f, {}, background));
}

} // namespace
