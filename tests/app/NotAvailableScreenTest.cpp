// The not-available screen: its texts, fonts, colours and places, the FAQ link that opens its
// configured address through the outside-actions service (disabled without one), the icon that
// darkens with the link under the real pointer, and a golden.
#include "ButtonTestSupport.h"
#include "KitWidgetTestSupport.h"
#include "OutsideActionsTestSupport.h"

#include "settings/ServiceSettings.h"
#include "settings/SettingsFiles.h"
#include "ui/editor/NotAvailableScreen.h"
#include "ui/kit/LiravaLook.h"
#include "ui/kit/OutsideLinkButton.h"
#include "ui/kit/Palette.h"

using namespace Zel::lrva;
using R = juce::Rectangle<int>;

namespace
{
// Must stay the same as the address written out in the services.json texts below, since the
// opener's list is compared with it.
constexpr const char* faqAddress = "https://example.com/lirava/faq";

class EditorNotAvailableScreenTest : public LiravaTest::AppTest
{
protected:
    /** services.json in the test's settings folder. */
    void writeServices (const juce::String& json)
    {
        // The folder must exist before the file can be written. A failed ASSERT leaves only this
        // helper, and the calling test goes on.
        ASSERT_TRUE (getSettingsFolder().createDirectory());
        ASSERT_TRUE (ServiceSettings::getFile().replaceWithText (json));
    }

    // The expected places below hold for this size: its width of 780 puts the centre at 390. Tests
    // write services.json before calling this, so that the screen is built with the file in place.
    std::unique_ptr<NotAvailableScreen> makeScreen()
    {
        auto screen = std::make_unique<NotAvailableScreen>();
        screen->setBounds (0, 0, 780, 564);
        return screen;
    }

    LiravaTest::ScopedSnapshotLook look;
    // Declared before the scoped replacement that refers to it, so the earlier service is restored
    // before this one is destroyed.
    LiravaTest::FakeOutsideActions opener;
    ScopedOutsideActions scopedOpener { opener };
};
} // namespace

TEST_F (EditorNotAvailableScreenTest, TextsStylesAndPlaces)
{
    // No services.json is written here, so the link has no address; the faded icon colour below
    // depends on that.
    auto screen = makeScreen();
    auto& link = screen->getFaqButton();

    struct Row { juce::Component* child; R bounds; const char* category; };
    const Row rows[] = {
        { &screen->getTitleLabel(), { 16, 236, 748, 24 }, "Notice" },
        { &screen->getDescriptionLabel(), { 85, 276, 610, 20 }, "Text" },
        { &link, { 326, 312, 143, 14 }, "Text" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.category);
        EXPECT_EQ (row.child->getBounds(), row.bounds);
        EXPECT_EQ (row.child->getProperties()[LookProperty::category].toString(), row.category);
        EXPECT_TRUE (row.child->isVisible());
    }
    EXPECT_EQ (screen->getOpenInNewIconBounds(), R (441, 314, 12, 12));
    // The link spans x 326 to 469 and y 312 to 326, the icon x 441 to 453 and y 314 to 326. They
    // share their bottom edge, so moving the icon down by one pixel would break this.
    EXPECT_TRUE (link.getBounds().contains (screen->getOpenInNewIconBounds())) << "the icon lies inside the link";

    struct Line { juce::Label* label; const char* text; };
    const Line lines[] = {
        { &screen->getTitleLabel(), "Lirava Beta Is Not Available for Unspecified Reasons" },
        { &screen->getDescriptionLabel(), "Lirava Beta could not retrieve DAW information." },
    };
    for (const auto& line : lines)
    {
        SCOPED_TRACE (line.text);
        EXPECT_EQ (line.label->getText(), line.text);
        // The sum of JUCE's flags horizontallyCentred (4) and top (8).
        EXPECT_EQ (line.label->getJustificationType().getFlags(), 12);
        EXPECT_EQ (line.label->findColour (juce::Label::textColourId), juce::Colour (Palette::white));
        EXPECT_FALSE (line.label->isEditableOnSingleClick());
        EXPECT_FALSE (line.label->isEditableOnDoubleClick());
        // Centred on the canvas's vertical axis.
        EXPECT_EQ (line.label->getBounds().getCentreX(), 390);
    }

    EXPECT_EQ (link.getButtonText(), "View Lirava FAQ");
    EXPECT_EQ (link.findColour (juce::HyperlinkButton::textColourId), juce::Colour (Palette::accent));
    EXPECT_EQ (link.getJustificationType().getFlags(), 0) << "under the editor's look: left and vertically centred";
    EXPECT_EQ (link.getIconColour(), juce::Colour (Palette::accent).withMultipliedAlpha (0.4f)) << "no address: faded";

    // The screen keeps every click from the columns underneath, its children take their own.
    bool self = false, children = false;
    // Both flags start as false, so a true below was really written by the call.
    screen->getInterceptsMouseClicks (self, children);
    EXPECT_TRUE (self);
    EXPECT_TRUE (children);
    EXPECT_FALSE (screen->isVisible()) << "the body pane shows it";
}

