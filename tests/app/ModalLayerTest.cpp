// The modal layer in the real editor: each kind's window from its flag with its place, veil,
// background-click rule and fade, the fades interrupted and replaced, the veil painted over the
// body only, and clicks beside a window.
#include "EditorTestSupport.h"

#include "plugin/EditorState.h"
#include "ui/editor/BodyPane.h"
#include "ui/editor/EditorMain.h"
#include "ui/kit/animation/VBlankAnimatorUpdater.h"
#include "ui/modals/ModalBackgorund.h"
#include "ui/modals/ModalLegalConsentWindow.h"
#include "ui/modals/ModalMenuWindow.h"
#include "ui/modals/ModalPitchbendRangeMenu.h"
#include "ui/modals/ModalSettingsWindow.h"
#include "ui/modals/ModalSingerMenu.h"
#include "ui/modals/ModalSingingStyleMenu.h"

using namespace Zel::lrva;

namespace
{
/** The editor of one processor, with the modal layer on a clock the test moves by hand. */
class ModalLayerTest : public LiravaTest::AppTest
{
protected:
    ModalLayerTest()
    {
        EXPECT_TRUE (documentsAccepted);
        editor = LiravaTest::makeEditor (processor);
    }

    ~ModalLayerTest() override
    {
        editor.reset();
        LiravaTest::runPostedTasks();
    }

    juce::ValueTree& state() { return processor.getEditorState(); }
    EditorMain& main() { return *editor->getMainContent(); }
    ModalBackgorund& layer() { return main().getModalBackground(); }
    bool flag (const juce::Identifier& id) { return (bool) state().getProperty (id, false); }

    /** Moves the layer's clock on; the first call after a fade starts begins it. */
    void advance (double ms)
    {
        now += ms;
        layer().updateAnimations (now);
    }

    /** Opens a kind through its flag and lets the fade-in run to its end. */
    void openShown (ModalKind kind)
    {
        state().setProperty (getOpeningFlag (kind), true, nullptr);
        advance (0);
        advance (layer().getFadeDurationMs());
    }

    /** Closes through the modal-background flag and lets the fade-out run to its end. */
    void closeShown()
    {
        state().setProperty (Editor::IsShowModalBackground, false, nullptr);
        advance (0);
        advance (layer().getFadeDurationMs());
    }

    juce::VBlankAnimatorUpdater::ScopedManualClock manualClock;
    // So that the consent evaluation leaves the flags to the tests.
    const bool documentsAccepted = LiravaTest::acceptLegalDocuments (false);
    AudioPluginAudioProcessor processor;
    std::unique_ptr<AudioPluginAudioProcessorEditor> editor;
    double now = 1000.0;
};

struct KindRow
{
    ModalKind kind;
    const char* name;
    juce::Rectangle<int> bounds;
    bool dimmed, closedByBackgroundClick;
    double durationMs;
    bool (*isItsClass) (IModalContent*);
};

template <typename Window>
bool is (IModalContent* content)
{
    return dynamic_cast<Window*> (content) != nullptr;
}

// No voicebank in the test's folder: the singer and style menus have no rows, 36 pixels high.
const KindRow kindRows[] = {
    { ModalKind::settings, "settings", { 254, 64, 272, 536 }, true, true, 200.0, is<ModalSettingsWindow> },
    { ModalKind::singerMenu, "singer", { 105, 400, 133, 36 }, false, true, 200.0, is<ModalSingerMenu> },
    { ModalKind::singingStyleMenu, "singing style", { 145, 444, 109, 36 }, false, true, 200.0, is<ModalSingingStyleMenu> },
    { ModalKind::pitchbendRangeMenu, "pitch-bend range", { 324, 238, 34, 336 }, false, true, 200.0, is<ModalPitchbendRangeMenu> },
    { ModalKind::legalConsent, "legal consent", { 134, 61, 512, 544 }, true, false, 250.0, is<ModalLegalConsentWindow> },
};
} // namespace

