// The editor's controls bound to their parameters: host automation from another thread costs that
// thread nothing beyond JUCE's own parameter locks, whatever the editor and the developer tools have
// open, and reaches every control once it shows; and a gesture in progress when the editor closes is ended at the host.
#include "EditorTestSupport.h"
#include "KnobTestSupport.h"

#include "devtools/DebugTools.h"
#include "plugin/EditorState.h"
#include "engine/ParameterIds.h"
#include "tools/testsupport/RealtimeGuard.h"
#include "ui/editor/BodyPane.h"
#include "ui/editor/EditorMain.h"
#include "ui/editor/ExpressionDynamicsSection.h"
#include "ui/editor/ExpressionSection.h"
#include "ui/editor/IdentityPitchSection.h"
#include "ui/editor/IdentitySection.h"
#include "ui/editor/IdentityVariationSection.h"
#include "ui/kit/KnobSlider.h"
#include "ui/kit/LiravaKnob.h"
#include "ui/kit/LiravaKnobWithMidiCCSupport.h"
#include "ui/kit/LiravaSwitchButton.h"
#include "ui/modals/ModalBackgorund.h"
#include "ui/modals/ModalSettingsWindow.h"

#include <optional>
#include <thread>

using namespace Zel::lrva;

namespace
{
class BoundEditorTest : public LiravaTest::AppTest
{
protected:
    BoundEditorTest()
    {
        EXPECT_TRUE (LiravaTest::acceptLegalDocuments (false));
        processor = std::make_unique<AudioPluginAudioProcessor>();
        processor->setRateAndBufferSizeDetails (48000.0, 256);
        processor->prepareToPlay (48000.0, 256);
    }

    ~BoundEditorTest() override { processor->releaseResources(); }

    juce::RangedAudioParameter& parameter (const juce::Identifier& id) { return *processor->getParameters().getParameter (id.toString()); }

    std::unique_ptr<AudioPluginAudioProcessor> processor;
};

/** Every parameter a control of the editor is bound to. */
const juce::Identifier* const boundParameters[] = {
    &ParamID::SingingStyle, &ParamID::Formant, &ParamID::Attack, &ParamID::Air, &ParamID::Transpose,
    &ParamID::FineTune, &ParamID::PitchbendRange, &ParamID::Power, &ParamID::VibratoAuto,
    &ParamID::VibratoManual, &ParamID::Presence, &ParamID::Output, &ParamID::GuideTone,
};
/** The editor's ten knobs, each with the parameter it is bound to. */
std::vector<std::pair<const juce::Identifier*, juce::Slider*>> boundKnobs (BodyPane& body)
{
    auto& variation = body.getIdentitySection().getVariationSection();
    auto& pitch = body.getIdentitySection().getPitchSection();
    auto& expression = body.getExpressionSection();
    auto& dynamics = body.getExpressionDynamicsSection();
    return {
        { &ParamID::Formant, &variation.getFormantKnob().getSlider() },
        { &ParamID::Attack, &variation.getAttackKnob().getSlider() },
        { &ParamID::Air, &variation.getAirKnob().getSlider() },
        { &ParamID::Transpose, &pitch.getTransposeKnob().getSlider() },
        { &ParamID::FineTune, &pitch.getFineTuneKnob().getSlider() },
        { &ParamID::Power, &expression.getPowerKnob().getSlider() },
        { &ParamID::VibratoAuto, &expression.getVibratoAutoKnob().getSlider() },
        { &ParamID::VibratoManual, &expression.getVibratoManualKnob().getSlider() },
        { &ParamID::Presence, &dynamics.getPresenceKnob().getSlider() },
        { &ParamID::Output, &dynamics.getOutputKnob().getSlider() },
    };
}
} // namespace

