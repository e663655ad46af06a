// The list menus on a real processor with the demo voicebank and a second generated one: their
// rows, ticks, places and sizes, what each choice writes (the selection values and the loads they
// lead to, the singing-style selector, the pitch-bend gesture the host sees), rows that outlive
// their menu, the default-lyric list as the settings window fills it, real clicks in the editor
// on screen with the fade that follows, and goldens of each menu.
#include "EditorTestSupport.h"
#include "KitWidgetTestSupport.h"

#include "engine/EngineFrontend.h"
#include "plugin/EditorState.h"
#include "engine/ParameterIds.h"
#include "tests/app/DemoVoiceHostSupport.h"
#include "tools/voicebankwriter/DemoVoiceBank.h"
#include "tools/voicebankwriter/VoiceBankFolderWriter.h"
#include "ui/editor/EditorMain.h"
#include "ui/kit/LiravaListBox.h"
#include "ui/kit/LiravaLook.h"
#include "ui/kit/LiravaMenuButton.h"
#include "ui/kit/LiravaTinyMenuButton.h"
#include "ui/kit/animation/VBlankAnimatorUpdater.h"
#include "ui/modals/ModalBackgorund.h"
#include "ui/modals/ModalDefaultLyricMenu.h"
#include "ui/modals/ModalPitchbendRangeMenu.h"
#include "ui/modals/ModalSingerMenu.h"
#include "ui/modals/ModalSingingStyleMenu.h"
#include "voicebank/LoadingService.h"

#include <stdexcept>
#include <vector>

using namespace Zel::lrva;
using Zel::VoiceBank::Writer::DemoVoiceBank;

namespace
{
// Ends in b0, so it stays distinct from the style guids below, which end in b1 to b6.
constexpr const char* secondGuid = "00000000-0000-0000-0000-0000000000b0";
constexpr int secondStyleCount = 6;

// The prefix lacks only its last digit, which k + 1 supplies: k = 0 ends in b1 and k = 5 in b6.
// The text keeps the length of a guid only while k + 1 is a single digit.
juce::String secondStyleGuid (int k) { return "00000000-0000-0000-0000-0000000000b" + juce::String (k + 1); }

/** The demo voicebank and a second one with six singer styles (placeholder models), both read with
    the demo's key. */
bool writeVoiceBanks (const juce::File& root)
{
    // Nothing is written when the build reads definitions with another key, because the processor
    // could not read these folders. The false result stops each test in SetUp.
    if (! DemoVoiceHost::buildReadsDemoDefinitions())
        return false;

    DemoVoiceBank::write (root);

    Zel::VoiceBank::Writer::VoiceBankSpec second;
    second.name = "Second Voice";
    second.identifier = "second_voice";
    second.guid = secondGuid;
    // Drops whatever styles a new spec starts with, so the voicebank holds exactly the six added
    // below.
    second.styles.clear();
    for (int k = 0; k < secondStyleCount; ++k)
        second.styles.push_back ({ "Style " + juce::String (k + 1), secondStyleGuid (k), 0, 0, 0, {}, {}, true });
    // Written with the demo's key pair, so a build that reads the demo can read this one too.
    Zel::VoiceBank::Writer::VoiceBankFolderWriter (root, { DemoVoiceBank::keyPair() }).writeVoiceBank (second);
    return true;
}

/** What the host hears of the processor's parameters, in order. */
struct HostRecorder final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        events.push_back ({ 'v', index, value });
    }
    // Changes of the processor as a whole are left out; the tests compare parameter events only.
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.push_back ({ 'b', index, 0.0f }); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { events.push_back ({ 'e', index, 0.0f }); }

    struct Event
    {
        // 'v' is a value change, 'b' the begin and 'e' the end of a gesture. Only 'v' carries a
        // value; the other two store 0 so that they compare equal.
        char what;
        int index;
        float value;
        // The value is compared exactly, so an expected value has to be a float computed the same
        // way, such as 1.0f / 127.0f.
        bool operator== (const Event& o) const { return what == o.what && index == o.index && value == o.value; }
    };

    /** The events of one parameter. */
    std::vector<Event> of (int index) const
    {
        // Filters by parameter and keeps the order of arrival, so a begin, value, end sequence can
        // be compared as one list even if other parameters changed in between.
        std::vector<Event> found;
        for (const auto& e : events)
            if (e.index == index)
                found.push_back (e);
        return found;
    }

    std::vector<Event> events;
};

std::ostream& operator<< (std::ostream& os, const HostRecorder::Event& e)
{
    // GoogleTest prints events through this when a comparison fails: a value of 0.25 on parameter
    // 3 reads v3=0.25.
    return os << e.what << e.index << "=" << e.value;
}

