// The plain rotary knob: layout by type, the readout and its entry field (filter, parsing,
// clamping), the hover runs on a hand-driven clock, goldens, and real input on a window: drag,
// wheel, typed value and double-click reset each reach the attached parameter as gestures.
#include "KnobTestSupport.h"
#include "ScreenTestSupport.h"
#include "SnapshotSupport.h"

#include <optional>

#include "engine/ParameterIds.h"
#include "plugin/PluginProcessor.h"
#include "ui/kit/LiravaKnob.h"
#include "ui/kit/LiravaLook.h"

namespace
{
using namespace Zel::lrva;
constexpr double liravaKnobStart = 80000.0;
const juce::Identifier factorProperty ("AnimationFactor");
const juce::Identifier typeProperty ("LiravaKnobType");

double sliderFactor (const juce::Slider& slider) { return (double) slider.getProperties().getWithDefault (factorProperty, 0.0); }

TEST (LiravaKnob, LayoutByTypeAndWidth)
{
    LiravaTest::ScopedSnapshotLook look;

    struct Case
    {
        int type, width;
        juce::Rectangle<int> slider, readout;
        const char* property;
        double hoverMs;
    };
    const Case cases[] = {
        { Large, 200, { 25, 24, 150, 150 }, { 0, 177, 200, 18 }, "Large", 200.0 },
        { Medium, 90, { 12, 24, 66, 66 }, { 0, 89, 90, 18 }, "Medium", 100.0 },
        { Small, 70, { 10, 24, 50, 50 }, { 0, 73, 70, 18 }, "Small", 100.0 },
        { Small, 51, { 0, 24, 50, 50 }, { 0, 73, 51, 18 }, "Small", 100.0 },     // 51 / 2 truncates
        { 7, 70, { 10, 24, 50, 50 }, { 0, 73, 70, 18 }, "", 200.0 },              // unknown: Small's layout, no type text
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("type " + juce::String (c.type) + ", width " + juce::String (c.width));
        LiravaKnob knob;
        knob.setKnobType ((KnobType) c.type);
        knob.setBounds (0, 0, c.width, 200);

        EXPECT_EQ (knob.getName(), "LiravaKnob");
        EXPECT_EQ (knob.getSlider().getBounds(), c.slider);
        EXPECT_EQ (knob.getValueLabel().getBounds(), c.readout);
        EXPECT_EQ (knob.getNameLabel().getBounds(), juce::Rectangle<int> (0, 0, c.width, 16));
        EXPECT_EQ (knob.getSlider().getProperties()[typeProperty].toString(), c.property);
        EXPECT_EQ (knob.getKnobSliderAnimator().animator.getDurationMs(), c.hoverMs);
    }
}

TEST (LiravaKnob, AsConstructed)
{
    LiravaTest::ScopedSnapshotLook look;
    LiravaKnob knob;
    auto& readout = knob.getValueLabel();
    const auto& colours = look.get();

    EXPECT_EQ (knob.getKnobType(), Medium);
    EXPECT_EQ (knob.getSlider().getProperties()[typeProperty].toString(), "Medium");
    EXPECT_EQ (knob.getSlider().getSliderStyle(), juce::Slider::RotaryVerticalDrag);
    EXPECT_EQ (knob.getSlider().getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_FALSE (knob.getSlider().isDoubleClickReturnEnabled()) << "the framework's defaults, until a parameter is attached";
    EXPECT_TRUE (knob.getNameLabel().getText().isEmpty());

    for (auto* label : { &knob.getNameLabel(), &readout })
    {
        EXPECT_EQ (label->getJustificationType(), juce::Justification::centred);
        EXPECT_EQ ((double) label->getProperties()["FixedFontPointHeight"], 14.0);
    }

    EXPECT_EQ (knob.getNameLabel().findColour (juce::Label::textColourId), colours.findColour (LiravaLook::knobNameTextColourId));
    EXPECT_EQ (readout.findColour (juce::Label::textColourId), colours.findColour (LiravaLook::knobValueTextColourId));
    EXPECT_EQ (readout.findColour (juce::Label::outlineWhenEditingColourId), juce::Colour (0x1AFFFFFFu));
    EXPECT_EQ (readout.findColour (juce::Label::backgroundWhenEditingColourId), juce::Colour (0x80000000u));
    EXPECT_EQ (readout.findColour (juce::Label::textWhenEditingColourId), colours.findColour (LiravaLook::valueTextColourId));
    EXPECT_TRUE (readout.isEditableOnSingleClick());
    EXPECT_FALSE (readout.isEditableOnDoubleClick());
    EXPECT_FALSE (readout.doesLossOfFocusDiscardChanges());

    // The readout follows the slider, with the suffix when there is one.
    knob.getSlider().setRange (0.0, 10.0, 0.5);
    knob.getSlider().setValue (2.5, juce::sendNotificationSync);
    EXPECT_EQ (readout.getText(), "2.5");
    knob.setSuffix (" st");
    EXPECT_EQ (readout.getText(), "2.5 st");
}

TEST (LiravaKnob, EntriesAreParsedClampedAndFormatted)
{
    struct Entry { const char* typed; double minimum, maximum; std::optional<double> value; };
    const Entry entries[] = {
        { "+5", 0.0, 10.0, 5.0 },
        { "5.5.5", 0.0, 10.0, 5.5 },   // parsing stops at the second point
        { "20", 0.0, 10.0, 10.0 },     // above the maximum: the maximum
        { "-4", 2.0, 10.0, 2.0 },      // below the minimum: the minimum
        { "-", 0.0, 10.0, 0.0 },       // no digits read as 0
        { "3", 5.0, 1.0, 5.0 },        // a range upside down keeps to its minimum
        { "", 0.0, 10.0, std::nullopt },
    };
    for (const auto& e : entries)
    {
        SCOPED_TRACE (juce::String ("'") + e.typed + "'");
        EXPECT_EQ (KnobReadout::parseEntry (e.typed, e.minimum, e.maximum), e.value);
    }

    struct Shown { double value, interval; const char* text; };
    for (const auto& c : { Shown { 3.0, 0.5, "3.0" }, Shown { 3.0, 1.0, "3" }, Shown { 2.26, 0.01, "2.3" }, Shown { 250.0, 5.0, "250" },
                           Shown { -0.04, 0.1, "-0.0" }, Shown { 2.5, 1.0, "2.5" } })
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (KnobReadout::formatForEntry (c.value, c.interval), c.text);
    }
}

TEST (LiravaKnob, WheelStepsAreTheFrameworks)
{
    // The knob frames a wheel turn as one gesture but turns it as far as a plain slider would.
    struct Case { double minimum, maximum, interval, skew, start; float delta; bool reversed; };
    const Case cases[] = {
        { 0.0, 100.0, 1.0, 1.0, 50.0, 50.0f / 256.0f, false },  // one notch of an X wheel
        { -12.0, 12.0, 0.1, 1.0, 0.0, -50.0f / 256.0f, false },
        { 0.0, 100.0, 1.0, 1.0, 99.0, 1.0f, false },             // up to the end, and no further
        { 20.0, 20000.0, 0.0, 0.3, 1000.0, 0.1f, true },
    };

    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.minimum) + ".." + juce::String (c.maximum));
        KnobSlider knobSlider;
        juce::Slider reference;
        for (auto* s : { (juce::Slider*) &knobSlider, &reference })
        {
            setUpKnobSliderStyle (*s);
            s->setNormalisableRange ({ c.minimum, c.maximum, c.interval, c.skew });
            s->setValue (c.start);
            s->setSize (66, 66);
        }

        juce::MouseWheelDetails wheel { 0.0f, c.delta, c.reversed, false, false };
        for (int notch = 1; notch <= 4; ++notch)
        {
            const auto time = juce::Time (1000000 + notch * 40);
            for (auto* s : { (juce::Slider*) &knobSlider, &reference })
                s->mouseWheelMove (juce::MouseEvent (source, { 33.0f, 33.0f }, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, s, s,
                                                     time, { 33.0f, 33.0f }, time, 1, false), wheel);
            EXPECT_DOUBLE_EQ (knobSlider.getValue(), reference.getValue()) << "notch " << notch;
        }
        EXPECT_NE (knobSlider.getValue(), c.start);
        knobSlider.endWheelGesture();
    }
}