TEST_F (BoundEditorTest, HostAutomationFromAnotherThreadCostsNoMoreWithTheEditorOpenAndReachesEveryControl)
{
    LIRAVA_REQUIRE_REALTIME_INTERPOSER();
    LIRAVA_SKIP_WITHOUT_SCREEN();

    // A host's automation: every bound parameter moved back and forth from a thread of its own,
    // that thread marked as the audio thread; the last value of each is the second of its pair.
    constexpr int moves = 20;
    const auto automate = [this] (float first, float second)
    {
        LiravaTest::RealtimeCounts counts;
        std::thread audio ([&]
        {
            LiravaTest::ScopedAudioThreadMark mark;
            for (int i = 0; i < moves; ++i)
                for (const auto* id : boundParameters)
                    parameter (*id).setValueNotifyingHost (i % 2 == 0 ? first : second);
            counts = mark.counts();
        });
        audio.join();
        return counts;
    };

    const auto withoutEditor = automate (0.2f, 0.8f);
    EXPECT_GT (withoutEditor.blockingLocks, 0u) << "JUCE's parameter locks, the same with or without the editor";

    LiravaTest::ScopedScreenLock screen;
    auto editor = LiravaTest::makeEditor (*processor);
    ASSERT_NE (editor, nullptr);
    LiravaTest::showOnDesktop (*editor);
    processor->getEditorState().setProperty (Editor::IsShowInformationWindow, true, nullptr);
    LiravaTest::runPostedTasks();
    auto* main = editor->getMainContent();
    ASSERT_NE (main, nullptr);
    auto* settings = dynamic_cast<ModalSettingsWindow*> (main->getModalBackground().getContent());
    ASSERT_NE (settings, nullptr) << "the settings window (with the Guide Tone switch) is open";
    // The developer tools' window of every parameter (JUCE's generic editor) open as well.
    const Zel::DebugTool::PluginParametersWindow developerWindow (*processor);
    ASSERT_NE (developerWindow.getEditor(), nullptr);

    const auto withEditor = automate (0.25f, 0.75f);
    EXPECT_EQ (withEditor.allocations, 0u) << withEditor;
    EXPECT_EQ (withEditor.frees, 0u) << withEditor;
    EXPECT_EQ (withEditor.io, 0u) << withEditor;
    EXPECT_EQ (withEditor.waits, 0u) << withEditor;
    EXPECT_EQ (withEditor.blockingLocks, withoutEditor.blockingLocks) << "the editor's bindings lock nothing\n" << withEditor;

    // The message thread shows the last values in every control.
    auto& body = main->getBodyPane();
    const auto knobs = boundKnobs (body);
    auto& range = body.getIdentitySection().getPitchSection().getPitchbendRangeSpinbox().getComboBox();
    auto& guideTone = settings->getGuideToneSwitch();
    const auto rangeIndex = [&] { return juce::roundToInt (parameter (ParamID::PitchbendRange).getValue() * (float) (range.getNumItems() - 1)); };
    const auto allShown = [&]
    {
        for (const auto& [id, slider] : knobs)
            if (slider->getValue() != (double) parameter (*id).convertFrom0to1 (parameter (*id).getValue()))
                return false;
        return range.getSelectedItemIndex() == rangeIndex() && guideTone.getToggleState();
    };
    EXPECT_TRUE (LiravaTest::runPostedTasksUntil (allShown, 3000));
    for (const auto& [id, slider] : knobs)
        EXPECT_DOUBLE_EQ (slider->getValue(), parameter (*id).convertFrom0to1 (0.75f)) << id->toString();
    EXPECT_EQ (range.getSelectedItemIndex(), rangeIndex());
    EXPECT_TRUE (guideTone.getToggleState());

    processor->getEditorState().setProperty (Editor::IsShowInformationWindow, false, nullptr);
    editor.reset();
}

namespace
{
/** The Expression section on a window of its own, as the editor's part a host closes. */
class ClosingMidGestureTest : public BoundEditorTest
{
protected:
    enum class Gesture { wheelTurn, dragInProgress, typedValue };
    enum class Closing { deletedWhileShowing, windowClosedThenDeleted };

    void open()
    {
        section = std::make_unique<ExpressionSection> (*processor, processor->getEditorState());
        section->setBounds (0, 0, 198, 392);
        section->setTopLeftPosition (640, 360);
        section->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        section->setVisible (true);
        ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([this] { return section->isShowing(); }, 3000));
        LiravaTest::ScopedOnScreen::settle (100);

        // A click on the panel's bare corner: a release the last case's closed window never saw
        // leaves JUCE holding the button down until it sees one.
        ASSERT_TRUE (LiravaTest::movePointerOnScreen (section->localPointToGlobal (juce::Point<int> (4, 4))));
        LiravaTest::ScopedOnScreen::settle (20);
        ASSERT_TRUE (LiravaTest::pressPointerButton (true));
        LiravaTest::ScopedOnScreen::settle (20);
        ASSERT_TRUE (LiravaTest::pressPointerButton (false));
        LiravaTest::ScopedOnScreen::settle (20);
    }

