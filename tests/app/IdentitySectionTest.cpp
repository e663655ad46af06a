// The identity column on a real processor: its children and knobs where the Parts put them, what
// each knob says from the start, every knob bound to its parameter both ways (a drag of the real
// pointer reaches the host as one gesture; the host's change, from any thread, moves the knob),
// the click tags counted through the editor's mouse delegate, its painting, and goldens of the
// column empty and with the demo voicebank's style.
#include "EditorTestSupport.h"
#include "IdentityTestSupport.h"
#include "ButtonTestSupport.h"
#include "KnobTestSupport.h"
#include "SnapshotSupport.h"

#include "plugin/EditorState.h"
#include "engine/ParameterIds.h"
#include "settings/analytics/AnalyticsEventContext.h"
#include "settings/analytics/AnalyticsMouseEventDelegate.h"
#include "ui/editor/IdentityPitchSection.h"
#include "ui/editor/IdentitySection.h"
#include "ui/editor/IdentityVariationSection.h"
#include "ui/kit/LiravaLook.h"
#include "ui/kit/animation/VBlankAnimatorUpdater.h"

#include <thread>

namespace
{
using namespace Zel::lrva;
using namespace LiravaTest;
using R = juce::Rectangle<int>;

// Fixture for the tests of the whole column. A test first gets a processor, may then set
// parameters or write a voicebank, and calls makeColumn() last, because the column is built on the
// processor and its editor state.
class IdentitySectionTest : public IdentityFixture
{
protected:
    // Needs a processor, which it dereferences. Parameter values set before this call are the ones
    // the knobs show at once; later ones reach them through the message thread.
    void makeColumn()
    {
        column = std::make_unique<IdentitySection> (*processor, processor->getEditorState());
        column->setSize (346, 540);
    }

    // The column goes first because it was built on references to the processor and its editor
    // state; only then does the base class tear down the rest.
    void TearDown() override
    {
        column.reset();
        IdentityFixture::TearDown();
    }

    // The id must name an existing parameter, as the pointer is dereferenced unchecked. Callers
    // convert with convertTo0to1() because the host side works in normalised values from 0 to 1.
    juce::RangedAudioParameter& parameter (const juce::Identifier& id)
    {
        return *processor->getParameters().getParameter (id.toString());
    }

    /** The five knobs of the column, with what the Parts say of each. */
    struct KnobCase
    {
        const char* title;
        LiravaKnob* knob;
        const juce::Component* section;
        // Relative to the section that holds the knob, not to the column.
        R bounds;
        int type;
        juce::Identifier parameter;
        // Expected as the event tag on the dial and the readout. Clicks are counted under it with
        // a prefix, so "air" is counted as "parameter_air".
        const char* tag;
        // The readout with the parameter still at its default.
        const char* startText;
    };

    // Built anew on each call from the current column, so it needs makeColumn() first and its
    // pointers last only as long as that column. The bounds leave gaps of 8: the variation knobs
    // are 110 high and start at 0, 118 and 236, ending at 346, the section's height.
    std::vector<KnobCase> knobs()
    {
        auto& variation = column->getVariationSection();
        auto& pitch = column->getPitchSection();
        return {
            { "Formant", &variation.getFormantKnob(), &variation, { 0, 0, 66, 110 }, Medium, ParamID::Formant, "formant", "50 %" },
            { "Attack", &variation.getAttackKnob(), &variation, { 0, 118, 66, 110 }, Medium, ParamID::Attack, "attack", "50 %" },
            { "Air", &variation.getAirKnob(), &variation, { 0, 236, 66, 110 }, Medium, ParamID::Air, "air", "50 %" },
            { "Transpose", &pitch.getTransposeKnob(), &pitch, { 0, 0, 90, 94 }, Small, ParamID::Transpose, "transpose", "0 semitones" },
            { "Fine Tune", &pitch.getFineTuneKnob(), &pitch, { 98, 0, 90, 94 }, Small, ParamID::FineTune, "finetune", "0 cents" },
        };
    }