/** The rows of a menu as (caption, ticked), whatever kind of row it holds. */
template <typename Row>
std::vector<std::pair<juce::String, bool>> rowsOf (juce::Component& parent)
{
    std::vector<std::pair<juce::String, bool>> rows;
    for (auto* row : LiravaTest::childrenOfType<Row> (parent))
        rows.push_back ({ row->getButtonText(), row->getItem().isTicked });
    return rows;
}

/** The rows inside a menu's list box, in order. */
std::vector<LiravaMenuButton*> listRows (juce::Component& menu)
{
    // The rows are not reached from the menu directly but through its list box, that box's
    // viewport and the viewed component. Unless there is exactly one list box and one viewport,
    // the result is empty.
    const auto boxes = LiravaTest::childrenOfType<LiravaListBox> (menu);
    if (boxes.size() != 1)
        return {};
    const auto viewports = LiravaTest::childrenOfType<juce::Viewport> (*boxes.front());
    if (viewports.size() != 1)
        return {};
    return LiravaTest::childrenOfType<LiravaMenuButton> (*viewports.front()->getViewedComponent());
}

std::vector<std::pair<juce::String, bool>> listCaptions (juce::Component& menu)
{
    // The list-box counterpart of rowsOf, giving the same pairs so that expected rows are written
    // alike for both.
    std::vector<std::pair<juce::String, bool>> rows;
    for (auto* row : listRows (menu))
        rows.push_back ({ row->getButtonText(), row->getItem().isTicked });
    return rows;
}

/** The default-lyric items as the settings window makes them: the current lyric ticked, each
    choice writing its text into the editor state. */
juce::Array<juce::PopupMenu::Item> defaultLyricItems (juce::ValueTree state)
{
    // Read once, when the items are made. The ticks do not follow later changes of the lyric; a
    // caller has to make the items again.
    const auto current = state.getProperty (Editor::SequenceDefaultLyric).toString();
    juce::Array<juce::PopupMenu::Item> items;
    for (const juce::String text : { "Ahh", "La", "Do Re Mi" })
    {
        juce::PopupMenu::Item item (text);
        // The comparison is case-sensitive, so "la" does not tick "La".
        item.isTicked = text == current;
        // The captured ValueTree is a handle on shared data, so the action writes to the same
        // editor state even after this function has returned. It is mutable because setProperty is
        // not const.
        item.action = [state, text]() mutable { state.setProperty (Editor::SequenceDefaultLyric, text, nullptr); };
        items.add (item);
    }
    return items;
}

/** A processor on the two voicebanks, the demo's singing style loaded, and its editor with the
    modal layer on a clock the test moves by hand. */
