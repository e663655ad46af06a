// The expression columns: labels, knobs, click tags and places as their tables give them, every
// knob bound to its parameter both ways (a drag reaches the host as one gesture, host automation
// moves the knob), the three MIDI-driven knobs following controllers that arrive through the real
// audio block (the override shown, a blink per new value, the knob handed back by a click), the
// poll that runs only while the section shows, and goldens.
#include "EditorTestSupport.h"
#include "KitWidgetTestSupport.h"

#include "engine/EngineParameterIds.h"
#include "engine/MidiControlMap.h"
#include "plugin/EditorState.h"
#include "engine/ParameterIds.h"
#include "settings/analytics/AnalyticsEventContext.h"
#include "tools/testsupport/RealtimeGuard.h"
#include "ui/editor/BodyPane.h"
#include "ui/editor/EditorMain.h"
#include "ui/editor/ExpressionDynamicsSection.h"
#include "ui/editor/ExpressionSection.h"
#include "ui/kit/LiravaKnob.h"
#include "ui/kit/KnobSlider.h"
#include "ui/kit/LiravaKnobWithMidiCCSupport.h"
#include "ui/kit/LiravaLook.h"
#include "ui/kit/Palette.h"

#include <thread>

using namespace Zel::lrva;
using EngineID = Zel::SynthRTEngine::ParameterID;
using R = juce::Rectangle<int>;

namespace
{
namespace Tag = Analytics::EventTag;

/** What the host hears of the processor's parameters, in order. */
struct HostListener : juce::AudioProcessorListener
{
    enum Kind { begin, change, end };
    struct Event { Kind kind; int index; float value; };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { events.push_back ({ change, index, value }); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.push_back ({ begin, index, 0.0f }); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.push_back ({ end, index, 0.0f }); }

    /** The events of one parameter make one gesture: a begin, changes, an end. */
    ::testing::AssertionResult oneGestureOf (int index) const
    {
        std::vector<Kind> kinds;
        for (const auto& e : events)
            if (e.index == index)
                kinds.push_back (e.kind);
        if (kinds.size() < 3 || kinds.front() != begin || kinds.back() != end)
            return ::testing::AssertionFailure() << kinds.size() << " events, not begin ... end";
        for (size_t i = 1; i + 1 < kinds.size(); ++i)
            if (kinds[i] != change)
                return ::testing::AssertionFailure() << "a gesture inside the gesture at " << i;
        return ::testing::AssertionSuccess();
    }

    std::vector<Event> events;
};

class EditorExpressionSectionsTest : public LiravaTest::AppTest
{
protected:
    EditorExpressionSectionsTest()
    {
        EXPECT_TRUE (LiravaTest::acceptLegalDocuments (false));
        processor = std::make_unique<AudioPluginAudioProcessor>();
        processor->setRateAndBufferSizeDetails (48000.0, 256);
        processor->prepareToPlay (48000.0, 256);
        buffer.setSize (2, 256);
        midi.ensureSize (4096);
    }

    ~EditorExpressionSectionsTest() override { processor->releaseResources(); }

    void makeSections()
    {
        expression = std::make_unique<ExpressionSection> (*processor, processor->getEditorState());
        expression->setBounds (386, 8, 198, 392);
        dynamics = std::make_unique<ExpressionDynamicsSection> (*processor, processor->getEditorState());
        dynamics->setBounds (600, 8, 98, 236);
    }

    /** One block through the processor with the controller messages, counted as the audio thread. */
    void block (std::initializer_list<juce::MidiMessage> messages)
    {
        buffer.clear();
        midi.clear();
        int at = 0;
        for (const auto& m : messages)
            midi.addEvent (m, at++);
        const auto counts = LiravaTest::countRealtimeViolations ([&] { processor->processBlock (buffer, midi); });
        EXPECT_TRUE (counts.isClean()) << counts;
    }

    void poll()
    {
        expression->updateMidiCCState();
        dynamics->updateMidiCCState();
    }

    juce::RangedAudioParameter& parameter (const juce::Identifier& id) { return *processor->getParameters().getParameter (id.toString()); }
    MidiControlState& control (const juce::Identifier& engineId) { return processor->getMidiControlMap().at (engineId.toString()); }