    void begin (Gesture gesture)
    {
        auto& knob = section->getVibratoAutoKnob();
        auto& slider = knob.getSlider();
        const auto centre = slider.getLocalBounds().getCentre();
        auto mouse = juce::Desktop::getInstance().getMainMouseSource();
        switch (gesture)
        {
            case Gesture::wheelTurn:
                ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (slider, centre));
                ASSERT_TRUE (LiravaTest::turnPointerWheel (-1));
                ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return slider.isWheelGestureOpen(); }, 3000));
                // The section goes well inside the wheel's rest time.
                LiravaTest::ScopedOnScreen::settle (100);
                ASSERT_TRUE (slider.isWheelGestureOpen());
                break;
            case Gesture::dragInProgress:
            {
                ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (slider, centre));
                ASSERT_TRUE (LiravaTest::pressPointerButton (true));
                ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return mouse.isDragging(); }, 3000));
                // Up until the knob has moved, each move waited for until JUCE has handed it over.
                const auto start = slider.getValue();
                LiravaTest::PointerEventsSeen seen (slider);
                for (int step = 1; step <= 8 && slider.getValue() == start; ++step)
                {
                    const auto to = slider.localPointToGlobal (centre) - juce::Point<int> (0, 10 * step);
                    ASSERT_TRUE (LiravaTest::movePointerOnScreen (to));
                    ASSERT_TRUE (seen.waitUntilAt (to)) << "the drag's move to " << to.toString() << " never reached the knob";
                    LiravaTest::ScopedOnScreen::settle (20);
                }
                ASSERT_NE (slider.getValue(), start) << "the drag moves the knob";
                break;
            }
            case Gesture::typedValue:
            {
                auto& readout = knob.getValueLabel();
                ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (readout, readout.getLocalBounds().getCentre()));
                // One quick click: a press JUCE sees held past 300 ms is a drag, and opens no field.
                ASSERT_TRUE (LiravaTest::clickPointerButton());
                ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return readout.getCurrentTextEditor() != nullptr
                                                                           && readout.getCurrentTextEditor()->hasKeyboardFocus (true); }, 3000));
                ASSERT_TRUE (LiravaTest::typeOnKeyboard ("77"));
                ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return readout.getCurrentTextEditor() != nullptr
                                                                           && readout.getCurrentTextEditor()->getText() == "77"; }, 3000));
                break;
            }
        }
    }

    void close (Closing closing)
    {
        if (closing == Closing::windowClosedThenDeleted)
        {
            section->removeFromDesktop();
            LiravaTest::ScopedOnScreen::settle (20);
        }
        section.reset();
    }

    LiravaTest::ScopedScreenLock screen;
    std::unique_ptr<ExpressionSection> section;
};
} // namespace

TEST_F (ClosingMidGestureTest, EveryGestureBegunIsEndedAtTheHostWhateverClosesTheEditor)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    struct Case { Gesture gesture; Closing closing; const char* name; };
    const Case cases[] = {
        { Gesture::wheelTurn, Closing::deletedWhileShowing, "wheel turn, editor deleted" },
        { Gesture::wheelTurn, Closing::windowClosedThenDeleted, "wheel turn, window closed" },
        { Gesture::dragInProgress, Closing::deletedWhileShowing, "drag, editor deleted" },
        { Gesture::dragInProgress, Closing::windowClosedThenDeleted, "drag, window closed" },
        { Gesture::typedValue, Closing::deletedWhileShowing, "typing, editor deleted" },
        { Gesture::typedValue, Closing::windowClosedThenDeleted, "typing, window closed" },
    };
    auto& vibrato = parameter (ParamID::VibratoAuto);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        vibrato.setValueNotifyingHost (vibrato.getDefaultValue());
        ASSERT_NO_FATAL_FAILURE (open());
        LiravaTest::GestureRecorder host (*processor, vibrato);
        ASSERT_NO_FATAL_FAILURE (begin (c.gesture));
        if (c.gesture != Gesture::typedValue)
        {
            EXPECT_EQ (host.count (LiravaTest::GestureRecorder::begin), 1) << host.describe();
            EXPECT_EQ (host.count (LiravaTest::GestureRecorder::end), 0) << "still in progress" << host.describe();
            EXPECT_GE (host.count (LiravaTest::GestureRecorder::change), 1) << host.describe();
        }

        close (c.closing);
        EXPECT_TRUE (host.formsCompleteGestures());

        // The button let go over nothing of ours, and the rest time passed: nothing more reaches the host.
        const auto heard = host.events.size();
        ASSERT_TRUE (LiravaTest::pressPointerButton (false));
        LiravaTest::ScopedOnScreen::settle (KnobSlider::wheelGestureIdleMs + 100);
        EXPECT_EQ (host.events.size(), heard) << host.describe();
        if (c.gesture == Gesture::typedValue)
        {
            // The entry is either dropped or committed as a gesture of its own.
            const auto committed = host.count (LiravaTest::GestureRecorder::begin) == 1;
            EXPECT_FLOAT_EQ (vibrato.convertFrom0to1 (vibrato.getValue()), committed ? 77.0f : 50.0f) << host.describe();
        }
    }
}