class ModalMenusTest : public LiravaTest::AppTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (voiceBanksWritten) << "this build reads definitions with a key of its own, not the demo's: "
                                           "run these suites in a build with the default key";
        ASSERT_TRUE (documentsAccepted);
        // Built only here, after the member initialisers have written the voicebanks and accepted
        // the documents, so the processor finds both from its start.
        processor = std::make_unique<AudioPluginAudioProcessor>();
        ASSERT_TRUE (waitForLoaded (DemoVoiceBank::guid, DemoVoiceBank::singingStyleGuid));
        // The default style is loaded on the scan thread; the selection is written back after.
        ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return selectedStyle() == DemoVoiceBank::singingStyleGuid; }));
        // Every test begins from the demo voicebank with its singing style; the ticks and the
        // "unchanged" checks below count on that.
        ASSERT_EQ (selectedVoicebank(), DemoVoiceBank::guid);
        editor = LiravaTest::makeEditor (*processor);
    }

    void TearDown() override
    {
        // The editor goes first because it works on the processor. The posted tasks then run, so
        // that nothing left in the message queue reaches the next test.
        editor.reset();
        processor.reset();
        LiravaTest::runPostedTasks();
    }

    juce::ValueTree& state() { return processor->getEditorState(); }
    bool flag (const juce::Identifier& id) { return (bool) state().getProperty (id, false); }
    EditorMain& main() { return *editor->getMainContent(); }
    ModalBackgorund& layer() { return main().getModalBackground(); }
    juce::String selectedVoicebank() { return processor->getSelectedVoicebankGuid().toString(); }
    juce::String selectedStyle() { return processor->getSelectedSingerStyleGuid().toString(); }
    juce::RangedAudioParameter& parameter (const juce::Identifier& id) { return *processor->getParameters().getParameter (id.toString()); }
    // The plain value rather than the normalised one: a pitch-bend range of 3 reads 3 here, while
    // the host sees 0.25.
    float raw (const juce::Identifier& id) { return processor->getParameters().getRawParameterValue (id.toString())->load(); }

    bool waitForLoaded (const juce::String& voicebank, const juce::String& style)
    {
        // Both guids must match in the same check, so a new voicebank still paired with the old
        // style does not count as loaded. Posted tasks run while waiting, since part of a
        // selection change is carried out on the message thread.
        return LiravaTest::runPostedTasksUntil ([&]
        {
            return processor->getLoadedVoicebankGuid().get() == voicebank && processor->getLoadedSingerStyleGuid().get() == style;
        }, 20000);
    }

    void advance (double ms)
    {
        now += ms;
        layer().updateAnimations (now);
    }

    /** Opens a kind through its flag, as its drop-down does, and lets the fade-in end; the menu. */
    template <typename Menu>
    Menu& open (ModalKind kind)
    {
        // A ValueTree tells its listeners only about a real change, so the flag must be false
        // before this line. That is why the tests let each menu fade out completely before they
        // open it again.
        state().setProperty (getOpeningFlag (kind), true, nullptr);
        // The first update only gives the fade its starting time; the second moves it to the end.
        // With a single call the layer would still stand at alpha 0.
        advance (0);
        advance (layer().getFadeDurationMs());
        auto* menu = dynamic_cast<Menu*> (layer().getContent());
        // A fatal GoogleTest assertion cannot be used in a function that returns a value. The
        // exception ends the test as a failure instead of handing out a null reference.
        if (menu == nullptr)
            throw std::runtime_error ("the flag opened no menu of that kind");
        return *menu;
    }

    /** After a choice: the fade-out runs and the menu goes, its flag cleared. */
    void expectFadesOut (const juce::Identifier& openingFlag)
    {
        // Call it right after the choice and before moving the clock: the flag must already be
        // false while the menu itself still exists.
        EXPECT_FALSE (flag (Editor::IsShowModalBackground)) << "the choice closes the menu";
        ASSERT_NE (layer().getContent(), nullptr) << "still there while it fades";
        advance (0);
        // These menus fade for 200 ms, so 100 ms lands in the middle, where alpha lies strictly
        // between 0 and 1, and the next 100 ms reach the end exactly.
        advance (100);
        EXPECT_LT (layer().getAlpha(), 1.0f);
        EXPECT_GT (layer().getAlpha(), 0.0f);
        advance (100);
        EXPECT_EQ (layer().getContent(), nullptr);
        EXPECT_FALSE (layer().isVisible());
        EXPECT_FALSE (flag (openingFlag)) << "cleared, so it can open again";
    }

    // Declared before the editor, so it is in force before the editor exists and is released after
    // the editor has gone.
    juce::VBlankAnimatorUpdater::ScopedManualClock manualClock;
    // Uses the folders of the base class, which are ready by the time members are initialised. The
    // result is kept because a constructor cannot fail a test with ASSERT; SetUp checks it.
    const bool voiceBanksWritten = writeVoiceBanks (folders.voicebanks);
    const bool documentsAccepted = LiravaTest::acceptLegalDocuments (false);
    std::unique_ptr<AudioPluginAudioProcessor> processor;
    std::unique_ptr<AudioPluginAudioProcessorEditor> editor;
    // Only advance changes it, and only upwards; the starting number itself does not matter.
    double now = 1000.0;
};
} // namespace