//==============================================================================
/** The knob's parent: counts the wheel events that reach it. */
struct WheelCountingWindow : juce::Component
{
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheelEvents; }
    int wheelEvents = 0;
};

/** A knob attached to one of the processor's parameters on a window of its own, with what the
    host hears of that parameter. */
class KnobOnScreen : public LiravaTest::AppTest
{
protected:
    void SetUp() override
    {
        LIRAVA_SKIP_WITHOUT_SCREEN();
        knob.setKnobType (Medium);
        knob.getNameLabel().setText ("Formant", juce::dontSendNotification);
        knob.setBounds (10, 10, 90, 110);
        window.setSize (220, 240);
        window.addAndMakeVisible (knob);
        attach (ParamID::Formant);
        screen = std::make_unique<LiravaTest::ScopedOnScreen> (window);
        ASSERT_TRUE (knob.isShowing());
        recorder->clear();
    }

    void TearDown() override
    {
        screen.reset();
        attachment.reset();
    }

    void attach (const juce::Identifier& id)
    {
        attachment.reset();
        recorder.reset();
        parameter = processor.getParameters().getParameter (id.toString());
        attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, knob.getSlider());
        recorder = std::make_unique<LiravaTest::GestureRecorder> (processor, *parameter);
    }

    float valueOf() const { return parameter->convertFrom0to1 (parameter->getValue()); }

    /** Clicks the readout and waits for its entry field to have the keyboard focus. */
    juce::TextEditor* openEntryField()
    {
        auto& readout = knob.getValueLabel();
        if (! LiravaTest::ScopedOnScreen::movePointerTo (readout, readout.getLocalBounds().getCentre()))
            return nullptr;
        click();
        if (! LiravaTest::runPostedTasksUntil ([&] { return readout.getCurrentTextEditor() != nullptr
                                                            && readout.getCurrentTextEditor()->hasKeyboardFocus (true); }, 3000))
            return nullptr;
        return readout.getCurrentTextEditor();
    }

    /** Types the text and Return into the open entry field and waits for it to close. */
    bool commitEntry (const juce::String& typed)
    {
        auto& readout = knob.getValueLabel();
        return LiravaTest::typeOnKeyboard (typed + "\n")
            && LiravaTest::runPostedTasksUntil ([&] { return readout.getCurrentTextEditor() == nullptr; }, 3000);
    }

    juce::Point<int> sliderCentre() const { return knob.getSlider().getLocalBounds().getCentre(); }

    // A quick click: the readout opens its entry field and the slider counts double clicks
    // only for presses JUCE does not take for a drag (held under 300 ms).
    static void click (int clicks = 1)
    {
        ASSERT_TRUE (LiravaTest::clickPointerButton (clicks));
        LiravaTest::ScopedOnScreen::settle (40);
    }

    AudioPluginAudioProcessor processor; // installs the editor's look as the default
    juce::RangedAudioParameter* parameter = nullptr;
    WheelCountingWindow window;
    LiravaKnob knob;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
    std::unique_ptr<LiravaTest::GestureRecorder> recorder;
    std::unique_ptr<LiravaTest::ScopedOnScreen> screen;
};

