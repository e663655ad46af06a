// The header and footer bands: where their children sit, the settings button that only ever asks
// for the settings window and hides during the consent session, the footer's status line that
// mirrors its three editor-state properties, and goldens of both bands.
#include "EditorTestSupport.h"
#include "ButtonTestSupport.h"
#include "KitWidgetTestSupport.h"

#include "BinaryData.h"
#include "plugin/EditorState.h"
#include "ui/editor/EditorMain.h"
#include "ui/editor/FooterPane.h"
#include "ui/editor/HeaderPane.h"
#include "ui/kit/LiravaIconButton.h"
#include "ui/kit/LiravaLook.h"
#include "ui/kit/LiravaStatusMessage.h"
#include "ui/kit/Palette.h"
#include "ui/modals/ModalBackgorund.h"
#include "ui/modals/ModalSettingsWindow.h"

using namespace Zel::lrva;
using R = juce::Rectangle<int>;

namespace
{
/** Counts the changes of one property of a tree. */
struct PropertyCounter : juce::ValueTree::Listener
{
    PropertyCounter (juce::ValueTree t, juce::Identifier p) : tree (t), property (p) { tree.addListener (this); }
    ~PropertyCounter() override { tree.removeListener (this); }
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& id) override
    {
        if (changed == tree && id == property)
            ++count;
    }
    juce::ValueTree tree;
    juce::Identifier property;
    int count = 0;
};

class EditorHeaderPaneTest : public LiravaTest::AppTest
{
protected:
    EditorHeaderPaneTest()
    {
        EXPECT_TRUE (LiravaTest::acceptLegalDocuments (false));
        processor = std::make_unique<AudioPluginAudioProcessor>();
        editor = LiravaTest::makeEditor (*processor);
        open();
    }

    /** A header of its own on the test's tree, so no main component opens windows from its flags. */
    void open()
    {
        pane = std::make_unique<HeaderPane> (tree);
        pane->setBounds (0, 0, 780, 52);
    }

    juce::ValueTree& state() { return tree; }
    HeaderPane& header() { return *pane; }

    LiravaTest::ScopedSnapshotLook look;
    std::unique_ptr<AudioPluginAudioProcessor> processor;
    std::unique_ptr<AudioPluginAudioProcessorEditor> editor;
    juce::ValueTree tree { Editor::treeType };
    std::unique_ptr<HeaderPane> pane;
};

juce::Image embedded (const char* data, int size) { return juce::ImageCache::getFromMemory (data, size); }
} // namespace