TEST_F (ModalMenusTest, EachMenuHasItsPlaceRowsAndTicks)
{
    using Rows = std::vector<std::pair<juce::String, bool>>;
    // The tick at k = 4 belongs to the case below that selects secondStyleGuid (4).
    Rows secondStyles;
    for (int k = 0; k < secondStyleCount; ++k)
        secondStyles.push_back ({ "Style " + juce::String (k + 1), k == 4 });

    struct Case
    {
        const char* name;
        ModalKind kind;
        juce::String voicebank, style; ///< the selection the menu is opened on
        // The height is 36 pixels plus 24 for each row, capped at four and a half rows: none gives
        // 36, two give 84, and six stop at 36 + 108 = 144.
        juce::Rectangle<int> bounds;
        Rows rows;
    };
    // Up to four and a half rows show; more scroll. Opened on a selection the processor has not
    // loaded yet: a menu shows the selection of the moment.
    const Case cases[] = {
        { "singer, demo selected", ModalKind::singerMenu, DemoVoiceBank::guid, DemoVoiceBank::singingStyleGuid,
          { 105, 400, 133, 84 }, { { "Lirava Demo", true }, { "Second Voice", false } } },
        { "singer, nothing selected", ModalKind::singerMenu, {}, {},
          { 105, 400, 133, 84 }, { { "Lirava Demo", false }, { "Second Voice", false } } },
        { "style, demo's second style", ModalKind::singingStyleMenu, DemoVoiceBank::guid, DemoVoiceBank::straightStyleGuid,
          { 145, 444, 109, 84 }, { { "Singing", false }, { "Straight", true } } },
        { "style, six styles", ModalKind::singingStyleMenu, secondGuid, secondStyleGuid (4),
          { 145, 444, 109, 144 }, secondStyles },
        { "style, nothing selected", ModalKind::singingStyleMenu, {}, {}, { 145, 444, 109, 36 }, {} },
        { "style, voicebank not catalogued", ModalKind::singingStyleMenu, "no-such-guid", {}, { 145, 444, 109, 36 }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Value listeners are called asynchronously, and no posted task runs before the menu
        // opens, so the menu has only the selection itself to go by.
        processor->getSelectedVoicebankGuid() = c.voicebank;
        processor->getSelectedSingerStyleGuid() = c.style;

        // Opened as the common base class, because the cases mix singer and style menus.
        auto& menu = open<ModalMenuWindow> (c.kind);
        EXPECT_EQ (menu.getBounds(), c.bounds);
        EXPECT_EQ (listCaptions (menu), c.rows);

        auto* box = LiravaTest::childrenOfType<LiravaListBox> (menu).front();
        // A child's bounds are relative to its parent, so the expected rectangle loses the menu's
        // position and keeps its size.
        EXPECT_EQ (box->getBounds(), c.bounds.withZeroOrigin()) << "the list box fills the menu";
        EXPECT_EQ (box->getNumRows(), (int) c.rows.size());
        EXPECT_EQ (menu.getCornerSize(), 12.0f);

        // Closed without a choice, so the selection of this case is not altered by the menu.
        state().setProperty (Editor::IsShowModalBackground, false, nullptr);
        advance (0);
        advance (200);
        ASSERT_EQ (layer().getContent(), nullptr);
        // Delivers the notifications this case's selection left pending, before the next case
        // writes its own.
        LiravaTest::runPostedTasks();
    }
}

TEST_F (ModalMenusTest, SingerChoiceSelectsTheVoicebankWithItsFirstStyleAndTheProcessorLoadsIt)
{
    // The selector stands at the demo's second style, so the choice visibly moves it back to 0.
    auto& selector = *processor->getEngineFrontend().getStyleChoice();
    // The host-side value is normalised over 127 steps, so style index 1 is 1/127.
    parameter (ParamID::SingingStyle).setValueNotifyingHost (1.0f / 127.0f);
    // The selector is awaited before the load, so the test knows the style change came by way of
    // the parameter.
    ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return selector.getSelectedIndex() == 1; }));
    ASSERT_TRUE (waitForLoaded (DemoVoiceBank::guid, DemoVoiceBank::straightStyleGuid));

    auto& menu = open<ModalSingerMenu> (ModalKind::singerMenu);
    const auto items = menu.getActionItems();
    ASSERT_EQ (items.size(), 2);
    // Runs the action directly, without a click, so the checks below see what it wrote before any
    // posted task has run.
    items[1].action();

    // Written at once; the processor and the selector follow on the message thread.
    EXPECT_EQ (selectedVoicebank(), secondGuid);
    EXPECT_EQ (selectedStyle(), secondStyleGuid (0));
    expectFadesOut (Editor::IsShowSingerMenu);
    EXPECT_TRUE (waitForLoaded (secondGuid, secondStyleGuid (0))) << "the processor loads the chosen voicebank";
    // The parameter has to return from 1 to 0, because the style index now refers to the new
    // voicebank's list.
    EXPECT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return raw (ParamID::SingingStyle) == 0.0f; }));
    EXPECT_EQ (selector.getSelectedIndex(), 0);
    // Checked a second time, since the selector's move to 0 could have written a different style
    // back.
    EXPECT_EQ (selectedStyle(), secondStyleGuid (0));

    // The ticked voicebank only closes the menu: nothing is written.
    auto& again = open<ModalSingerMenu> (ModalKind::singerMenu);
    EXPECT_EQ (listCaptions (again), (std::vector<std::pair<juce::String, bool>> { { "Lirava Demo", false }, { "Second Voice", true } }));
    // Taken before the choice, so the comparison at the end shows whether the loading service was
    // asked again.
    const auto requests = processor->getLoadingService()->getNumSelectionRequests();
    int written = 0;
    struct Counter final : juce::Value::Listener
    {
        explicit Counter (int& n) : count (n) {}
        // Counts each notification, whichever of the two values it comes from.
        void valueChanged (juce::Value&) override { ++count; }
        int& count;
    } counter (written);
    processor->getSelectedVoicebankGuid().addListener (&counter);
    processor->getSelectedSingerStyleGuid().addListener (&counter);
    again.getActionItems()[1].action();
    expectFadesOut (Editor::IsShowSingerMenu);
    // Value notifications arrive through the message queue. Without this the count would be 0 even
    // if the action had written something.
    LiravaTest::runPostedTasks();
    // The counter is a local object, so it must be detached before the test ends.
    processor->getSelectedVoicebankGuid().removeListener (&counter);
    processor->getSelectedSingerStyleGuid().removeListener (&counter);
    EXPECT_EQ (written, 0);
    EXPECT_EQ (processor->getLoadingService()->getNumSelectionRequests(), requests);
    EXPECT_EQ (selectedVoicebank(), secondGuid);
}