    /** Whether the lamp lights at its next frame (a blink was started), then lets any blink end. */
    bool blinks (LiravaKnobWithMidiCCSupport& knob)
    {
        auto& updater = knob.getIndicator().getUpdater();
        updater.update (now += 1.0);
        const bool lit = knob.getIndicator().isLit();
        updater.update (now += 1000.0);
        EXPECT_FALSE (knob.getIndicator().isLit());
        return lit;
    }

    /** The MIDI knobs with their controller and engine id. */
    struct MidiKnob { LiravaKnobWithMidiCCSupport* knob; int controller; const juce::Identifier* engineId; const juce::Identifier* parameterId; };
    std::vector<MidiKnob> midiKnobs()
    {
        return { { &expression->getPowerKnob(), 11, &EngineID::Power, &ParamID::Power },
                 { &expression->getVibratoManualKnob(), 1, &EngineID::VibratoManual, &ParamID::VibratoManual },
                 { &dynamics->getOutputKnob(), 7, &EngineID::OutGain, &ParamID::Output } };
    }

    LiravaTest::ScopedSnapshotLook look;
    juce::VBlankAnimatorUpdater::ScopedManualClock clock;
    std::unique_ptr<AudioPluginAudioProcessor> processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::unique_ptr<ExpressionSection> expression;
    std::unique_ptr<ExpressionDynamicsSection> dynamics;
    double now = LiravaTest::clockStart;
};
} // namespace

TEST_F (EditorExpressionSectionsTest, LabelsKnobsAndTagsAsTheTablesGiveThem)
{
    makeSections();

    struct LabelRow { juce::Label* label; const char* text; double points; juce::uint32 colour; R bounds; };
    const LabelRow labels[] = {
        { &expression->getTitleLabel(), "Expression", 16.0, Palette::white, { 24, 16, 150, 20 } },
        { &expression->getVibratoLabel(), "Vibrato", 14.0, Palette::white50, { 76, 266, 46, 16 } },
    };
    for (const auto& row : labels)
    {
        SCOPED_TRACE (row.text);
        EXPECT_EQ (row.label->getText(), row.text);
        EXPECT_EQ (row.label->getJustificationType(), juce::Justification::centred);
        EXPECT_EQ ((double) row.label->getProperties()[LookProperty::fixedFontPointHeight], row.points);
        EXPECT_EQ (row.label->findColour (juce::Label::textColourId), juce::Colour (row.colour));
        EXPECT_EQ (row.label->getBounds(), row.bounds);
    }

    auto& power = expression->getPowerKnob();
    auto& autoKnob = expression->getVibratoAutoKnob();
    auto& manual = expression->getVibratoManualKnob();
    auto& presence = dynamics->getPresenceKnob();
    auto& output = dynamics->getOutputKnob();

    struct KnobRow { juce::Component* knob; juce::Slider* slider; juce::Label* title; juce::Label* value; int type; const char* name;
                     int controller; const char* tag; R bounds; };
    const KnobRow knobs[] = {
        { &power, &power.getSlider(), &power.getNameLabel(), &power.getValueLabel(), power.getKnobType(), "Power", power.getMidiController(), "power", { 24, 52, 150, 198 } },
        { &autoKnob, &autoKnob.getSlider(), &autoKnob.getNameLabel(), &autoKnob.getValueLabel(), autoKnob.getKnobType(), "Auto", -1, "vibrato_auto", { 25, 290, 70, 92 } },
        { &manual, &manual.getSlider(), &manual.getNameLabel(), &manual.getValueLabel(), manual.getKnobType(), "Manual", manual.getMidiController(), "vibrato_manual", { 103, 290, 70, 92 } },
        { &presence, &presence.getSlider(), &presence.getNameLabel(), &presence.getValueLabel(), presence.getKnobType(), "Presence", -1, "presence", { 16, 0, 66, 110 } },
        { &output, &output.getSlider(), &output.getNameLabel(), &output.getValueLabel(), output.getKnobType(), "Output", output.getMidiController(), "output", { 16, 126, 66, 110 } },
    };
    const int types[] = { Large, Small, Small, Medium, Medium };
    const int controllers[] = { 11, -1, 1, -1, 7 };
    for (size_t i = 0; i < std::size (knobs); ++i)
    {
        const auto& row = knobs[i];
        SCOPED_TRACE (row.name);
        EXPECT_EQ (row.type, types[i]);
        EXPECT_EQ (row.title->getText(), row.name);
        EXPECT_EQ (row.controller, controllers[i]);
        EXPECT_EQ (row.knob->getBounds(), row.bounds);
        EXPECT_TRUE (row.knob->isVisible());

        // The tag three times: slider under both names, readout under the single-click name only.
        EXPECT_EQ (row.slider->getProperties()[Tag::MouseSingleClick].toString(), row.tag);
        EXPECT_EQ (row.slider->getProperties()[Tag::MouseDoubleClick].toString(), row.tag);
        EXPECT_EQ (row.value->getProperties()[Tag::MouseSingleClick].toString(), row.tag);
        EXPECT_FALSE (row.value->getProperties().contains (Tag::MouseDoubleClick));
    }

    // The output knob's lamp sits 6 pixels further right than a knob with no offset would have it.
    EXPECT_EQ (output.getValueLabel().getWidth(), 66 - 6);
    LiravaKnobWithMidiCCSupport unshifted (0);
    unshifted.setKnobType (Medium);
    unshifted.setBounds (output.getBounds());
    EXPECT_EQ (output.getIndicator().getX(), unshifted.getIndicator().getX() + 6);
}