TEST_F (EditorHeaderPaneTest, LogosAndButtonSitWhereTheyBelong)
{
    struct Row { juce::Component* child; R bounds; };
    const Row rows[] = {
        { &header().getProductLogo(), { 16, 7, 164, 38 } },
        { &header().getSettingsButton(), { 615, 13, 26, 26 } },
        { &header().getCompanyLogo(), { 649, 0, 131, 52 } },
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ (row.child->getBounds(), row.bounds) << row.child->getName();
        EXPECT_TRUE (row.child->isVisible());
        EXPECT_EQ (row.child->getParentComponent(), &header());
    }

    // Children in creation order, the logos centred in their rectangles.
    ASSERT_EQ (header().getNumChildComponents(), 3);
    EXPECT_EQ (header().getChildComponent (0), &header().getProductLogo());
    EXPECT_EQ (header().getChildComponent (1), &header().getCompanyLogo());
    EXPECT_EQ (header().getChildComponent (2), &header().getSettingsButton());
    for (auto* logo : { &header().getProductLogo(), &header().getCompanyLogo() })
    {
        EXPECT_EQ (logo->getName(), "");
        EXPECT_EQ (logo->getImagePlacement().getFlags(), juce::RectanglePlacement::centred);
    }
    EXPECT_TRUE (LiravaTest::sameImage (header().getProductLogo().getImage(),
                                        embedded (BinaryData::image_logo_product_png, BinaryData::image_logo_product_pngSize)));
    EXPECT_TRUE (LiravaTest::sameImage (header().getCompanyLogo().getImage(),
                                        embedded (BinaryData::image_logo_company_png, BinaryData::image_logo_company_pngSize)));
    EXPECT_TRUE (LiravaTest::sameImage (header().getSettingsButton().getIcon(),
                                        embedded (BinaryData::image_icon_settings_button_normal_png,
                                                  BinaryData::image_icon_settings_button_normal_pngSize)));
    EXPECT_EQ (header().getSettingsButton().getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

TEST_F (EditorHeaderPaneTest, TheSettingsButtonOnlyEverAsksForTheSettingsWindow)
{
    PropertyCounter changes (state(), Editor::IsShowInformationWindow);
    auto& button = header().getSettingsButton();

    button.triggerClick();
    LiravaTest::runPostedTasks();
    EXPECT_TRUE ((bool) state().getProperty (Editor::IsShowInformationWindow));
    EXPECT_EQ (changes.count, 1);

    // Asked again while the window is up: nobody hears anything.
    button.triggerClick();
    LiravaTest::runPostedTasks();
    EXPECT_EQ (changes.count, 1);

    // The window clears the flag when it goes; the button never does.
    state().setProperty (Editor::IsShowInformationWindow, false, nullptr);
    button.triggerClick();
    LiravaTest::runPostedTasks();
    EXPECT_TRUE ((bool) state().getProperty (Editor::IsShowInformationWindow));
    EXPECT_EQ (changes.count, 3);

    // A click action kept beyond the header's life does nothing.
    state().setProperty (Editor::IsShowInformationWindow, false, nullptr);
    const auto action = button.onClick;
    pane.reset();
    action();
    EXPECT_FALSE ((bool) state().getProperty (Editor::IsShowInformationWindow));
}

TEST_F (EditorHeaderPaneTest, AClickOnTheSettingsButtonOpensTheSettingsWindow)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    LiravaTest::ScopedScreenLock screen;
    auto& main = *editor->getMainContent();
    auto& layer = main.getModalBackground();
    auto& button = main.getHeaderPane().getSettingsButton();
    LiravaTest::showOnDesktop (*editor);
    ASSERT_TRUE (button.isShowing());
    ASSERT_EQ (layer.getContent(), nullptr);

    LiravaTest::clickAt (button, button.getLocalBounds().getCentre());

    EXPECT_TRUE ((bool) processor->getEditorState().getProperty (Editor::IsShowInformationWindow));
    EXPECT_EQ (main.getShownKind(), std::optional<ModalKind> (ModalKind::settings));
    ASSERT_NE (layer.getContent(), nullptr);
    auto* window = dynamic_cast<ModalSettingsWindow*> (&layer.getContent()->getContentComponent());
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (layer.isVisible());
    EXPECT_TRUE (window->isShowing());
    EXPECT_EQ (window->getBounds(), window->getModalContentBounds());

    // The layer lies over the header now: the button cannot be clicked again through it.
    EXPECT_EQ (editor->getComponentAt (editor->getLocalPoint (&button, button.getLocalBounds().getCentre())), &layer);
}

TEST_F (EditorHeaderPaneTest, TheSettingsButtonHidesWhileTheConsentSessionRuns)
{
    auto& button = header().getSettingsButton();
    EXPECT_TRUE (button.isVisible());

    for (const bool running : { true, false, true })
    {
        state().setProperty (Editor::IsShowLegalConsentSession, running, nullptr);
        EXPECT_EQ (button.isVisible(), ! running) << running;
    }

    // A session already running when the editor opens hides it from the start.
    open();
    EXPECT_FALSE (header().getSettingsButton().isVisible());

    // Other properties leave it alone.
    state().setProperty (Editor::IsShowLegalConsentSession, false, nullptr);
    state().setProperty (Editor::FooterMessage, "x", nullptr);
    state().setProperty (Editor::IsShowInformationWindow, true, nullptr);
    EXPECT_TRUE (header().getSettingsButton().isVisible());
}

TEST_F (EditorHeaderPaneTest, Golden)
{
    // The header paints nothing: its background is the main component's.
    const auto background = look.get().findColour (LiravaLook::editorBackgroundColourId);
    EXPECT_TRUE (LiravaTest::matchesGolden (header(), "header_pane", 1.0f, {}, background));
}

//==============================================================================
namespace
{
class EditorFooterPaneTest : public ::testing::Test
{
protected:
    EditorFooterPaneTest() { footer.setBounds (0, 0, 780, 48); }

    juce::Label& label() { return *LiravaTest::childrenOfType<juce::Label> (footer.getStatusMessage()).front(); }

    LiravaTest::ScopedSnapshotLook look;
    juce::ValueTree state { Editor::treeType };
    FooterPane footer { state };
};
} // namespace

TEST_F (EditorFooterPaneTest, TheStatusLineFillsThePaneLessSixteenPixelsOnEverySide)
{
    EXPECT_EQ (footer.getStatusMessage().getBounds(), R (16, 16, 748, 16));
    EXPECT_TRUE (footer.getStatusMessage().isVisible());
    footer.setBounds (0, 0, 400, 60);
    EXPECT_EQ (footer.getStatusMessage().getBounds(), R (16, 16, 368, 28));

    // Black at half opacity over whatever lies behind.
    footer.setBounds (0, 0, 780, 48);
    const auto image = LiravaTest::renderComponent (footer);
    EXPECT_EQ (image.getPixelAt (4, 4), juce::Colour (Palette::black50));
    EXPECT_EQ (image.getPixelAt (700, 40), juce::Colour (Palette::black50));
}

TEST_F (EditorFooterPaneTest, TheStatusLineShowsWhatTheThreePropertiesHold)
{
    struct Case { juce::var message, type, shown; const char* text; int shownType; bool iconShown; int textX; };
    const Case cases[] = {
        { "Generating...", 1, true, "Generating...", 1, true, 18 },
        { "Ready to sing!", 2, true, "Ready to sing!", 2, true, 18 },
        { "Ready to sing!", 2, false, "Ready to sing!", 2, false, 0 }, // the check hidden: text at the edge
        { "Odd", 3, true, "Odd", 3, true, 18 },                       // room for an icon, none drawn
        { "", 0, false, "", 0, false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message.toString() + " " + c.type.toString() + " " + c.shown.toString());
        state.setProperty (Editor::FooterMessage, c.message, nullptr);
        state.setProperty (Editor::FooterProgressType, c.type, nullptr);
        state.setProperty (Editor::IsShowFooterProgress, c.shown, nullptr);

        auto& status = footer.getStatusMessage();
        EXPECT_EQ (status.getMessage(), c.text);
        EXPECT_EQ (status.getProgressType(), c.shownType);
        EXPECT_EQ (status.isProgressVisible(), c.iconShown);
        EXPECT_EQ (label().getX(), c.textX);

        // A footer opened on this state shows the same.
        FooterPane opened (state);
        opened.setBounds (0, 0, 780, 48);
        EXPECT_EQ (opened.getStatusMessage().getMessage(), c.text);
        EXPECT_EQ (opened.getStatusMessage().getProgressType(), c.shownType);
        EXPECT_EQ (opened.getStatusMessage().isProgressVisible(), c.iconShown);
    }

    // Type 3 shown leaves room but draws nothing in the icon box.
    state.setProperty (Editor::FooterProgressType, 3, nullptr);
    state.setProperty (Editor::IsShowFooterProgress, true, nullptr);
    const auto image = LiravaTest::renderComponent (footer.getStatusMessage());
    EXPECT_EQ (LiravaTest::opaqueBounds (image.getClippedImage (LiravaStatusMessage::getIconBox())), R());
}

TEST_F (EditorFooterPaneTest, AnyOneChangeReappliesAllThreeAndMissingPropertiesGiveTheDefaults)
{
    state.setProperty (Editor::FooterMessage, "Generating...", nullptr);
    state.setProperty (Editor::FooterProgressType, 1, nullptr);
    state.setProperty (Editor::IsShowFooterProgress, true, nullptr);

    // Someone else scribbles on the status message; the next change of any one property puts
    // all three back from the tree.
    auto& status = footer.getStatusMessage();
    for (const auto* property : { &Editor::FooterMessage, &Editor::FooterProgressType, &Editor::IsShowFooterProgress })
    {
        SCOPED_TRACE (property->toString());
        status.setMessage ("stale");
        status.setProgressType (0);
        status.setProgressVisible (false);
        // Written twice so the last write is a change whatever the value.
        const auto value = state.getProperty (*property);
        state.setProperty (*property, juce::var ("other"), nullptr);
        state.setProperty (*property, value, nullptr);
        EXPECT_EQ (status.getMessage(), "Generating...");
        EXPECT_EQ (status.getProgressType(), 1);
        EXPECT_TRUE (status.isProgressVisible());
    }

    // Other properties, or the same property on another tree, change nothing.
    status.setMessage ("untouched");
    state.setProperty (Editor::IsShowInformationWindow, true, nullptr);
    juce::ValueTree child ("child");
    state.appendChild (child, nullptr);
    child.setProperty (Editor::FooterMessage, "child", nullptr);
    EXPECT_EQ (status.getMessage(), "untouched");

    // Removed properties read as their defaults.
    state.removeProperty (Editor::FooterMessage, nullptr);
    EXPECT_EQ (status.getMessage(), "");
    state.removeProperty (Editor::IsShowFooterProgress, nullptr);
    EXPECT_FALSE (status.isProgressVisible());
    state.removeProperty (Editor::FooterProgressType, nullptr);
    EXPECT_EQ (status.getProgressType(), 0);
}

TEST_F (EditorFooterPaneTest, Goldens)
{
    struct Case { const char* name; const char* message; int type; bool shown; };
    const Case cases[] = {
        { "footer_message", "Lirava Beta could not load the singer style.", 0, false },
        { "footer_spinner", "Generating...", 1, true },
        { "footer_check", "Ready to sing!", 2, true },
    };
    const auto background = look.get().findColour (LiravaLook::editorBackgroundColourId);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        state.setProperty (Editor::FooterMessage, c.message, nullptr);
        state.setProperty (Editor::FooterProgressType, c.type, nullptr);
        state.setProperty (Editor::IsShowFooterProgress, c.shown, nullptr);
        EXPECT_TRUE (LiravaTest::matchesGolden (footer, c.name, 1.0f, {}, background));
    }
}