TEST_F (ModalMenusTest, StyleChoiceSelectsTheSelectorEntrySoTheParameterAndTheLoadedStyleFollow)
{
    HostRecorder host;
    // Registered before the menu opens, so an event caused by merely opening it would show up as
    // well.
    processor->addListener (&host);
    const auto styleIndex = parameter (ParamID::SingingStyle).getParameterIndex();

    auto& menu = open<ModalSingingStyleMenu> (ModalKind::singingStyleMenu);
    EXPECT_EQ (listCaptions (menu), (std::vector<std::pair<juce::String, bool>> { { "Singing", true }, { "Straight", false } }));
    menu.getActionItems()[1].action();

    // Checked before any posted task runs. The choice goes to the selector, and the guid follows
    // from there once messages are processed.
    EXPECT_EQ (selectedStyle(), DemoVoiceBank::singingStyleGuid) << "the menu itself writes no style guid";
    expectFadesOut (Editor::IsShowSingingStyleMenu);
    EXPECT_TRUE (waitForLoaded (DemoVoiceBank::guid, DemoVoiceBank::straightStyleGuid));
    EXPECT_EQ (selectedStyle(), DemoVoiceBank::straightStyleGuid);
    EXPECT_EQ (raw (ParamID::SingingStyle), 1.0f) << "the style's index";
    // Exactly one gesture around one change: index 1 reaches the host as 1/127, while the raw
    // value above is 1.
    EXPECT_EQ (host.of (styleIndex), (std::vector<HostRecorder::Event> { { 'b', styleIndex, 0.0f }, { 'v', styleIndex, 1.0f / 127.0f }, { 'e', styleIndex, 0.0f } }));
    processor->removeListener (&host);

    // The ticked style again: selected once more, which changes nothing.
    auto& again = open<ModalSingingStyleMenu> (ModalKind::singingStyleMenu);
    EXPECT_EQ (listCaptions (again), (std::vector<std::pair<juce::String, bool>> { { "Singing", false }, { "Straight", true } }));
    // Position 1 is the row that is now ticked, so selector, parameter and guid already agree with
    // the choice.
    again.getActionItems()[1].action();
    expectFadesOut (Editor::IsShowSingingStyleMenu);
    LiravaTest::runPostedTasks();
    EXPECT_EQ (selectedStyle(), DemoVoiceBank::straightStyleGuid);
}

TEST_F (ModalMenusTest, PitchbendRowsStandFromZeroAtTheBottomAndAChoiceIsOneHostGesture)
{
    auto& menu = open<ModalPitchbendRangeMenu> (ModalKind::pitchbendRangeMenu);
    EXPECT_EQ (menu.getBounds(), juce::Rectangle<int> (324, 238, 34, 336));
    EXPECT_EQ (menu.getCornerSize(), 12.0f);

    // These rows are found on the menu itself, without a list box. They come in the order of their
    // values, so rows[v] is the row for v.
    const auto rows = LiravaTest::childrenOfType<LiravaMenuButton> (menu);
    ASSERT_EQ (rows.size(), 13u);
    for (int v = 0; v <= 12; ++v)
    {
        SCOPED_TRACE (v);
        const auto& row = *rows[(size_t) v];
        EXPECT_EQ (row.getButtonText(), juce::String (v));
        // Measured from the bottom up: row 0 starts at 300 and row 12 at 300 - 288 = 12. That
        // leaves 12 pixels free at either end of the 336-pixel panel.
        EXPECT_EQ (row.getBounds(), juce::Rectangle<int> (0, 300 - 24 * v, 34, 24));
        EXPECT_EQ (row.getItem().isTicked, v == 2) << "the default range, 2";
    }
    // Closes the first menu without a choice; its opening flag has to be cleared before the loop
    // can open the menu again.
    state().setProperty (Editor::IsShowModalBackground, false, nullptr);
    advance (0);
    advance (200);

    HostRecorder host;
    processor->addListener (&host);
    // The host identifies parameters by index, so the recorded events are filtered by this number.
    const auto index = parameter (ParamID::PitchbendRange).getParameterIndex();

    // The value written is v / 12; the ticked value is written again, gesture and all.
    const std::pair<int, float> choices[] = { { 12, 1.0f }, { 0, 0.0f }, { 3, 0.25f }, { 3, 0.25f } };
    for (const auto& [v, normalised] : choices)
    {
        SCOPED_TRACE (v);
        // Each round must show its own gesture only.
        host.events.clear();
        auto& chosen = open<ModalPitchbendRangeMenu> (ModalKind::pitchbendRangeMenu);
        // The old value doubles as the position of its row. Over the rounds it is 2, 12, 0 and 3,
        // so each round also proves that the previous choice is ticked.
        const auto previous = (int) raw (ParamID::PitchbendRange);
        EXPECT_TRUE (LiravaTest::childrenOfType<LiravaMenuButton> (chosen)[(size_t) previous]->getItem().isTicked);

        // triggerClick only posts the click; the row's action runs when the posted tasks do.
        LiravaTest::childrenOfType<LiravaMenuButton> (chosen)[(size_t) v]->triggerClick();
        LiravaTest::runPostedTasks();

        EXPECT_EQ (host.of (index), (std::vector<HostRecorder::Event> { { 'b', index, 0.0f }, { 'v', index, normalised }, { 'e', index, 0.0f } }));
        EXPECT_EQ (raw (ParamID::PitchbendRange), (float) v);
        expectFadesOut (Editor::IsShowPitchbendRangeMenu);
    }
    processor->removeListener (&host);
}