TEST_F (ModalLayerTest, EachFlagOpensItsWindowInPlaceAndFadesItInAndOut)
{
    for (const auto& row : kindRows)
    {
        SCOPED_TRACE (row.name);
        const auto& openingFlag = getOpeningFlag (row.kind);
        state().setProperty (openingFlag, true, nullptr);

        auto* content = layer().getContent();
        ASSERT_NE (content, nullptr);
        EXPECT_TRUE (row.isItsClass (content));
        EXPECT_EQ (content->getContentComponent().getBounds(), row.bounds);
        EXPECT_EQ (content->getContentComponent().getParentComponent(), &layer());
        EXPECT_EQ (content->isBackgroundDimmed(), row.dimmed);
        EXPECT_EQ (content->isClosedByBackgroundClick(), row.closedByBackgroundClick);
        EXPECT_EQ (content->getAnimationDurationMs(), row.durationMs);
        EXPECT_TRUE (flag (Editor::IsShowModalBackground)) << "set when the fade-in starts";

        // Fade-in: from 0, eased (ahead of linear), at 1 exactly at the end.
        EXPECT_TRUE (layer().isVisible());
        advance (0);
        EXPECT_EQ (layer().getAlpha(), 0.0f);
        advance (row.durationMs / 2);
        EXPECT_GT (layer().getAlpha(), 0.5f);
        EXPECT_LT (layer().getAlpha(), 1.0f);
        advance (row.durationMs / 2);
        EXPECT_EQ (layer().getAlpha(), 1.0f);
        EXPECT_TRUE (layer().isVisible());

        // Its own flag turning false closes nothing.
        if (row.kind != ModalKind::legalConsent)
        {
            state().setProperty (openingFlag, false, nullptr);
            EXPECT_EQ (layer().getContent(), content);
            state().setProperty (openingFlag, true, nullptr);
            content = layer().getContent();
            advance (0);
            advance (row.durationMs);
        }

        // Fade-out over the same time; the window goes at its end, clearing its flag.
        state().setProperty (Editor::IsShowModalBackground, false, nullptr);
        advance (0);
        EXPECT_EQ (layer().getAlpha(), 1.0f);
        advance (row.durationMs - 1.0);
        EXPECT_EQ (layer().getContent(), content) << "still there a millisecond before the end";
        EXPECT_TRUE (layer().isVisible());
        advance (1.0);

        if (row.kind == ModalKind::legalConsent)
        {
            // Its flag is the consent evaluation's, still set: the window comes back.
            ASSERT_NE (layer().getContent(), nullptr);
            EXPECT_TRUE (is<ModalLegalConsentWindow> (layer().getContent()));
            state().setProperty (Editor::IsShowLegalConsentSession, false, nullptr);
            closeShown();
        }
        else
        {
            EXPECT_EQ (layer().getContent(), nullptr);
            EXPECT_FALSE (flag (openingFlag)) << "cleared, so it can open again";
        }
        EXPECT_FALSE (layer().isVisible());
        EXPECT_EQ (layer().getAlpha(), 0.0f);
    }
}

TEST_F (ModalLayerTest, TheFactoryBuildsEveryKindAndTheSettingsWindowForAnyOtherNumber)
{
    const EditorMain::ModalContentContext context { processor };
    for (const auto& row : kindRows)
        EXPECT_TRUE (row.isItsClass (EditorMain::createModalContent (context, row.kind).get())) << row.name;

    for (const int other : { -1, 5, 99 })
        EXPECT_TRUE (is<ModalSettingsWindow> (EditorMain::createModalContent (context, (ModalKind) other).get())) << other;

    // The list menus grow by 24 pixels a row up to four and a half rows.
    const std::pair<int, int> heights[] = { { 0, 36 }, { 1, 60 }, { 2, 84 }, { 3, 108 }, { 4, 132 }, { 5, 144 }, { 12, 144 } };
    for (const auto& [rows, height] : heights)
        EXPECT_EQ (ModalMenuWindow::getListMenuHeight (rows), height) << rows << " rows";
}

TEST_F (ModalLayerTest, InterruptedAndReplacedFades)
{
    // A close during the fade-in jumps to full alpha and fades out over the whole duration.
    state().setProperty (Editor::IsShowSingerMenu, true, nullptr);
    advance (0);
    advance (50);
    ASSERT_LT (layer().getAlpha(), 1.0f);
    state().setProperty (Editor::IsShowModalBackground, false, nullptr);
    advance (0);
    EXPECT_EQ (layer().getAlpha(), 1.0f);
    advance (199);
    EXPECT_NE (layer().getContent(), nullptr);
    advance (1);
    EXPECT_EQ (layer().getContent(), nullptr);
    EXPECT_FALSE (flag (Editor::IsShowSingerMenu));

    // A new window during a fade-out stays: the abandoned fade-out never destroys it.
    openShown (ModalKind::pitchbendRangeMenu);
    state().setProperty (Editor::IsShowModalBackground, false, nullptr);
    advance (0);
    advance (100);
    state().setProperty (Editor::IsShowInformationWindow, true, nullptr);
    EXPECT_FALSE (flag (Editor::IsShowPitchbendRangeMenu)) << "the old window went at once";
    auto* settings = layer().getContent();
    advance (0);
    EXPECT_EQ (layer().getAlpha(), 0.0f) << "the new one fades in from 0";
    advance (400);
    EXPECT_EQ (layer().getContent(), settings);
    EXPECT_TRUE (layer().isVisible());
    EXPECT_EQ (layer().getAlpha(), 1.0f);
    EXPECT_TRUE (flag (Editor::IsShowInformationWindow));

    // Asking for the modal background from outside shows nothing new.
    closeShown();
    state().setProperty (Editor::IsShowModalBackground, true, nullptr);
    EXPECT_EQ (layer().getContent(), nullptr);
    EXPECT_FALSE (layer().isVisible());
}