TEST_F (EditorNotAvailableScreenTest, UnderAnotherLookTheLinkKeepsItsOwnStyle)
{
    juce::LookAndFeel_V4 other;
    // The other look is the default only while the screen is built; the fixture's is put back at
    // once. The checks below therefore read the style that construction left on the link.
    juce::LookAndFeel::setDefaultLookAndFeel (&other);
    auto screen = makeScreen();
    juce::LookAndFeel::setDefaultLookAndFeel (&look.get());

    auto& link = screen->getFaqButton();
    EXPECT_EQ (link.getJustificationType().getFlags(), 17);
    EXPECT_FALSE (link.isColourSpecified (juce::HyperlinkButton::textColourId)) << "the look's own link colour";
}

TEST_F (EditorNotAvailableScreenTest, TheLinkOpensOnlyAConfiguredWebAddress)
{
    struct Case { const char* services; bool enabled; };
    // The order matters, since each file stays until the next case replaces it: the case without a
    // file must come first, and the damaged file follows the valid one to show that the earlier
    // address is not kept. The javascript text needs the delimiter j because it contains a closing
    // bracket followed by a quote, which would end a plain raw string.
    const Case cases[] = {
        { nullptr, false },                                        // no services.json
        { R"({"faq_url": ""})", false },
        { R"j({"faq_url": "javascript:alert(1)"})j", false },
        { R"({"faq_url": "https://example.com/a b"})", false },
        { R"({"faq_url": "https://example.com/lirava/faq"})", true },
        { "{ damaged", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.services != nullptr ? c.services : "no file");
        if (c.services != nullptr)
            writeServices (c.services);
        // One opener serves all the cases, so its list is emptied before each.
        opener.addresses.clear();

        auto screen = makeScreen();
        auto& link = screen->getFaqButton();
        EXPECT_EQ (link.isEnabled(), c.enabled);
        EXPECT_FALSE (link.getURL().isWellFormed()) << "JUCE's own launch never has an address";

        // triggerClick only posts the click. Without running the queue the enabled case would find
        // an empty list, and the disabled ones would pass without having been tried.
        link.triggerClick();
        LiravaTest::runPostedTasks();
        EXPECT_EQ (opener.addresses, c.enabled ? juce::StringArray { faqAddress } : juce::StringArray {});
    }
}

TEST_F (EditorNotAvailableScreenTest, ARealClickOnTheLinkOpensItsAddressOnce)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    writeServices (R"({"faq_url": "https://example.com/lirava/faq"})");
    auto screen = makeScreen();
    screen->setVisible (true);
    int repaints = 0;
    auto& link = screen->getFaqButton();
    // The screen's own handler is copied before it is replaced, and the replacement calls it, so
    // the click is counted and still opens the address.
    const auto ownClick = link.onClick;
    link.onClick = [&] { ++repaints; ownClick(); };

    const juce::VBlankAnimatorUpdater::ScopedManualClock clock;
    LiravaTest::ScopedOnScreen shown (*screen, { 40, 40 });

    // A click on the cover beside the link opens nothing.
    ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (*screen, { 200, 100 }));
    ASSERT_TRUE (LiravaTest::ButtonOnScreen::click());
    EXPECT_TRUE (opener.addresses.isEmpty());

    // Coordinates within the link: 7 is half its height of 14.
    ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (link, { 20, 7 }));
    ASSERT_TRUE (LiravaTest::ButtonOnScreen::click());
    EXPECT_EQ (opener.addresses, juce::StringArray { faqAddress });
    EXPECT_EQ (repaints, 1);
}