TEST_F (ModalMenusTest, ARowOfAMenuThatIsGoneDoesNothing)
{
    const auto keptAction = [&] (ModalKind kind, int position)
    {
        // The window is in the layer as soon as the flag is set, so no fade has to run before its
        // items can be read.
        state().setProperty (getOpeningFlag (kind), true, nullptr);
        auto* menu = dynamic_cast<ModalMenuWindow*> (layer().getContent());
        EXPECT_NE (menu, nullptr);
        // Copies the action out of the item. A missing menu or a position past the end gives an
        // empty function, which the assertion below catches before anything is called.
        auto action = menu != nullptr && position < menu->getActionItems().size() ? menu->getActionItems()[position].action : nullptr;
        // Removes the menu at once instead of fading it, and clears its flag on the way.
        layer().setContent (nullptr);
        EXPECT_FALSE (flag (getOpeningFlag (kind)));
        return action;
    };

    // Each action is kept past its menu, which is destroyed at once, and then run.
    const auto singer = keptAction (ModalKind::singerMenu, 1);
    // The three positions stand for "Second Voice", "Straight" and 7. None is the current
    // selection, so an action that still had an effect would change one of the values checked
    // below.
    const auto style = keptAction (ModalKind::singingStyleMenu, 1);
    const auto pitchbend = keptAction (ModalKind::pitchbendRangeMenu, 7);
    ASSERT_TRUE (singer != nullptr && style != nullptr && pitchbend != nullptr);
    // Set by hand with no window open: a stale action that tried to close its menu would turn it
    // false.
    state().setProperty (Editor::IsShowModalBackground, true, nullptr);

    HostRecorder host;
    processor->addListener (&host);
    singer();
    style();
    pitchbend();
    // Gives a write or a notification that was merely deferred the chance to show itself before
    // the checks.
    LiravaTest::runPostedTasks();
    processor->removeListener (&host);

    EXPECT_TRUE (host.events.empty());
    EXPECT_EQ (selectedVoicebank(), DemoVoiceBank::guid);
    EXPECT_EQ (selectedStyle(), DemoVoiceBank::singingStyleGuid);
    EXPECT_EQ (raw (ParamID::PitchbendRange), 2.0f);
    EXPECT_TRUE (flag (Editor::IsShowModalBackground)) << "nothing closes either";
}