// A test that stops at a failed check between its press and its release must not leave the
// server's button down: every later test's press would then never arrive.
TEST (ScreenLock, HandsThePointerOnWithItsButtonUp)
{
    if (! LiravaTest::hasScreen())
        GTEST_SKIP() << "no screen";
    {
        LiravaTest::ScopedScreenLock screen;
        ASSERT_FALSE (LiravaTest::isPointerButtonDown());
        ASSERT_TRUE (LiravaTest::movePointerOnScreen ({ 2, 2 }));
        ASSERT_TRUE (LiravaTest::pressPointerButton (true));
        ASSERT_TRUE (LiravaTest::isPointerButtonDown()) << "the server saw the press";
    }
    EXPECT_FALSE (LiravaTest::isPointerButtonDown());
}

TEST_F (KnobOnScreen, ADragIsOneGesture)
{
    ASSERT_FLOAT_EQ (valueOf(), 50.0f);
    ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (knob.getSlider(), sliderCentre()));
    const auto start = knob.getSlider().localPointToGlobal (sliderCentre());

    ASSERT_TRUE (LiravaTest::pressPointerButton (true));
    ASSERT_TRUE (LiravaTest::waitForPointerButton (true));
    LiravaTest::ScopedOnScreen::settle (20);
    for (int step = 1; step <= 5; ++step)
    {
        LiravaTest::movePointerOnScreen (start - juce::Point<int> (0, 10 * step));
        LiravaTest::ScopedOnScreen::settle (20);
    }
    ASSERT_TRUE (LiravaTest::pressPointerButton (false));
    ASSERT_TRUE (LiravaTest::waitForPointerButton (false));
    LiravaTest::ScopedOnScreen::settle (30);

    // 50 pixels up of the framework's 250 for the whole travel.
    EXPECT_NEAR (valueOf(), 70.0f, 1.0f);
    EXPECT_EQ (knob.getValueLabel().getText(), parameter->getCurrentValueAsText());
    EXPECT_TRUE (recorder->formsCompleteGestures());
    EXPECT_EQ (recorder->count (LiravaTest::GestureRecorder::begin), 1) << recorder->describe();
    EXPECT_GE (recorder->count (LiravaTest::GestureRecorder::change), 2) << "the host follows the drag";
}