    // The clock and the look are declared before the column, so both exist before any column is
    // made and are destroyed after it.
    juce::VBlankAnimatorUpdater::ScopedManualClock clock;
    ScopedSnapshotLook look;
    std::unique_ptr<IdentitySection> column;
};

TEST_F (IdentitySectionTest, ChildrenAndTitleWhereTheyBelong)
{
    makeProcessor();
    makeColumn();
    column->setSize (120, 900); // laid out at its design rectangles whatever its size

    struct Case
    {
        juce::Component* child;
        R bounds;
    };
    // Listed in child order, since the loop pairs them by index. At the design size of 346 x 540
    // the title leaves 16 on either side (16 + 314 + 16), the pitch strip 43 (43 + 260 + 43), and
    // the strip ends at 430 + 94 = 524, 16 above the bottom.
    const Case cases[] = {
        { &column->getTitleLabel(), { 16, 16, 314, 20 } },
        { &column->getSingerSection(), { 24, 52, 216, 328 } },
        { &column->getVariationSection(), { 256, 52, 66, 346 } },
        { &column->getPitchSection(), { 43, 430, 260, 94 } },
    };
    ASSERT_EQ (column->getNumChildComponents(), 4);
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (column->getChildComponent (i), cases[i].child) << "made and added in the Part's order";
        EXPECT_EQ (cases[i].child->getBounds(), cases[i].bounds);
        EXPECT_TRUE (cases[i].child->isVisible());
    }

    auto& title = column->getTitleLabel();
    EXPECT_EQ (title.getText(), "Identity");
    EXPECT_EQ (title.getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_EQ ((double) title.getProperties()[LookProperty::fixedFontPointHeight], 16.0);
    EXPECT_EQ (title.findColour (juce::Label::textColourId), juce::Colours::white);

    for (const auto& c : knobs())
    {
        SCOPED_TRACE (c.title);
        EXPECT_EQ (c.knob->getParentComponent(), c.section);
        EXPECT_EQ (c.knob->getBounds(), c.bounds);
        EXPECT_EQ (c.knob->getKnobType(), c.type);
        EXPECT_EQ (c.knob->getSlider().getProperties()[LookProperty::knobType].toString(), c.type == Medium ? "Medium" : "Small");
        EXPECT_EQ (c.knob->getNameLabel().getText(), c.title);
        EXPECT_EQ (c.knob->getValueLabel().getText(), c.startText) << "the parameter's value from the start";
        EXPECT_EQ (c.knob->getSlider().getProperties()[Analytics::EventTag::MouseSingleClick].toString(), c.tag);
        EXPECT_EQ (c.knob->getSlider().getProperties()[Analytics::EventTag::MouseDoubleClick].toString(), c.tag);
        EXPECT_EQ (c.knob->getValueLabel().getProperties()[Analytics::EventTag::MouseSingleClick].toString(), c.tag);
        EXPECT_FALSE (c.knob->getValueLabel().getProperties().contains (Analytics::EventTag::MouseDoubleClick));
    }
}

TEST_F (IdentitySectionTest, KnobsShowTheValuesTheHostSetBeforeTheyWereMade)
{
    makeProcessor();
    struct Case
    {
        juce::Identifier id;
        float value;
        const char* text;
    };
    // Must stay in the order of knobs(), because the check below pairs the two lists by index. The
    // values include 0 and 100 percent and show the sign in front of both a positive and a
    // negative number.
    const Case cases[] = {
        { ParamID::Formant, 12.0f, "12 %" },
        { ParamID::Attack, 0.0f, "0 %" },
        { ParamID::Air, 100.0f, "100 %" },
        { ParamID::Transpose, 3.0f, "+3 semitones" },
        { ParamID::FineTune, -100.0f, "-100 cents" },
    };
    for (const auto& c : cases)
        parameter (c.id).setValueNotifyingHost (parameter (c.id).convertTo0to1 (c.value));
    // Made only after the values are set, and no posted tasks are run before the check, so the
    // knobs must read their parameters while they are being built.
    makeColumn();

    const auto all = knobs();
    for (size_t i = 0; i < all.size(); ++i)
    {
        SCOPED_TRACE (all[i].title);
        // An exact comparison is fine here: the values are whole numbers, which float and double
        // both hold exactly.
        EXPECT_EQ (all[i].knob->getSlider().getValue(), cases[i].value);
        EXPECT_EQ (all[i].knob->getValueLabel().getText(), cases[i].text);
    }
}

TEST_F (IdentitySectionTest, HostChangesFromAnyThreadMoveTheKnobs)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    makeProcessor();
    makeColumn();
    ScopedOnScreen screen (*column, { 100, 100 });