TEST_F (EditorExpressionSectionsTest, EveryKnobIsBoundToItsParameterBothWays)
{
    makeSections();
    HostListener host;
    processor->addListener (&host);

    struct Row { KnobSlider* slider; juce::Label* value; const juce::Identifier* id; const char* suffix; const char* shown;
                 float hostValue; const char* hostShown; };
    const Row rows[] = {
        { &expression->getPowerKnob().getSlider(), &expression->getPowerKnob().getValueLabel(), &ParamID::Power, " %", "65 %", 30.0f, "30 %" },
        { &expression->getVibratoAutoKnob().getSlider(), &expression->getVibratoAutoKnob().getValueLabel(), &ParamID::VibratoAuto, " %", "50 %", 80.0f, "80 %" },
        { &expression->getVibratoManualKnob().getSlider(), &expression->getVibratoManualKnob().getValueLabel(), &ParamID::VibratoManual, " %", "0 %", 5.0f, "5 %" },
        { &dynamics->getPresenceKnob().getSlider(), &dynamics->getPresenceKnob().getValueLabel(), &ParamID::Presence, " %", "10 %", 100.0f, "100 %" },
        { &dynamics->getOutputKnob().getSlider(), &dynamics->getOutputKnob().getValueLabel(), &ParamID::Output, " dB", "0.0 dB", -6.5f, "-6.5 dB" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id->toString());
        auto& p = parameter (*row.id);
        EXPECT_EQ (row.slider->getTextValueSuffix(), row.suffix);
        EXPECT_EQ (row.value->getText(), row.shown) << "the readout shows the value from the start";
        EXPECT_DOUBLE_EQ (row.slider->getMinimum(), p.getNormalisableRange().start);
        EXPECT_DOUBLE_EQ (row.slider->getMaximum(), p.getNormalisableRange().end);

        // The host moves the parameter, on the message thread or from another: the value is
        // only left for the knob, which picks it up on its window's frames while it shows
        // (never here, off screen; BoundEditorTest sees each knob follow on a window).
        p.setValueNotifyingHost (p.convertTo0to1 (row.hostValue));
        LiravaTest::runPostedTasks();
        EXPECT_EQ (row.value->getText(), row.shown);
        std::thread automation ([&] { p.setValueNotifyingHost (p.getDefaultValue()); });
        automation.join();
        LiravaTest::runPostedTasks();
        EXPECT_EQ (row.value->getText(), row.shown);

        // A value typed into the knob moves the parameter inside a gesture the host hears.
        host.events.clear();
        row.slider->setValueAsGesture (row.hostValue);
        EXPECT_EQ (row.value->getText(), row.hostShown);
        EXPECT_FLOAT_EQ (p.convertFrom0to1 (p.getValue()), row.hostValue);
        EXPECT_TRUE (host.oneGestureOf (p.getParameterIndex()));
        p.setValueNotifyingHost (p.getDefaultValue());
    }
    processor->removeListener (&host);
}