TEST_F (KnobOnScreen, AWheelTurnIsOneGestureThatEndsWhenTheWheelRests)
{
    ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (knob.getSlider(), sliderCentre()));

    for (int notch = 0; notch < 3; ++notch)
    {
        ASSERT_TRUE (LiravaTest::turnPointerWheel (-1));
        LiravaTest::ScopedOnScreen::settle (40);
    }

    // Each notch moves 15 % of 0.195 of the travel, snapped: 50 -> 53 -> 56 -> 59.
    EXPECT_FLOAT_EQ (valueOf(), 59.0f);
    EXPECT_TRUE (knob.getSlider().isWheelGestureOpen());
    EXPECT_EQ (recorder->count (LiravaTest::GestureRecorder::begin), 1) << recorder->describe();
    EXPECT_EQ (recorder->count (LiravaTest::GestureRecorder::change), 3);
    EXPECT_EQ (recorder->count (LiravaTest::GestureRecorder::end), 0) << "still turning";

    ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([this] { return ! knob.getSlider().isWheelGestureOpen(); }, 3000));
    EXPECT_TRUE (recorder->formsCompleteGestures());
    EXPECT_EQ (recorder->countChangingGestures(), 1);

    // A turn down after the rest is a gesture of its own; a press ends it at once.
    recorder->clear();
    ASSERT_TRUE (LiravaTest::turnPointerWheel (1));
    LiravaTest::ScopedOnScreen::settle (40);
    EXPECT_FLOAT_EQ (valueOf(), 56.0f);
    click();
    EXPECT_FALSE (knob.getSlider().isWheelGestureOpen());
    EXPECT_TRUE (recorder->formsCompleteGestures());
    EXPECT_EQ (recorder->countChangingGestures(), 1) << "the press's own gesture changes nothing";

    // Taking the knob out of its window mid-turn ends the gesture (and its timer) at once.
    recorder->clear();
    ASSERT_TRUE (LiravaTest::turnPointerWheel (-1));
    LiravaTest::ScopedOnScreen::settle (40);
    ASSERT_TRUE (knob.getSlider().isWheelGestureOpen());
    window.removeChildComponent (&knob);
    EXPECT_FALSE (knob.getSlider().isWheelGestureOpen());
    EXPECT_TRUE (recorder->formsCompleteGestures());
    window.addAndMakeVisible (knob);
}

TEST_F (KnobOnScreen, WheelEventsTheKnobHandledDoNotGoUpAgain)
{
    struct Case { juce::Component* over; juce::Point<int> at; int reachParent; float value; };
    auto& readout = knob.getValueLabel();
    const Case cases[] = {
        { &knob.getSlider(), sliderCentre(), 0, 53.0f },             // the slider turns; nothing goes up
        { &readout, readout.getLocalBounds().getCentre(), 1, 53.0f }, // the readout passes it up once, not twice
        { &knob.getNameLabel(), { 5, 8 }, 1, 53.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.over->getName() + " " + c.at.toString());
        window.wheelEvents = 0;
        ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (*c.over, c.at));
        ASSERT_TRUE (LiravaTest::turnPointerWheel (-1));
        LiravaTest::ScopedOnScreen::settle (40);
        EXPECT_EQ (window.wheelEvents, c.reachParent);
        EXPECT_FLOAT_EQ (valueOf(), c.value);
    }
}