TEST_F (ModalMenusTest, DefaultLyricListTicksTheCurrentLyricAndItsRowsRunTheSettingsWindowsChoice)
{
    // Built directly rather than opened through the layer, so the test sets its bounds and hands
    // it its items itself.
    ModalDefaultLyricMenu menu (*processor, state());
    EXPECT_EQ (menu.getModalContentBounds(), juce::Rectangle<int> (0, 0, 70, 68));
    EXPECT_FALSE (menu.isBackgroundDimmed());
    EXPECT_TRUE (menu.isClosedByBackgroundClick());
    EXPECT_EQ (menu.getAnimationDurationMs(), 200.0);
    EXPECT_EQ (menu.getCornerSize(), 6.0f);
    EXPECT_TRUE (LiravaTest::childrenOfType<LiravaTinyMenuButton> (menu).empty()) << "no rows until the items come";

    using Rows = std::vector<std::pair<juce::String, bool>>;
    // The last two cases match no item: an empty lyric, and one that differs only in case.
    const std::pair<juce::String, Rows> ticks[] = {
        { "Ahh", { { "Ahh", true }, { "La", false }, { "Do Re Mi", false } } },
        { "La", { { "Ahh", false }, { "La", true }, { "Do Re Mi", false } } },
        { "Do Re Mi", { { "Ahh", false }, { "La", false }, { "Do Re Mi", true } } },
        { "", { { "Ahh", false }, { "La", false }, { "Do Re Mi", false } } },
        { "la", { { "Ahh", false }, { "La", false }, { "Do Re Mi", false } } },
    };
    // Two pixels wider than the menu's own bounds, so the row widths checked below show that rows
    // take the width the menu really has.
    menu.setBounds (166, 104, 72, 68);
    for (const auto& [lyric, rows] : ticks)
    {
        SCOPED_TRACE (lyric);
        // The state has to be written first, because the ticks are decided while the items are
        // made.
        state().setProperty (Editor::SequenceDefaultLyric, lyric, nullptr);
        menu.setActionItemList (defaultLyricItems (state()));
        EXPECT_EQ (rowsOf<LiravaTinyMenuButton> (menu), rows);
    }

    // Its own items again: the same items, every row new, one row per item.
    for (auto* row : LiravaTest::childrenOfType<LiravaTinyMenuButton> (menu))
        row->getProperties().set ("old", true);
    menu.setActionItemList (menu.getActionItems());
    const auto after = LiravaTest::childrenOfType<LiravaTinyMenuButton> (menu);
    ASSERT_EQ (menu.getActionItems().size(), 3);
    ASSERT_EQ (after.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        // The mark belongs to the component object, so a reused row would still carry it.
        EXPECT_FALSE (after[i]->getProperties().contains ("old")) << "rebuilt";
        EXPECT_EQ (after[i]->getButtonText(), menu.getActionItems()[(int) i].text);
        // Rows of 22 pixels below a one-pixel edge start at 1, 23 and 45 and end at 67 of 68.
        EXPECT_EQ (after[i]->getBounds(), juce::Rectangle<int> (0, 1 + 22 * (int) i, 72, 22));
    }

    // A row's click runs its item: here the settings window's choice, which writes the lyric.
    after[2]->triggerClick();
    LiravaTest::runPostedTasks();
    EXPECT_EQ (state().getProperty (Editor::SequenceDefaultLyric).toString(), "Do Re Mi");
}

TEST_F (ModalMenusTest, TheDefaultLyricListWritesNoEditorStateWhenItGoes)
{
    struct Recorder final : juce::ValueTree::Listener
    {
        // Records the name of each changed property, so a failure says which one was written.
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override { changed.add (id.toString()); }
        juce::StringArray changed;
    } recorder;

    auto menu = std::make_unique<ModalDefaultLyricMenu> (*processor, state());
    menu->setActionItemList (defaultLyricItems (state()));
    // Attached after the items are set, so that only what the destruction writes is recorded.
    state().addListener (&recorder);
    menu.reset();
    // The recorder is a local object and must be detached from the state, which outlives it.
    state().removeListener (&recorder);
    EXPECT_TRUE (recorder.changed.isEmpty()) << recorder.changed.joinIntoString (", ");
}