TEST_F (EditorExpressionSectionsTest, ControllersThroughTheAudioBlockDriveTheirKnobs)
{
    makeSections();
    for (const auto& row : midiKnobs())
    {
        SCOPED_TRACE (row.controller);
        auto& knob = *row.knob;
        EXPECT_EQ (knob.getMidiCCMode(), 0);

        block ({ juce::MidiMessage::controllerEvent (1, row.controller, 40), juce::MidiMessage::controllerEvent (5, row.controller, 100) });
        poll();
        EXPECT_EQ (knob.getMidiCCMode(), 1);
        EXPECT_DOUBLE_EQ (knob.getMidiCCSlider().getValue(), 100.0);
        EXPECT_FALSE (control (*row.engineId).changed.load()) << "the new value is taken";
        EXPECT_TRUE (blinks (knob)) << "and blinks";
        const auto mapped = knob.getSlider().getTextFromValue (knob.getMappedValue());
        EXPECT_EQ (knob.getValueLabel().getText(), mapped) << "the readout shows the parameter at the controller";
        EXPECT_NE (knob.getValueLabel().getText(), knob.getSlider().getTextFromValue (knob.getSlider().getValue()));

        // No new value: no blink, but every poll puts the controller's position back.
        knob.getMidiCCSlider().setValue (3.0, juce::dontSendNotification);
        poll();
        EXPECT_FALSE (blinks (knob));
        EXPECT_EQ (knob.getMidiCCMode(), 1);
        EXPECT_DOUBLE_EQ (knob.getMidiCCSlider().getValue(), 100.0);

        // Several values between two polls: one blink, the last value.
        block ({ juce::MidiMessage::controllerEvent (1, row.controller, 10) });
        block ({ juce::MidiMessage::controllerEvent (1, row.controller, 20) });
        block ({ juce::MidiMessage::controllerEvent (1, row.controller, 127) });
        poll();
        EXPECT_DOUBLE_EQ (knob.getMidiCCSlider().getValue(), 127.0);
        EXPECT_TRUE (blinks (knob));
        poll();
        EXPECT_FALSE (blinks (knob));

        // The host moves the parameter: the controller lets go and the knob shows the parameter again.
        auto& p = parameter (*row.parameterId);
        p.setValueNotifyingHost (p.getDefaultValue() > 0.5f ? 0.25f : 0.75f);
        EXPECT_FALSE (control (*row.engineId).active.load());
        poll();
        EXPECT_EQ (knob.getMidiCCMode(), 0);
        EXPECT_EQ (knob.getValueLabel().getText(), knob.getSlider().getTextFromValue (knob.getSlider().getValue()));
    }

    // The knobs no controller drives never leave their own slider.
    EXPECT_FALSE (expression->getVibratoAutoKnob().getSlider().getAlpha() < 1.0f);
    EXPECT_FALSE (dynamics->getPresenceKnob().getSlider().getAlpha() < 1.0f);
}

TEST_F (EditorExpressionSectionsTest, OnlyTheKnobsOwnControllerMovesIt)
{
    makeSections();
    block ({ juce::MidiMessage::controllerEvent (1, 11, 90), juce::MidiMessage::controllerEvent (1, 74, 90),
             juce::MidiMessage::controllerEvent (1, 2, 90) });
    poll();
    EXPECT_EQ (expression->getPowerKnob().getMidiCCMode(), 1);
    EXPECT_EQ (expression->getVibratoManualKnob().getMidiCCMode(), 0);
    EXPECT_EQ (dynamics->getOutputKnob().getMidiCCMode(), 0);
    EXPECT_TRUE (blinks (expression->getPowerKnob()));
    EXPECT_FALSE (blinks (expression->getVibratoManualKnob()));
    EXPECT_FALSE (blinks (dynamics->getOutputKnob()));

    // A knob whose controller has no entry reads the fallback entry, which is never cleared here.
    auto& knob = dynamics->getOutputKnob();
    knob.setMidiController (74);
    auto& dummy = processor->getMidiControlMap().at ("dummy");
    poll();
    EXPECT_EQ (knob.getMidiCCMode(), 0);
    EXPECT_FALSE (blinks (knob));
    dummy.changed = true;
    poll();
    poll();
    EXPECT_TRUE (dummy.changed.load()) << "only ever read";
}