TEST_F (KnobOnScreen, ATypedValueIsOneGesture)
{
    auto* editor = openEntryField();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getText(), "50") << "the plain number, all selected";
    EXPECT_EQ (editor->getHighlightedRegion(), juce::Range<int> (0, 2));
    EXPECT_EQ (editor->getJustificationType(), juce::Justification::centred);
    EXPECT_FALSE (editor->isPopupMenuEnabled());
    EXPECT_EQ (editor->getBorder(), juce::BorderSize<int> (0));

    // Typed over the selection; the letter and the space never get in.
    ASSERT_TRUE (LiravaTest::typeOnKeyboard ("8x 2"));
    ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return editor->getText() == "82"; }, 3000)) << editor->getText();
    EXPECT_TRUE (recorder->events.empty()) << "nothing reaches the host before the entry is committed";

    ASSERT_TRUE (commitEntry (""));
    EXPECT_FLOAT_EQ (valueOf(), 82.0f);
    EXPECT_EQ (knob.getValueLabel().getText(), "82");
    EXPECT_TRUE (recorder->formsCompleteGestures());
    EXPECT_EQ (recorder->count (LiravaTest::GestureRecorder::begin), 1) << recorder->describe();
    EXPECT_EQ (recorder->count (LiravaTest::GestureRecorder::change), 1);
}

// The knob paints its readout's highlight from what JUCE has seen of the pointer. Asking the X
// server instead (isMouseOver) from a paint reads the input events already on their way into
// Xlib's queue, where they wait until something more arrives on the connection: a press that came
// just before such a paint never reached the knob.
TEST_F (KnobOnScreen, APaintAsAPressArrivesLeavesThePressToJuce)
{
    auto& readout = knob.getValueLabel();
    ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (readout, readout.getLocalBounds().getCentre()));
    LiravaTest::ScopedOnScreen::settle (300);

    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    for (int round = 0; round < 3; ++round)
    {
        ASSERT_TRUE (LiravaTest::pressPointerButton (true));
        // The press is at the server and on its way: a paint now, as the window's frame would make it.
        (void) knob.createComponentSnapshot (knob.getLocalBounds());
        EXPECT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return mouse.isDragging(); }, 3000)) << round << ": the press did not arrive";
        ASSERT_TRUE (LiravaTest::pressPointerButton (false));
        ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return ! mouse.isDragging(); }, 3000)) << round;
        // The click opened the entry field; closed again for the next round.
        if (readout.getCurrentTextEditor() != nullptr)
            readout.hideEditor (true);
        LiravaTest::ScopedOnScreen::settle (50);
    }
}

TEST_F (KnobOnScreen, TypedEntriesAreFilteredParsedAndClamped)
{
    struct Case { const juce::Identifier& parameter; const char* typed; float value; const char* readout; int gestures; };
    const Case cases[] = {
        { ParamID::Formant, "+5", 5.0f, "5", 1 },
        { ParamID::Formant, "150", 100.0f, "100", 1 },     // above the maximum: the maximum
        { ParamID::Formant, "-4", 0.0f, "0", 1 },          // below the minimum: the minimum
        { ParamID::Formant, "7.6", 8.0f, "8", 1 },         // the parameter's steps
        { ParamID::Formant, "1234567", 100.0f, "100", 1 }, // the seventh character is refused
        { ParamID::Formant, "\b", 50.0f, "50", 0 },        // emptied: the readout comes back
        { ParamID::Output, "5.5.5", 5.5f, "5.5", 1 },      // parsing stops at the second point
        { ParamID::Output, "-20", -12.0f, "-12.0", 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("'") + c.typed + "' into " + c.parameter.toString());
        attach (c.parameter);
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
        LiravaTest::ScopedOnScreen::settle (10);
        recorder->clear();

        ASSERT_NE (openEntryField(), nullptr);
        ASSERT_TRUE (commitEntry (c.typed));

        EXPECT_FLOAT_EQ (valueOf(), c.value);
        EXPECT_EQ (knob.getValueLabel().getText(), c.readout);
        EXPECT_TRUE (recorder->formsCompleteGestures());
        EXPECT_EQ (recorder->count (LiravaTest::GestureRecorder::begin), c.gestures) << recorder->describe();
    }
}