TEST_F (ModalLayerTest, TheVeilDarkensTheBodyOnlyAndOnlyForWindowsThatAskForIt)
{
    const auto paintedAt = [this] (juce::Point<int> point)
    {
        juce::Image image (juce::Image::ARGB, EditorMain::width, EditorMain::height, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colours::white);
        layer().paintEntireComponent (g, false);
        return image.getPixelAt (point.x, point.y);
    };
    const juce::Point<int> body { 20, 300 }, header { 20, 20 }, footer { 20, 640 };

    EXPECT_EQ (layer().getDimmedArea(), juce::Rectangle<int> (0, 52, 780, 564));

    for (const auto& row : kindRows)
    {
        SCOPED_TRACE (row.name);
        openShown (row.kind);

        // Black at 50 % and again at 25 % leave 37.5 % of the white beneath.
        const auto bodyPixel = paintedAt (body);
        EXPECT_NEAR (bodyPixel.getRed(), row.dimmed ? 96 : 255, 2);
        EXPECT_EQ (bodyPixel.getRed(), bodyPixel.getBlue());
        EXPECT_EQ (paintedAt (header).getRed(), 255);
        EXPECT_EQ (paintedAt (footer).getRed(), 255);

        if (row.kind == ModalKind::legalConsent)
            state().setProperty (Editor::IsShowLegalConsentSession, false, nullptr);
        closeShown();
    }

    // Scaled, the veil still covers exactly the body band of the editor.
    state().setProperty (Editor::MainContentScaleRatio, 0.8, nullptr);
    LiravaTest::runPostedTasks();
    openShown (ModalKind::settings);
    const auto veil = editor->getLocalArea (&layer(), layer().getDimmedArea().toFloat());
    EXPECT_NEAR (veil.getY(), 52 * 0.8f, 0.5f);
    EXPECT_NEAR (veil.getHeight(), 564 * 0.8f, 0.5f);
    EXPECT_NEAR (veil.getWidth(), (float) editor->getWidth(), 0.5f);
}

TEST_F (ModalLayerTest, AClickBesideAWindowClosesItUnlessItIsTheConsentWindow)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    LiravaTest::ScopedScreenLock screen;
    LiravaTest::showOnDesktop (*editor);

    // A click on the header, outside the menu, goes to the layer.
    openShown (ModalKind::singerMenu);
    LiravaTest::clickAt (main(), { 400, 20 });
    EXPECT_FALSE (flag (Editor::IsShowModalBackground));
    advance (0);
    advance (200);
    EXPECT_EQ (layer().getContent(), nullptr);
    EXPECT_FALSE (flag (Editor::IsShowSingerMenu));

    // A click on the window itself (its edge above the rows) goes to the window.
    openShown (ModalKind::pitchbendRangeMenu);
    LiravaTest::clickAt (main(), { 340, 243 });
    EXPECT_TRUE (flag (Editor::IsShowModalBackground));
    closeShown();

    // The consent window stays whatever is clicked beside it.
    state().setProperty (Editor::IsShowLegalConsentSession, true, nullptr);
    advance (0);
    advance (250);
    LiravaTest::clickAt (main(), { 40, 300 });
    LiravaTest::clickAt (main(), { 400, 20 });
    EXPECT_TRUE (flag (Editor::IsShowModalBackground));
    EXPECT_TRUE (is<ModalLegalConsentWindow> (layer().getContent()));
    state().setProperty (Editor::IsShowLegalConsentSession, false, nullptr);
    closeShown();

    // Once faded out, the layer takes no clicks: the panes beneath get them again.
    EXPECT_FALSE (layer().isVisible());
    auto* hit = main().getComponentAt (400, 300);
    EXPECT_TRUE (hit == &main().getBodyPane() || main().getBodyPane().isParentOf (hit));
}