TEST_F (EditorExpressionSectionsTest, AControllerAlreadyDrivingShowsFromConstruction)
{
    block ({ juce::MidiMessage::controllerEvent (1, 11, 64), juce::MidiMessage::controllerEvent (1, 7, 1) });
    makeSections();

    for (auto* knob : { &expression->getPowerKnob(), &dynamics->getOutputKnob() })
    {
        EXPECT_EQ (knob->getMidiCCMode(), 1);
        EXPECT_TRUE (blinks (*knob));
    }
    EXPECT_DOUBLE_EQ (expression->getPowerKnob().getMidiCCSlider().getValue(), 64.0);
    EXPECT_FALSE (control (EngineID::Power).changed.load());
    EXPECT_FALSE (control (EngineID::OutGain).changed.load());
    EXPECT_EQ (expression->getVibratoManualKnob().getMidiCCMode(), 0);

    // Nothing in the editor state reaches the sections.
    for (const auto* id : { &Editor::IsShowNotAvailableScreen, &Editor::FooterMessage, &Editor::IsShowInformationWindow })
        processor->getEditorState().setProperty (*id, juce::var (7), nullptr);
    EXPECT_EQ (expression->getPowerKnob().getMidiCCMode(), 1);
    EXPECT_DOUBLE_EQ (expression->getPowerKnob().getMidiCCSlider().getValue(), 64.0);
}

//==============================================================================
namespace
{
/** The two sections in a window of their own at their places in the body. */
class EditorExpressionSectionsOnScreenTest : public EditorExpressionSectionsTest
{
protected:
    void show()
    {
        makeSections();
        window.setSize (780, 564);
        window.addAndMakeVisible (*expression);
        window.addAndMakeVisible (*dynamics);
        screen = std::make_unique<LiravaTest::ScopedOnScreen> (window, juce::Point<int> { 40, 40 });
    }

    void TearDown() override
    {
        screen.reset();
        if (expression != nullptr)
            window.removeChildComponent (expression.get());
        if (dynamics != nullptr)
            window.removeChildComponent (dynamics.get());
    }

    /** A press at from, the pointer moved to to while pressed, a release, with the real pointer. */
    static void drag (juce::Component& target, juce::Point<int> from, juce::Point<int> to)
    {
        auto mouse = juce::Desktop::getInstance().getMainMouseSource();
        ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (target, from));
        ASSERT_TRUE (LiravaTest::pressPointerButton (true));
        ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return mouse.isDragging(); }, 3000));
        const auto end = target.localPointToGlobal (to);
        LiravaTest::PointerEventsSeen seen (target);
        for (int step = 1; step <= 4; ++step)
        {
            const auto p = target.localPointToGlobal (from) + (end - target.localPointToGlobal (from)) * step / 4;
            ASSERT_TRUE (LiravaTest::movePointerOnScreen (p));
            ASSERT_TRUE (seen.waitUntilAt (p));
        }
        ASSERT_TRUE (LiravaTest::pressPointerButton (false));
        ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return ! mouse.isDragging(); }, 3000));
        LiravaTest::runPostedTasks();
    }

    juce::Component window;
    std::unique_ptr<LiravaTest::ScopedOnScreen> screen;
};
} // namespace

TEST_F (EditorExpressionSectionsOnScreenTest, ADragOnAKnobReachesTheHostAsOneGesture)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    show();
    HostListener host;
    processor->addListener (&host);

    struct Row { KnobSlider* slider; const juce::Identifier* id; };
    const Row rows[] = { { &expression->getPowerKnob().getSlider(), &ParamID::Power },
                         { &expression->getVibratoAutoKnob().getSlider(), &ParamID::VibratoAuto },
                         { &dynamics->getOutputKnob().getSlider(), &ParamID::Output } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id->toString());
        auto& p = parameter (*row.id);
        const auto before = p.getValue();
        host.events.clear();

        const auto centre = row.slider->getLocalBounds().getCentre();
        drag (*row.slider, centre, centre.translated (0, -30));
        EXPECT_GT (p.getValue(), before) << "dragged up, the parameter rises";
        EXPECT_DOUBLE_EQ (row.slider->getValue(), p.convertFrom0to1 (p.getValue()));
        EXPECT_TRUE (host.oneGestureOf (p.getParameterIndex()));
    }
    processor->removeListener (&host);
}