TEST_F (KnobOnScreen, ADoubleClickResetsToTheDefaultInOneChangingGesture)
{
    knob.getSlider().setValueAsGesture (80.0);
    ASSERT_FLOAT_EQ (valueOf(), 80.0f);
    recorder->clear();

    ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (knob.getSlider(), sliderCentre()));
    click (2);

    EXPECT_FLOAT_EQ (valueOf(), 50.0f) << "the attachment's return value is the parameter's default";
    EXPECT_TRUE (recorder->formsCompleteGestures());
    EXPECT_EQ (recorder->countChangingGestures(), 1) << recorder->describe();
    EXPECT_EQ (recorder->count (LiravaTest::GestureRecorder::change), 1);
}

TEST_F (KnobOnScreen, HoverRunsOnAHandDrivenClock)
{
    const juce::VBlankAnimatorUpdater::ScopedManualClock manualClock;
    auto& updater = knob.getUpdater();
    EXPECT_TRUE (updater.isRegistered (knob.getKnobSliderAnimator().animator)) << "registered while showing";
    EXPECT_TRUE (updater.isRegistered (knob.getValueLabelAnimator().animator));

    struct Case { KnobType type; double durationMs; };
    for (const auto& c : { Case { Medium, 100.0 }, Case { Large, 200.0 }, Case { Small, 100.0 } })
    {
        SCOPED_TRACE (c.durationMs);
        knob.setKnobType (c.type);
        knob.setSize (c.type == Large ? 200 : 90, c.type == Large ? 200 : 110);
        ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (knob.getSlider(), sliderCentre()));
        updater.update (liravaKnobStart);
        EXPECT_EQ (sliderFactor (knob.getSlider()), 0.0);
        updater.update (liravaKnobStart + c.durationMs / 2.0);
        EXPECT_GT (sliderFactor (knob.getSlider()), 0.5) << "the standard easing rises fast";
        EXPECT_LT (sliderFactor (knob.getSlider()), 1.0);
        updater.update (liravaKnobStart + c.durationMs);
        EXPECT_EQ (sliderFactor (knob.getSlider()), 1.0);

        ASSERT_TRUE (screen->moveAway());
        updater.update (liravaKnobStart + 1000.0);
        EXPECT_EQ (sliderFactor (knob.getSlider()), 1.0) << "a run starts at the update after the exit";
        updater.update (liravaKnobStart + 1000.0 + c.durationMs);
        EXPECT_EQ (sliderFactor (knob.getSlider()), 0.0);
        EXPECT_EQ (knob.getValueLabelFactor(), 0.0f) << "the readout's run is apart";
    }
}

// On the display's own clock: an idle knob stops taking frames, and the pointer's entry and exit
// each bring them back for the whole run.
TEST_F (KnobOnScreen, AnIdleKnobTakesNoFramesUntilThePointerComes)
{
    auto* updater = dynamic_cast<juce::VBlankAnimatorUpdater*> (&knob.getUpdater());
    ASSERT_NE (updater, nullptr);
    const auto wait = [] (auto condition) { return LiravaTest::runPostedTasksUntil (condition, 5000); };

    EXPECT_TRUE (wait ([&] { return ! updater->isFollowingDisplay(); })) << "nothing runs on a knob left alone";

    ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (knob.getSlider(), sliderCentre()));
    EXPECT_TRUE (wait ([&] { return sliderFactor (knob.getSlider()) == 1.0; })) << "the fade-in runs on the display's frames";
    EXPECT_TRUE (wait ([&] { return ! updater->isFollowingDisplay(); }));

    ASSERT_TRUE (screen->moveAway());
    EXPECT_TRUE (wait ([&] { return sliderFactor (knob.getSlider()) == 0.0; })) << "and so does the fade-out";
    EXPECT_TRUE (wait ([&] { return ! updater->isFollowingDisplay(); }));

    ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (knob.getValueLabel(), knob.getValueLabel().getLocalBounds().getCentre()));
    EXPECT_TRUE (wait ([&] { return knob.getValueLabelFactor() == 1.0f; })) << "the readout's run too";
}