    struct Case
    {
        float value;
        const char* text;
    };
    // Looked up by title, so the order of knobs() does not matter here. Each title needs an entry,
    // since at() throws on a missing one, and an exception leaving the host thread would end the
    // whole test program.
    const std::map<juce::String, Case> cases {
        { "Formant", { 80.0f, "80 %" } },       { "Attack", { 5.0f, "5 %" } },      { "Air", { 33.0f, "33 %" } },
        { "Transpose", { -12.0f, "-12 semitones" } }, { "Fine Tune", { 42.0f, "+42 cents" } },
    };

    // From the host's own thread (automation arrives off the message thread).
    std::thread host ([&]
    {
        for (const auto& c : knobs())
            parameter (c.parameter).setValueNotifyingHost (parameter (c.parameter).convertTo0to1 (cases.at (c.title).value));
    });
    // Joining before any tasks are run means all five values are set before the knobs get to
    // react, and the column is not touched from two threads at once.
    host.join();
    // The knobs pick the values up on the message thread, within a frame or two.
    runPostedTasksUntil ([&] {
        // Ends the wait as soon as all five dials match. The result of the wait is not checked,
        // because after a timeout the expectations below name the knob that lagged behind.
        for (const auto& c : knobs())
            if (c.knob->getSlider().getValue() != cases.at (c.title).value)
                return false;
        return true;
    }, 3000);

    for (const auto& c : knobs())
    {
        SCOPED_TRACE (c.title);
        EXPECT_EQ (c.knob->getSlider().getValue(), cases.at (c.title).value);
        EXPECT_EQ (c.knob->getValueLabel().getText(), cases.at (c.title).text);
    }
}

TEST_F (IdentitySectionTest, ADragOfEachKnobReachesTheHostAsOneGesture)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    makeProcessor();
    makeColumn();
    ScopedOnScreen screen (*column, { 100, 100 });

    for (const auto& c : knobs())
    {
        SCOPED_TRACE (c.title);
        auto& slider = c.knob->getSlider();
        auto& watched = parameter (c.parameter);
        // Taken per knob before the drag. Every knob starts in the middle of its range, so a drag
        // upwards has room to raise the value.
        const auto before = watched.getValue();
        // In place before the button goes down, so that the start of the gesture is recorded too.
        GestureRecorder recorder (*processor, watched);

        const auto centre = slider.getLocalBounds().getCentre();
        ASSERT_TRUE (ScopedOnScreen::movePointerTo (slider, centre));
        ASSERT_TRUE (pressPointerButton (true));
        // The press has to have arrived before the pointer moves; otherwise the first steps could
        // count as plain moves rather than a drag.
        ASSERT_TRUE (waitForPointerButton (true));
        ScopedOnScreen::settle (30);
        for (int step = 1; step <= 6; ++step)
        {
            // Each step is measured from the centre, not from the last position, so the pointer
            // ends 6 x 6 = 36 pixels up. Up is negative y, and the point is converted because the
            // pointer moves in screen coordinates.
            ASSERT_TRUE (movePointerOnScreen (slider.localPointToGlobal (centre.translated (0, -6 * step))));
            ScopedOnScreen::settle (20);
        }
        ASSERT_TRUE (pressPointerButton (false));
        ASSERT_TRUE (waitForPointerButton (false));
        // Lets the release be handled, so the gesture has ended before the recorder is read.
        ScopedOnScreen::settle (50);

        EXPECT_GT (watched.getValue(), before) << "dragged up, the value rises";
        EXPECT_TRUE (recorder.formsCompleteGestures());
        EXPECT_EQ (recorder.countChangingGestures(), 1) << "one drag, one edit for the host" << recorder.describe();
        EXPECT_EQ (c.knob->getValueLabel().getText(), slider.getTextFromValue (slider.getValue()));
    }

    // The pitch-bend range steps by its arrows, each step one complete edit.
    auto& spin = column->getPitchSection().getPitchbendRangeSpinbox();
    auto& range = parameter (ParamID::PitchbendRange);
    GestureRecorder recorder (*processor, range);
    clickAt (spin.getUpButton(), spin.getUpButton().getLocalBounds().getCentre());
    ScopedOnScreen::settle (50);
    // One step up from the default range of 2.
    EXPECT_EQ (range.convertFrom0to1 (range.getValue()), 3.0f);
    EXPECT_TRUE (recorder.formsCompleteGestures());
    EXPECT_EQ (recorder.countChangingGestures(), 1) << recorder.describe();
}