TEST_F (EditorNotAvailableScreenTest, TheIconDarkensWithTheLinkText)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    writeServices (R"({"faq_url": "https://example.com/lirava/faq"})");
    opener.addresses.clear();
    auto screen = makeScreen();
    screen->setVisible (true);
    auto& link = screen->getFaqButton();

    const juce::VBlankAnimatorUpdater::ScopedManualClock clock;
    LiravaTest::ScopedOnScreen shown (*screen, { 40, 40 });
    const auto accent = juce::Colour (Palette::accent);

    /** The icon's colour and the link's underline colour as painted (the cover darkens nothing
        drawn over it). */
    const auto painted = [&]
    {
        const auto image = LiravaTest::renderComponent (*screen);
        const auto icon = LiravaTest::mostOpaquePixel (image, screen->getOpenInNewIconBounds());
        // The first 100 pixels of the link end at x 426, short of the icon at 441, so the two
        // readings cannot pick up the same pixel.
        const auto text = LiravaTest::mostOpaquePixel (image, link.getBounds().withWidth (100));
        return std::pair { icon, text };
    };
    const auto expectPainted = [&] (juce::Colour expected, const char* what)
    {
        SCOPED_TRACE (what);
        EXPECT_EQ (link.getIconColour(), expected);
        const auto [icon, text] = painted();
        for (const auto c : { icon, text })
        {
            // Painted channels may differ by up to 2 of 255, whereas getIconColour has to match
            // exactly.
            EXPECT_NEAR (c.getRed(), expected.getRed(), 2);
            EXPECT_NEAR (c.getGreen(), expected.getGreen(), 2);
            EXPECT_NEAR (c.getBlue(), expected.getBlue(), 2);
        }
    };

    expectPainted (accent, "at rest");
    // The steps from here build on each other: the pointer rests on the link through press and
    // release until moveAway, so the release returns to the hovered colour and not to the one at
    // rest.
    ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (link, { 60, 7 }));
    expectPainted (accent.darker (0.4f), "hovered");
    ASSERT_TRUE (LiravaTest::ButtonOnScreen::press (true));
    expectPainted (accent.darker (1.3f), "pressed");
    ASSERT_TRUE (LiravaTest::ButtonOnScreen::press (false));
    expectPainted (accent.darker (0.4f), "released over the link");
    ASSERT_TRUE (shown.moveAway());
    expectPainted (accent, "left");
    // The press and release above together make one click, so exactly one address is opened.
    EXPECT_EQ (opener.addresses.size(), 1);
}

TEST_F (EditorNotAvailableScreenTest, Golden)
{
    // With an address the link is enabled and the picture shows the full accent colour; without
    // one the icon would be faded.
    writeServices (R"({"faq_url": "https://example.com/lirava/faq"})");
    auto screen = makeScreen();
    const auto background = look.get().findColour (LiravaLook::editorBackgroundColourId);
    EXPECT_TRUE (LiravaTest::matchesGolden (*screen, "not_available_screen", 1.0f, {}, background));
}