TEST_F (KnobOnScreen, TheReadoutHighlightShowsOnlyUnderThePointer)
{
    const juce::VBlankAnimatorUpdater::ScopedManualClock manualClock;
    auto& readout = knob.getValueLabel();
    const auto y = readout.getY() + readout.getHeight() / 2;
    const auto alphaAt = [this, y] (int x) { return LiravaTest::renderComponent (knob).getPixelAt (x, y).getAlpha(); };

    ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (readout, { 45, 9 }));
    knob.getUpdater().update (liravaKnobStart);
    knob.getUpdater().update (liravaKnobStart + 100.0);
    EXPECT_EQ (knob.getValueLabelFactor(), 1.0f);
    EXPECT_EQ (sliderFactor (knob.getSlider()), 0.0) << "the slider's run is apart";

    // 50 % black, one pixel inside the readout.
    EXPECT_EQ (alphaAt (0), 0);
    EXPECT_NEAR (alphaAt (1), 128, 2);
    EXPECT_NEAR (alphaAt (88), 128, 2);
    EXPECT_EQ (alphaAt (89), 0);

    ASSERT_TRUE (screen->moveAway());
    EXPECT_EQ (knob.getValueLabelFactor(), 1.0f) << "the fade-out has not run yet";
    EXPECT_EQ (alphaAt (1), 0) << "yet the highlight is gone at once";
}

TEST_F (KnobOnScreen, AnimatorsAreRegisteredOnlyWhileShowing)
{
    auto& updater = knob.getUpdater();
    window.removeChildComponent (&knob);
    EXPECT_EQ (updater.getNumEntries(), 0u);

    window.addAndMakeVisible (knob);
    EXPECT_TRUE (updater.isRegistered (knob.getKnobSliderAnimator().animator));
    EXPECT_TRUE (updater.isRegistered (knob.getValueLabelAnimator().animator));

    // A new type rebuilds the slider's run; the old one leaves the updater.
    knob.setKnobType (Large);
    EXPECT_EQ (updater.getNumEntries(), 2u);
    EXPECT_TRUE (updater.isRegistered (knob.getKnobSliderAnimator().animator));
}

//==============================================================================
/** A knob as the editor shows it, on the editor's background. */
struct KnobGolden
{
    explicit KnobGolden (KnobType type)
    {
        knob.setKnobType (type);
        knob.getNameLabel().setText ("Formant", juce::dontSendNotification);
        knob.getSlider().setRange (0.0, 100.0, 1.0);
        knob.getSlider().setValue (65.0, juce::sendNotificationSync);
        knob.setSize (type == Large ? 200 : type == Medium ? 90 : 70, type == Large ? 196 : type == Medium ? 108 : 92);
    }

    ::testing::AssertionResult matches (const juce::String& name)
    {
        return LiravaTest::matchesGolden (knob, name, 2.0f, {}, look.get().findColour (LiravaLook::editorBackgroundColourId));
    }

    LiravaTest::ScopedSnapshotLook look;
    LiravaKnob knob;
};

const char* typeName (KnobType type) { return type == Large ? "large" : type == Medium ? "medium" : "small"; }

TEST (LiravaKnobGoldens, NormalAndDisabled)
{
    for (const auto type : { Small, Medium, Large })
    {
        SCOPED_TRACE (typeName (type));
        KnobGolden scene (type);
        EXPECT_TRUE (scene.matches (juce::String ("lirava_knob_") + typeName (type)));
        scene.knob.setEnabled (false);
        EXPECT_TRUE (scene.matches (juce::String ("lirava_knob_") + typeName (type) + "_disabled"));
    }
}

TEST (LiravaKnobGoldens, Hovered)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    const juce::VBlankAnimatorUpdater::ScopedManualClock manualClock;

    for (const auto type : { Small, Medium, Large })
    {
        SCOPED_TRACE (typeName (type));
        KnobGolden scene (type);
        LiravaTest::ScopedOnScreen screen (scene.knob);
        ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (scene.knob.getSlider(), { 4, scene.knob.getSlider().getHeight() / 2 }));
        scene.knob.getUpdater().update (liravaKnobStart);
        scene.knob.getUpdater().update (liravaKnobStart + 200.0);
        ASSERT_EQ (sliderFactor (scene.knob.getSlider()), 1.0);
        EXPECT_TRUE (scene.matches (juce::String ("lirava_knob_") + typeName (type) + "_hover"));
    }
}

} // namespace