//==============================================================================
// In the editor on screen, with the real pointer.
TEST_F (ModalMenusTest, RealClicksOnRowsChooseAndTheMenuFadesOut)
{
    // Comes before anything touches the display, so a machine without a screen skips the test
    // instead of failing it.
    LIRAVA_SKIP_WITHOUT_SCREEN();
    LiravaTest::ScopedScreenLock screen;
    LiravaTest::showOnDesktop (*editor);

    // Singer: the second row of the list, 18 pixels of arrow strip above the rows.
    open<ModalSingerMenu> (ModalKind::singerMenu);
    // 400 is the menu's top, 18 the strip, 24 the first row and 12 half a row: y = 454 is the
    // middle of the second row.
    LiravaTest::clickAt (main(), { 105 + 40, 400 + 18 + 24 + 12 });
    EXPECT_EQ (selectedVoicebank(), secondGuid);
    expectFadesOut (Editor::IsShowSingerMenu);
    EXPECT_TRUE (waitForLoaded (secondGuid, secondStyleGuid (0)));

    // Singing style of the second voicebank: its third style.
    auto& styles = open<ModalSingingStyleMenu> (ModalKind::singingStyleMenu);
    EXPECT_EQ (styles.getHeight(), 144);
    // Two rows are passed this time: 444 + 18 + 48 + 12 = 522, the middle of the third row, which
    // shows without scrolling.
    LiravaTest::clickAt (main(), { 145 + 40, 444 + 18 + 2 * 24 + 12 });
    expectFadesOut (Editor::IsShowSingingStyleMenu);
    EXPECT_TRUE (waitForLoaded (secondGuid, secondStyleGuid (2)));
    EXPECT_EQ (raw (ParamID::SingingStyle), 2.0f);

    // Pitch-bend: a click on the panel's edge above "12" chooses nothing, the row "7" does.
    open<ModalPitchbendRangeMenu> (ModalKind::pitchbendRangeMenu);
    // y = 243 lies above the row "12", which begins at 238 + 12 = 250. The click still lands on
    // the menu, so it does not count as one beside it.
    LiravaTest::clickAt (main(), { 324 + 17, 238 + 5 });
    EXPECT_TRUE (flag (Editor::IsShowModalBackground));
    // Row 7 starts 300 - 168 = 132 pixels below the menu's top; half a row further down gives y =
    // 382.
    LiravaTest::clickAt (main(), { 324 + 17, 238 + 300 - 24 * 7 + 12 });
    EXPECT_EQ (raw (ParamID::PitchbendRange), 7.0f);
    expectFadesOut (Editor::IsShowPitchbendRangeMenu);

    // A click beside it closes it and writes nothing.
    open<ModalPitchbendRangeMenu> (ModalKind::pitchbendRangeMenu);
    // The menu spans x from 324 to 358, so 600 is well outside it.
    LiravaTest::clickAt (main(), { 600, 300 });
    expectFadesOut (Editor::IsShowPitchbendRangeMenu);
    EXPECT_EQ (raw (ParamID::PitchbendRange), 7.0f);
}

//==============================================================================
TEST_F (ModalMenusTest, Goldens)
{
    LiravaTest::ScopedSnapshotLook look;
    const auto background = look.get().findColour (LiravaLook::editorBackgroundColourId);

    const auto golden = [&] (IModalContent& content, const char* name)
    {
        auto& component = content.getContentComponent();
        // No layer has placed these menus, so each one gets the bounds it asks for itself.
        component.setBounds (content.getModalContentBounds());
        // Rendered with the snapshot look, whose editor background also fills the space behind the
        // menu.
        component.setLookAndFeel (&look.get());
        EXPECT_TRUE (LiravaTest::matchesGolden (component, name, 2.0f, {}, background));
        // Detached again, so the component does not keep pointing at a look owned by the test.
        component.setLookAndFeel (nullptr);
    };

    {
        ModalSingerMenu singer (*processor, state());
        golden (singer, "modal_singer_menu");
        ModalSingingStyleMenu style (*processor, state());
        golden (style, "modal_singing_style_menu");
    }
    {
        // Both guids are set before the menu is made, because its rows and its tick come from the
        // selection at that moment. With six styles the list is longer than the menu.
        processor->getSelectedVoicebankGuid() = secondGuid;
        processor->getSelectedSingerStyleGuid() = secondStyleGuid (1);
        ModalSingingStyleMenu style (*processor, state());
        golden (style, "modal_singing_style_menu_scrolling");
    }
    {
        // 5/12 is the normalised form of a range of 5, so the row "5" carries the tick in this
        // image.
        parameter (ParamID::PitchbendRange).setValueNotifyingHost (5.0f / 12.0f);
        ModalPitchbendRangeMenu pitchbend (*processor, state());
        golden (pitchbend, "modal_pitchbend_range_menu");
    }
    {
        state().setProperty (Editor::SequenceDefaultLyric, "La", nullptr);
        ModalDefaultLyricMenu lyric (*processor, state());
        // The rows come from the caller, so without this line the image would show a list with no
        // rows.
        lyric.setActionItemList (defaultLyricItems (state()));
        golden (lyric, "modal_default_lyric_menu");
    }
}

TEST_F (ModalMenusTest, AnUnavailableVoicebankIsListedAndChosenLikeAnyOther)
{
    // Marked before the menu opens, so the rows below are built with the voicebank already
    // unavailable.
    processor->getLoadingService()->getProcessor().markVoiceBankUnavailable (secondGuid);

    auto& menu = open<ModalSingerMenu> (ModalKind::singerMenu);
    EXPECT_EQ (listCaptions (menu), (std::vector<std::pair<juce::String, bool>> { { "Lirava Demo", true }, { "Second Voice", false } }));
    menu.getActionItems()[1].action();
    // Only the written selection and the closing are checked here; the test does not wait for a
    // load.
    EXPECT_EQ (selectedVoicebank(), secondGuid);
    EXPECT_EQ (selectedStyle(), secondStyleGuid (0));
    expectFadesOut (Editor::IsShowSingerMenu);
}