namespace
{
/** One control of each kind bound to a parameter of its kind, each on a window of its own. */
struct BoundControls
{
    explicit BoundControls (AudioPluginAudioProcessor& p)
        : slider (std::make_unique<juce::Slider>()), box (std::make_unique<juce::ComboBox>()),
          button (std::make_unique<juce::ToggleButton>())
    {
        auto& parameters = p.getParameters();
        auto& range = *parameters.getParameter (ParamID::PitchbendRange.toString());
        for (int i = 0; i < range.getNumSteps(); ++i)
            box->addItem (juce::String (i), i + 1);
        sliderBinding = std::make_unique<SliderBinding> (*parameters.getParameter (ParamID::Formant.toString()), *slider);
        boxBinding = std::make_unique<ComboBoxBinding> (range, *box);
        buttonBinding = std::make_unique<ButtonBinding> (*parameters.getParameter (ParamID::GuideTone.toString()), *button);
        for (auto* c : components())
            c->setSize (80, 30);
    }

    std::vector<juce::Component*> components() { return { slider.get(), box.get(), button.get() }; }
    std::vector<juce::RangedAudioParameter*> parameters()
    {
        return { &sliderBinding->getBinding().getParameter(), &boxBinding->getChoice().getParameter(), &buttonBinding->getBinding().getParameter() };
    }
    std::vector<bool> polling() { return { sliderBinding->getBinding().isPolling(), boxBinding->isPolling(), buttonBinding->getBinding().isPolling() }; }

    /** What each control shows, as the normalised value of its parameter. */
    std::vector<float> shown()
    {
        auto& sliderParameter = sliderBinding->getBinding().getParameter();
        return { sliderParameter.convertTo0to1 ((float) slider->getValue()),
                 (float) box->getSelectedItemIndex() / (float) (box->getNumItems() - 1),
                 button->getToggleState() ? 1.0f : 0.0f };
    }

    std::unique_ptr<juce::Slider> slider;
    std::unique_ptr<juce::ComboBox> box;
    std::unique_ptr<juce::ToggleButton> button;
    std::unique_ptr<SliderBinding> sliderBinding;
    std::unique_ptr<ComboBoxBinding> boxBinding;
    std::unique_ptr<ButtonBinding> buttonBinding;
};

/** Sets each bound parameter from a thread of its own. */
void setFromAnotherThread (BoundControls& controls, const std::vector<float>& values)
{
    std::thread host ([&] {
        const auto parameters = controls.parameters();
        for (size_t i = 0; i < parameters.size(); ++i)
            parameters[i]->setValueNotifyingHost (values[i]);
    });
    host.join();
}
} // namespace

TEST_F (BoundEditorTest, AChangeFromAnotherThreadWaitsForTheControlToShowAndTheTimerStopsWithIt)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    LiravaTest::ScopedScreenLock screen;
    BoundControls controls (*processor);
    const std::vector<float> first { 0.25f, 0.5f, 0.0f }, second { 0.75f, 1.0f, 1.0f };
    const auto before = controls.shown();

    // Off the desktop: the value waits, no timer runs for it.
    setFromAnotherThread (controls, first);
    LiravaTest::runPostedTasks();
    EXPECT_EQ (controls.shown(), before);
    const std::vector<bool> none (3, false), all (3, true);
    EXPECT_EQ (controls.polling(), none);

    // Shown: the waiting values at once, and later ones from the poll.
    int x = 40;
    for (auto* c : controls.components())
    {
        c->setTopLeftPosition (x += 100, 40);
        c->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        c->setVisible (true);
    }
    EXPECT_EQ (controls.shown(), first) << "shown as the windows appear, before any tick";
    EXPECT_EQ (controls.polling(), all);
    setFromAnotherThread (controls, second);
    EXPECT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return controls.shown() == second; }, 3000));

    // Hidden, or its window gone: the binding leaves the timer.
    controls.slider->setVisible (false);
    controls.box->removeFromDesktop();
    controls.button->removeFromDesktop();
    EXPECT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return controls.polling() == none; }, 10000)) << "a binding still polls long after its control went";
    EXPECT_EQ (controls.polling(), none);

    // Shown again, on new windows: the waiting values at once, and later ones from the new
    // windows' frames rather than the gone ones'.
    const std::vector<float> third { 0.5f, 0.0f, 0.0f }, fourth { 1.0f, 0.5f, 1.0f };
    setFromAnotherThread (controls, third);
    LiravaTest::runPostedTasks();
    EXPECT_EQ (controls.shown(), second);
    controls.slider->setVisible (true);
    controls.box->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    controls.button->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    EXPECT_EQ (controls.shown(), third);
    setFromAnotherThread (controls, fourth);
    EXPECT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return controls.shown() == fourth; }, 3000));
    EXPECT_EQ (controls.polling(), all);
}