TEST_F (EditorExpressionSectionsOnScreenTest, AClickOnADrivenKnobHandsItBackToTheUser)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    show();
    HostListener host;
    processor->addListener (&host);
    auto& knob = expression->getPowerKnob();
    auto& power = parameter (ParamID::Power);

    // The poll runs by itself while the section shows: the controller takes the knob over.
    block ({ juce::MidiMessage::controllerEvent (1, 11, 100) });
    ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return knob.getMidiCCMode() == 1; }, 2000));
    EXPECT_TRUE (control (EngineID::Power).active.load());
    const auto shown = knob.getValueLabel().getText();
    EXPECT_EQ (shown, "79 %") << "100 of 127 on the 0-100 range";

    // A click on the knob takes it back at the controller's position, inside one gesture.
    host.events.clear();
    LiravaTest::clickAt (knob.getMidiCCSlider(), knob.getMidiCCSlider().getLocalBounds().getCentre());
    EXPECT_EQ (knob.getMidiCCMode(), 0);
    EXPECT_FLOAT_EQ (power.convertFrom0to1 (power.getValue()), 79.0f);
    EXPECT_TRUE (host.oneGestureOf (power.getParameterIndex()));
    EXPECT_FALSE (control (EngineID::Power).active.load()) << "the parameter moved, so the controller let go";

    // Later polls keep showing the user's slider, with the same value.
    LiravaTest::ScopedOnScreen::settle (60);
    EXPECT_EQ (knob.getMidiCCMode(), 0);
    EXPECT_EQ (knob.getValueLabel().getText(), shown);
    processor->removeListener (&host);
}

TEST_F (EditorExpressionSectionsOnScreenTest, ThePollRunsOnlyWhileTheSectionShows)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    makeSections();
    EXPECT_FALSE (expression->isPolling()) << "not in a window";
    EXPECT_FALSE (dynamics->isPolling());

    show();
    EXPECT_TRUE (expression->isPolling());
    EXPECT_TRUE (dynamics->isPolling());

    // Hidden, a controller goes unseen; shown again, it is picked up at once.
    expression->setVisible (false);
    dynamics->setVisible (false);
    EXPECT_FALSE (expression->isPolling());
    EXPECT_FALSE (dynamics->isPolling());
    block ({ juce::MidiMessage::controllerEvent (1, 1, 30), juce::MidiMessage::controllerEvent (1, 7, 30) });
    LiravaTest::ScopedOnScreen::settle (60);
    EXPECT_EQ (expression->getVibratoManualKnob().getMidiCCMode(), 0);
    EXPECT_TRUE (control (EngineID::VibratoManual).changed.load());

    expression->setVisible (true);
    dynamics->setVisible (true);
    EXPECT_EQ (expression->getVibratoManualKnob().getMidiCCMode(), 1);
    EXPECT_EQ (dynamics->getOutputKnob().getMidiCCMode(), 1);
    EXPECT_FALSE (control (EngineID::VibratoManual).changed.load());

    // Out of its window: stopped.
    screen.reset();
    LiravaTest::ScopedOnScreen::settle (40);
    EXPECT_FALSE (expression->isPolling());
    EXPECT_FALSE (dynamics->isPolling());
}