TEST_F (IdentitySectionTest, ClicksOnTheKnobsAreCountedUnderTheirTags)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    makeProcessor();
    makeColumn();
    auto& context = processor->getAnalyticsContext();
    // Counting has to be on, or the clicks below would leave no counts to check.
    context.countingDisabled = false;
    // As the editor's main component listens, for every nested child.
    Analytics::AnalyticsMouseEventDelegate delegate (&context);
    column->addMouseListener (&delegate, true);
    ScopedOnScreen screen (*column, { 100, 100 });
    // The longest gap the system still takes for a double click, plus 100 ms of margin.
    const auto pastDoubleClick = juce::MouseEvent::getDoubleClickTimeout() + 100;

    // A name with no entry reads as 0. The lookup uses find(), so asking for a count does not add
    // an entry to the map.
    const auto counted = [&context] (const juce::String& name)
    {
        const auto found = context.clickCounts.find (name);
        return found == context.clickCounts.end() ? 0 : found->second.load();
    };

    for (const auto& c : knobs())
    {
        SCOPED_TRACE (c.title);
        const auto name = juce::String ("parameter_") + c.tag;
        auto& slider = c.knob->getSlider();
        auto& readout = c.knob->getValueLabel();

        clickAt (slider, slider.getLocalBounds().getCentre());
        EXPECT_EQ (counted (name), 1) << "a click on the dial";
        // The readout shares its tag with the dial, so this click raises the same counter from 1
        // to 2.
        clickAt (readout, readout.getLocalBounds().getCentre());
        EXPECT_EQ (counted (name), 2) << "a click on the readout";
        if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
            focused->unfocusAllComponents(); // the readout's entry field goes again

        // This counter is one total for all knobs, not one per tag, so each round compares it with
        // its own starting value.
        const auto doubleClicks = context.doubleClickCount.load();
        ScopedOnScreen::settle (pastDoubleClick); // too late to be the second click of a double click
        clickAt (slider, slider.getLocalBounds().getCentre());
        clickAt (slider, slider.getLocalBounds().getCentre());
        EXPECT_EQ (context.doubleClickCount.load(), doubleClicks + 1) << "a double click on the dial";
        // Waits again, so that the next knob's first click is not joined to this double click.
        ScopedOnScreen::settle (pastDoubleClick);
    }
    // The delegate is a local while the column lives on until TearDown(), so it must be taken off
    // before it goes out of scope.
    column->removeMouseListener (&delegate);
}