TEST_F (BoundEditorTest, GesturesReachTheHostWholeAndOnlyThoseBegunAreEnded)
{
    BoundControls controls (*processor);
    auto& formant = controls.sliderBinding->getBinding().getParameter();
    auto& range = controls.boxBinding->getChoice().getParameter();
    auto& guideTone = controls.buttonBinding->getBinding().getParameter();
    LiravaTest::GestureRecorder formantHost (*processor, formant), rangeHost (*processor, range), guideHost (*processor, guideTone);
    using Recorder = LiravaTest::GestureRecorder;

    // A drag's end heard without its begin (the binding made mid-drag) is not passed on.
    {
        juce::Slider late;
        std::optional<juce::Slider::ScopedDragNotification> drag;
        drag.emplace (late);
        const SliderBinding binding (formant, late);
        drag.reset();
        EXPECT_EQ (formantHost.count (Recorder::end), 0);
    }

    // A drag: begin, the moves, end.
    std::optional<juce::Slider::ScopedDragNotification> drag;
    drag.emplace (*controls.slider);
    controls.slider->setValue (70.0, juce::sendNotificationSync);
    controls.slider->setValue (80.0, juce::sendNotificationSync);
    drag.reset();
    EXPECT_TRUE (formantHost.formsCompleteGestures());
    EXPECT_EQ (formantHost.countChangingGestures(), 1) << formantHost.describe();
    EXPECT_EQ (formantHost.count (Recorder::change), 2);

    // A choice and a click: one whole gesture each; choosing what the parameter holds, none.
    controls.box->setSelectedItemIndex (7, juce::sendNotificationSync);
    controls.box->setSelectedItemIndex (7, juce::sendNotificationSync);
    controls.button->setToggleState (! controls.button->getToggleState(), juce::sendNotificationSync);
    for (auto* host : { &rangeHost, &guideHost })
    {
        EXPECT_TRUE (host->formsCompleteGestures());
        EXPECT_EQ (host->countChangingGestures(), 1) << host->describe();
        EXPECT_EQ (host->count (Recorder::begin), 1) << host->describe();
    }
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (range.getValue()), 7.0f);

    // A box left with nothing selected is no choice: nothing reaches the host, and the box shows
    // the parameter's choice again.
    rangeHost.clear();
    controls.box->setSelectedItemIndex (-1, juce::sendNotificationSync);
    EXPECT_TRUE (rangeHost.events.empty()) << rangeHost.describe();
    EXPECT_FLOAT_EQ (range.convertFrom0to1 (range.getValue()), 7.0f);
    EXPECT_EQ (controls.box->getSelectedItemIndex(), 7);

    // A gesture open when its binding goes is ended then, once.
    formantHost.clear();
    drag.emplace (*controls.slider);
    controls.slider->setValue (20.0, juce::sendNotificationSync);
    controls.sliderBinding.reset();
    EXPECT_TRUE (formantHost.formsCompleteGestures());
    drag.reset();
    EXPECT_EQ (formantHost.count (Recorder::end), 1) << formantHost.describe();
}

namespace
{
/** Marks the message thread as the audio thread from the first of a parameter's listeners to run
    to the last one added before: JUCE calls a parameter's listeners last added first, under the
    parameter's listener lock, so every listener added between the two runs inside the mark and
    what it does there is counted. */
class ListenerSpan
{
public:
    explicit ListenerSpan (juce::AudioProcessorParameter& p) : parameter (p)
    {
        last.onChange = [this]
        {
            if (mark.has_value())
                counts += mark->counts();
            mark.reset();
            ++runs;
        };
        first.onChange = [this] { mark.emplace(); };
        parameter.addListener (&last);
    }