TEST_F (EditorExpressionSectionsTest, ClicksOnTheKnobsCountUnderTheirTags)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    processor->getEditorState().setProperty (Editor::IsShowNotAvailableScreen, false, nullptr);
    auto editor = LiravaTest::makeEditor (*processor);
    LiravaTest::ScopedScreenLock screenLock;
    LiravaTest::showOnDesktop (*editor);
    auto& body = editor->getMainContent()->getBodyPane();
    auto& context = processor->getAnalyticsContext();
    context.countingDisabled = false; // as with usage analytics accepted
    const auto count = [&] (const char* name)
    {
        const auto found = context.clickCounts.find (name);
        return found == context.clickCounts.end() ? 0 : found->second.load();
    };

    auto& presence = body.getExpressionDynamicsSection().getPresenceKnob();
    LiravaTest::clickAt (presence.getSlider(), presence.getSlider().getLocalBounds().getCentre());
    EXPECT_EQ (count ("parameter_presence"), 1);
    EXPECT_EQ (context.doubleClickCount.load(), 0);

    auto& power = body.getExpressionSection().getPowerKnob();
    const auto centre = power.getSlider().getLocalBounds().getCentre();
    LiravaTest::clickAt (power.getSlider(), centre);
    LiravaTest::clickAt (power.getSlider(), centre);
    EXPECT_EQ (count ("parameter_power"), 2);
    EXPECT_EQ (context.doubleClickCount.load(), 1) << "the second press was a double click";

    editor->removeFromDesktop();
}

TEST_F (EditorExpressionSectionsTest, Goldens)
{
    makeSections();
    const auto background = look.get().findColour (LiravaLook::editorBackgroundColourId);

    // The panel: the faint fill inside the rounded corners, nothing outside them.
    const auto image = LiravaTest::renderComponent (*expression);
    EXPECT_EQ (image.getPixelAt (12, 200), juce::Colour (Palette::white5)) << "inside, beside the knobs";
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0) << "outside the corner";
    const auto dynamicsImage = LiravaTest::renderComponent (*dynamics);
    EXPECT_EQ (dynamicsImage.getPixelAt (4, 115).getAlpha(), 0) << "no panel of its own";

    EXPECT_TRUE (LiravaTest::matchesGolden (*expression, "expression_section", 1.0f, {}, background));
    EXPECT_TRUE (LiravaTest::matchesGolden (*dynamics, "expression_dynamics_section", 1.0f, {}, background));

    // Controllers driving Power and Output: their knobs show the controller's position.
    block ({ juce::MidiMessage::controllerEvent (1, 11, 127), juce::MidiMessage::controllerEvent (1, 7, 20) });
    poll();
    EXPECT_TRUE (LiravaTest::matchesGolden (*expression, "expression_section_controlled", 1.0f, {}, background));
    EXPECT_TRUE (LiravaTest::matchesGolden (*dynamics, "expression_dynamics_section_controlled", 1.0f, {}, background));
}

TEST_F (EditorExpressionSectionsTest, PollsWhileTheAudioThreadSendsControllersAndTheHostMovesParameters)
{
    makeSections();
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    LiravaTest::RealtimeCounts counts;

    // The audio thread: blocks with controllers 1, 7 and 11 moving, counted as the audio thread.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> audioBuffer (2, 256);
        juce::MidiBuffer events;
        events.ensureSize (1024);
        for (int i = 0; ! stop.load() || i < 50; ++i)
        {
            audioBuffer.clear();
            events.clear();
            for (const int controller : { 1, 7, 11 })
                events.addEvent (juce::MidiMessage::controllerEvent (1, controller, i % 128), controller);
            counts += LiravaTest::countRealtimeViolations ([&] { processor->processBlock (audioBuffer, events); });
            blocks = i + 1;
        }
    });

    // The message thread: polls, and the host taking the parameters back now and then.
    for (int i = 0; i < 2000 || blocks.load() < 50; ++i)
    {
        poll();
        if (i % 7 == 0)
            for (const auto* id : { &ParamID::Power, &ParamID::VibratoManual, &ParamID::Output })
                parameter (*id).setValueNotifyingHost ((float) (i % 10) / 10.0f);
        if (i % 100 == 0)
            LiravaTest::runPostedTasks();
    }
    // A host move takes a knob out of the controller's hands until the controller moves again,
    // so let one whole block follow the last move (a loaded machine may have run none since).
    const int blocksAtLastMove = blocks.load();
    while (blocks.load() < blocksAtLastMove + 2)
        std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_TRUE (counts.isClean()) << counts;

    // The last block's values are what the knobs show once the audio thread is quiet.
    const auto last = (blocks.load() - 1) % 128;
    poll();
    for (const auto& row : midiKnobs())
    {
        EXPECT_EQ (row.knob->getMidiCCMode(), 1) << row.controller;
        EXPECT_DOUBLE_EQ (row.knob->getMidiCCSlider().getValue(), (double) last) << row.controller;
    }
}