TEST_F (IdentitySectionTest, PaintsItsRoundedBackgroundAndSeparatorAndNoStateChangesIt)
{
    makeProcessor();
    makeColumn();
    // Serves twice: its pixels are probed below, and it is the reference for the render after the
    // state changes. Black behind it makes white at any opacity a plain grey, so reading the red
    // channel is enough.
    const auto before = renderComponent (*column, 1.0f, juce::Colours::black);

    // 5 % white over black is 13. The separator, 10 % white one pixel thick centred on y = 414,
    // covers half of rows 413 and 414: 13 + 242 x 0.05 = 25.
    const auto level = [&before] (int x, int y) { return (int) before.getPixelAt (x, y).getRed(); };
    EXPECT_NEAR (level (5, 200), 13, 2) << "the background, with no visible outline";
    EXPECT_NEAR (level (0, 200), 13, 2) << "the outline is transparent";
    // The corner pixels keep the black of the backdrop, which is 0, so these two checks need no
    // tolerance.
    EXPECT_EQ (level (1, 1), 0) << "outside the rounded corner";
    EXPECT_EQ (level (345, 539), 0);
    for (const auto y : { 413, 414 })
        EXPECT_NEAR (level (100, y), 25, 3) << "the separator at row " << y;
    for (const auto y : { 412, 415 })
        EXPECT_NEAR (level (100, y), 13, 2) << "beside the separator at row " << y;
    // The line keeps 16 pixels clear at either side of the 346 wide column, so x = 10 and x = 335
    // both fall on bare background.
    EXPECT_NEAR (level (10, 414), 13, 2) << "the line starts at x = 16";
    EXPECT_NEAR (level (335, 414), 13, 2) << "and ends at x = 330";

    // No editor-state property changes the column.
    auto& state = processor->getEditorState();
    state.setProperty (Editor::IsShowSingerMenu, true, nullptr);
    state.setProperty (Editor::IsShowNotAvailableScreen, true, nullptr);
    state.setProperty (Editor::MainContentScaleRatio, 1.2, nullptr);
    // Gives any reaction that was posted rather than run at once the chance to happen before the
    // second render.
    runPostedTasks();
    EXPECT_TRUE (sameImage (renderComponent (*column, 1.0f, juce::Colours::black), before));
}

TEST_F (IdentitySectionTest, GoldenEmpty)
{
    makeProcessor();
    makeColumn();
    // The singer's picture may not be there as soon as the column is made, so the golden is
    // compared only once it has arrived.
    ASSERT_TRUE (waitForPicture (column->getSingerSection()));
    EXPECT_TRUE (matchesGolden (*column, "identity_section_empty", 1.0f, {},
                                look.get().findColour (LiravaLook::editorBackgroundColourId)));
}

TEST_F (IdentitySectionTest, GoldenWithTheDemoVoicebanksStyle)
{
    // The voicebank must be on disk before the processor is created, which is why the processor is
    // made here by hand after the write.
    DemoVoiceBank::write (folders.voicebanks);
    processor = std::make_unique<AudioPluginAudioProcessor>();
    // Loading goes on after the constructor returns, so the test waits up to 20 seconds for the
    // demo style's guid to appear.
    ASSERT_TRUE (runPostedTasksUntil ([&] { return processor->getLoadedSingerStyleGuid().get() == DemoVoiceBank::singingStyleGuid; }, 20000));
    // Handles what the load may still have posted, so the column starts from a settled state.
    runPostedTasks();
    makeColumn();
    auto& singer = column->getSingerSection();
    ASSERT_TRUE (waitForPicture (singer));
    // Checked ahead of the golden, so that a style that was not picked up fails here by name and
    // not as a mere difference between pictures.
    ASSERT_EQ (singer.getSingingStyleDropDown().getButtonText(), "Singing");
    EXPECT_TRUE (matchesGolden (*column, "identity_section_demo", 1.0f, {},
                                look.get().findColour (LiravaLook::editorBackgroundColourId)));
}

} // namespace