    ~ListenerSpan()
    {
        parameter.removeListener (&first);
        parameter.removeListener (&last);
    }

    /** Once the listeners to count are added. */
    void close() { parameter.addListener (&first); }

    juce::AudioProcessorParameter& parameter;
    LiravaTest::RealtimeCounts counts;
    int runs = 0;

private:
    struct Edge final : juce::AudioProcessorParameter::Listener
    {
        std::function<void()> onChange;
        void parameterValueChanged (int, float) override { onChange(); }
        void parameterGestureChanged (int, bool) override {}
    };

    Edge first, last;
    std::optional<LiravaTest::ScopedAudioThreadMark> mark;
};
} // namespace

TEST_F (BoundEditorTest, AChangeOnTheMessageThreadHoldsTheParameterLockOnlyForTheBindingsStores)
{
    LIRAVA_REQUIRE_REALTIME_INTERPOSER();
    LIRAVA_SKIP_WITHOUT_SCREEN();
    LiravaTest::ScopedScreenLock screen;

    // The editor's listeners, and only they, between each parameter's two edges.
    std::vector<std::unique_ptr<ListenerSpan>> spans;
    for (const auto* id : boundParameters)
        spans.push_back (std::make_unique<ListenerSpan> (parameter (*id)));
    auto editor = LiravaTest::makeEditor (*processor);
    ASSERT_NE (editor, nullptr);
    LiravaTest::showOnDesktop (*editor);
    processor->getEditorState().setProperty (Editor::IsShowInformationWindow, true, nullptr);
    LiravaTest::runPostedTasks();
    auto* main = editor->getMainContent();
    ASSERT_NE (main, nullptr);
    auto* settings = dynamic_cast<ModalSettingsWindow*> (main->getModalBackground().getContent());
    ASSERT_NE (settings, nullptr) << "the settings window (with the Guide Tone switch) is open";
    for (auto& span : spans)
        span->close();

    auto& body = main->getBodyPane();
    const auto knobs = boundKnobs (body);
    auto& range = body.getIdentitySection().getPitchSection().getPitchbendRangeSpinbox().getComboBox();
    auto& guideTone = settings->getGuideToneSwitch();
    const auto shownAt = [&] (const juce::Identifier& id) -> float
    {
        for (const auto& [knobId, slider] : knobs)
            if (*knobId == id)
                return parameter (id).convertTo0to1 ((float) slider->getValue());
        if (id == ParamID::PitchbendRange)
            return (float) range.getSelectedItemIndex() / (float) (range.getNumItems() - 1);
        if (id == ParamID::GuideTone)
            return guideTone.getToggleState() ? 1.0f : 0.0f;
        return -1.0f; // the singing style's box belongs to the engine
    };

    // The host's own window, or the user, setting each parameter as the message thread does.
    for (const float value : { 1.0f, 0.0f })
    {
        for (size_t i = 0; i < spans.size(); ++i)
        {
            const auto& id = *boundParameters[i];
            auto& span = *spans[i];
            const auto before = shownAt (id);
            const auto runsBefore = span.runs;
            span.counts = {};
            span.parameter.setValueNotifyingHost (value);
            ASSERT_EQ (span.runs, runsBefore + 1) << id.toString();
            EXPECT_TRUE (span.counts.isClean()) << id.toString() << ": under the parameter's listener lock\n" << span.counts;
            EXPECT_EQ (shownAt (id), before) << id.toString() << ": no control is updated under the lock";
        }
        const auto allShown = [&]
        {
            for (const auto* id : boundParameters)
                if (*id != ParamID::SingingStyle && shownAt (*id) != value)
                    return false;
            return true;
        };
        EXPECT_TRUE (LiravaTest::runPostedTasksUntil (allShown, 3000)) << "each control shows its value on a later frame";
    }

    processor->getEditorState().setProperty (Editor::IsShowInformationWindow, false, nullptr);
    editor.reset();
}

TEST_F (BoundEditorTest, TheProcessorsParameterListenerOnlyStores)
{
    LIRAVA_REQUIRE_REALTIME_INTERPOSER();
    // The three controller-followed parameters and one the processor does not follow.
    const juce::Identifier* const heard[] = { &ParamID::Power, &ParamID::VibratoManual, &ParamID::Output, &ParamID::Formant };
    for (const auto* id : heard)
    {
        const auto counts = LiravaTest::countRealtimeViolations ([&] { processor->parameterChanged (id->toString(), 0.5f); });
        EXPECT_TRUE (counts.isClean()) << id->toString() << "\n" << counts;
    }
}
