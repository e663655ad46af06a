// The legal-consent window: its column and sections as laid out and drawn, the Start button over
// every combination of boxes, the select-all box, the fold-out permission text pushing the column
// down, the answers Start stores in "global.dat" (read back, in the time zones the tests set),
// a window taken down between the Start handler's steps, and the links through the opener.
#include "EditorTestSupport.h"

#include <array>
#include <map>
#include "OutsideActionsTestSupport.h"
#include "SettingsTestSupport.h"
#include "SnapshotSupport.h"

#include "settings/GlobalSettingsFile.h"
#include "settings/ServiceSettings.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/LiravaAccordionButton.h"
#include "ui/kit/OutsideLinkButton.h"
#include "ui/modals/ModalLegalConsentWindow.h"

using namespace Zel::lrva;
using Section = ModalLegalConsentWindow::AgreementSection;

namespace
{
// Gives each test a fresh processor and a window built on it, laid out at the bounds the window
// itself asks for. The window sits in a unique_ptr because some tests take it down or build it
// again while the processor lives on.
class LegalConsentWindowTest : public LiravaTest::AppTest
{
protected:
    LegalConsentWindowTest()
    {
        window = std::make_unique<ModalLegalConsentWindow> (processor, processor.getEditorState());
        window->setBounds (window->getModalContentBounds());
    }

    // The window goes first, then whatever is still queued runs while the processor and the look
    // exist; the members are destroyed only after this body. The reset does nothing when a test
    // has already dropped the window.
    ~LegalConsentWindowTest() override
    {
        window.reset();
        LiravaTest::runPostedTasks();
    }

    // Goes through the window pointer on each call, so it needs a live window, and references
    // taken from it are stale once the window has been reset or rebuilt.
    ModalLegalConsentWindow::ContentComponent& content() { return window->getContent(); }
    std::array<Section*, 3> sections() { return { &content().getEulaSection(), &content().getUsageSection(), &content().getPrivacySection() }; }
    bool startEnabled() { return content().getStartButton().isEnabled(); }

    /** A tick as a click gives it: toggled with its notifications. */
    static void tick (juce::Button& box, bool on) { box.setToggleState (on, juce::sendNotificationSync); }

    // Reads the stored file itself, not the processor's settings object, so a test sees what was
    // really written. A damaged file fails the test here but does not stop it; the map is returned
    // as it is.
    juce::StringPairArray readGlobalDat()
    {
        juce::StringPairArray values;
        EXPECT_EQ (GlobalSettingsFile::read (folders.settings.getChildFile ("global.dat"), values), GlobalSettingsFile::ReadResult::intact);
        return values;
    }

    // Members are destroyed in reverse order: the window, then the processor it was built on, then
    // the look.
    LiravaTest::ScopedSnapshotLook look;
    AudioPluginAudioProcessor processor;
    std::unique_ptr<ModalLegalConsentWindow> window;
};

// A component without the property gives an empty string, as JUCE returns a void value for an
// unknown name.
juce::String categoryOf (const juce::Component& c) { return c.getProperties()[juce::Identifier ("Category")].toString(); }

} // namespace

TEST_F (LegalConsentWindowTest, ColumnTextsAndColoursAsDesigned)
{
    auto& c = content();
    EXPECT_EQ (window->getViewport().getBounds(), juce::Rectangle<int> (16, 1, 486, 542));
    EXPECT_EQ (window->getViewport().getViewedComponent(), &c);
    EXPECT_EQ (c.getWidth(), 480);
    EXPECT_EQ (c.getHeight(), 540) << "until the first layout of the column";

    struct Row
    {
        // Text, category, justification and colour are compared only where the component is a
        // Label; the sections, the box and the button carry empty placeholders for them.
        juce::Component* component;
        juce::Rectangle<int> bounds;
        const char* text;
        const char* category;
        int justification;
        juce::uint32 colour;
    };
    // The column adds up from the top: the first section ends at 64 + 86 = 150, the next starts 8
    // lower at 158 and ends at 296, the third runs from 304 to 390, and select-all follows 16
    // below at 406. The justifications are JUCE flag sums: 12 is centred (4) + top (8), 17 is left
    // (1) + bottom (16), 9 is left (1) + top (8).
    const Row rows[] = {
        { &c.getTitleLabel(), { 0, 24, 480, 24 }, "User Agreements and Data Preferences", "Notice", 12, 0xFFFFFFFF },
        { &c.getEulaSection(), { 0, 64, 480, 86 }, "", "", 0, 0 },
        { &c.getUsageSection(), { 0, 158, 480, 138 }, "", "", 0, 0 },
        { &c.getPrivacySection(), { 0, 304, 480, 86 }, "", "", 0, 0 },
        { &c.getSelectAllCheckbox(), { 0, 406, 14, 14 }, "", "", 0, 0 },
        { &c.getSelectAllLabel(), { 22, 406, 357, 14 }, "I have reviewed all of the above and agree to the selected terms.", "Text", 17, 0xFFFFFFFF },
        { &c.getSelectAllExplanation(), { 0, 424, 480, 28 },
          "Selecting this will automatically check all of the above agreement options. You may still \nadjust them individually.", "Text", 9, 0xB2FFFFFF },
        { &c.getNoticeLabel(), { 0, 468, 480, 14 }, "Please agree to the Terms of Use and Privacy Policy to enable the Start Lirava button.", "Text", 9, 0xB2FFFFFF },
        { &c.getStartButton(), { 181, 490, 118, 28 }, "", "", 0, 0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.component->getName() + " " + row.text);
        EXPECT_EQ (row.component->getBounds(), row.bounds);
        EXPECT_TRUE (row.component->isVisible());

        if (auto* label = dynamic_cast<juce::Label*> (row.component))
        {
            EXPECT_EQ (label->getText(), row.text);
            EXPECT_EQ (categoryOf (*label), row.category);
            EXPECT_EQ (label->getJustificationType().getFlags(), row.justification);
            EXPECT_EQ (label->findColour (juce::Label::textColourId).getARGB(), row.colour);
            EXPECT_FALSE (label->isEditableOnSingleClick() || label->isEditableOnDoubleClick());
        }
    }
    EXPECT_EQ (c.getStartButton().getButtonText(), "Start Lirava");
    EXPECT_EQ (c.getSelectAllCheckbox().getName(), "Checkbox");

    // The sections show the embedded documents; only the usage-data one is optional and folds out.
    const auto eula = readLegalDocument (LegalDocumentKind::termsOfUse);
    const auto usage = readLegalDocument (LegalDocumentKind::usageDataSharing);
    const auto privacy = readLegalDocument (LegalDocumentKind::privacyPolicy);
    // The rows point at the three documents read above, so those locals have to outlive the table.
    const struct { Section* section; const LegalDocument* document; bool required, permission; } documents[] = {
        { &c.getEulaSection(), &eula, true, false },
        { &c.getUsageSection(), &usage, false, true },
        { &c.getPrivacySection(), &privacy, true, false },
    };
    for (const auto& d : documents)
    {
        SCOPED_TRACE (d.document->title);
        auto& s = *d.section;
        EXPECT_EQ (s.getTitleLabel().getText(), d.document->title);
        EXPECT_EQ (s.getExplanationLabel().getText(), d.document->explanation);
        EXPECT_EQ (s.getAgreeLabel().getText(), d.document->agree);
        EXPECT_EQ (s.isRequired(), d.required);
        EXPECT_EQ (s.getEffectiveDate(), d.document->effectiveDate);
        EXPECT_EQ (s.getPermission() != nullptr, d.permission);
        EXPECT_FALSE (s.getCheckbox().getToggleState()) << "nothing is pre-ticked";

        // The tick box is placed from the section's bottom edge, 14 pixels of box with 8 below it,
        // so one expression fits both section heights.
        const auto h = s.getHeight();
        EXPECT_EQ (s.getTitleLabel().getBounds(), juce::Rectangle<int> (8, 8, 464, 16));
        EXPECT_EQ (s.getExplanationLabel().getBounds(), juce::Rectangle<int> (8, 28, 464, 44));
        EXPECT_EQ (s.getCheckbox().getBounds(), juce::Rectangle<int> (8, h - 22, 14, 14));
        EXPECT_EQ (categoryOf (s.getTitleLabel()), "Title");
        EXPECT_EQ (s.getTitleLabel().findColour (juce::Label::textColourId).getARGB(), 0xFFFFFFFFu);
        EXPECT_EQ (s.getExplanationLabel().findColour (juce::Label::textColourId).getARGB(), 0xB2FFFFFFu);
        EXPECT_EQ (s.getAgreeLabel().getJustificationType().getFlags(), juce::Justification::bottomLeft);
    }

    // Rows at the bottom: y 64 for the 86-pixel sections, 116 for the folded 138-pixel one.
    EXPECT_EQ (c.getEulaSection().getCheckbox().getY(), 64);
    EXPECT_EQ (c.getUsageSection().getCheckbox().getY(), 116);

    // The usage document names no link: its sentence takes the rest of the row.
    EXPECT_EQ (c.getUsageSection().getHyperlink(), nullptr);
    // The sentence starts 8 pixels after the box (8 + 14 + 8 = 30) and ends at 30 + 450 = 480, the
    // section's right edge.
    EXPECT_EQ (c.getUsageSection().getAgreeLabel().getBounds(), juce::Rectangle<int> (30, 116, 450, 14));

    // The two others do: after the 148-pixel sentence, from x 182, fitted to its text plus 6, then
    // 10 more so the icon (12 x 12, at the fitted right edge - 2, 2 below the top) is inside it.
    for (auto* s : { &c.getEulaSection(), &c.getPrivacySection() })
    {
        ASSERT_NE (s->getHyperlink(), nullptr);
        auto& link = *s->getHyperlink();
        EXPECT_EQ (s->getAgreeLabel().getBounds(), juce::Rectangle<int> (30, 64, 148, 14));
        // Rounded up so that a fractional text width is never cut. A text 60.2 wide gives 61 + 6 =
        // 67: the link is 77 wide and ends at 259, and the icon starts at 182 + 67 - 2 = 247 and
        // ends at 259 too.
        const int fitted = (int) std::ceil (makeTextFont().getStringWidthFloat (link.getButtonText())) + 6;
        EXPECT_EQ (link.getBounds(), juce::Rectangle<int> (182, 64, fitted + 10, 14));
        EXPECT_EQ (s->getLinkIconBounds(), juce::Rectangle<int> (182 + fitted - 2, 66, 12, 12));
        EXPECT_EQ (link.findColour (juce::HyperlinkButton::textColourId).getARGB(), 0xFFFFBE1Au);
        EXPECT_FALSE (link.isEnabled()) << "no address in the settings: shown disabled";
    }
}

TEST_F (LegalConsentWindowTest, StartIsEnabledExactlyWhileBothRequiredBoxesAreTicked)
{
    EXPECT_FALSE (startEnabled()) << "nothing ticked on opening";

    // Each bit of the counter is one box: 5 (binary 101) ticks the licence and the privacy policy
    // and enables Start, 3 (binary 011) ticks the licence and usage sharing and does not. The
    // boxes keep their state between rounds, so the step from 5 to 6 also checks that Start is
    // disabled again when a required box is cleared.
    for (int combination = 0; combination < 8; ++combination)
    {
        const bool eula = combination & 1, usage = combination & 2, privacy = combination & 4;
        SCOPED_TRACE (juce::String ("eula ") + (eula ? "on" : "off") + ", usage " + (usage ? "on" : "off")
                      + ", privacy " + (privacy ? "on" : "off"));
        tick (content().getEulaSection().getCheckbox(), eula);
        tick (content().getUsageSection().getCheckbox(), usage);
        tick (content().getPrivacySection().getCheckbox(), privacy);
        EXPECT_EQ (startEnabled(), eula && privacy);
    }
}

TEST_F (LegalConsentWindowTest, SelectAllTicksEveryBoxButNeverUnticksOrFollowsThem)
{
    int notified = 0;
    // Counts the calls and passes them on to the callback already installed, without which Start
    // would no longer follow the boxes. The capture copies the old callback before the assignment
    // replaces it, so the new one does not call itself.
    for (auto* s : sections())
        s->onAgreementChanged = [&notified, owner = s->onAgreementChanged] { ++notified; owner(); };

    auto& all = content().getSelectAllCheckbox();
    // The state is set silently and the handler called by hand, so it runs exactly once, at once,
    // with the new state already in place.
    all.setToggleState (true, juce::dontSendNotification);
    all.onClick();
    for (auto* s : sections())
        EXPECT_TRUE (s->getCheckbox().getToggleState());
    // Start has to follow although no section callback was counted, so the select-all handler
    // cannot rely on the boxes' notifications to update the button.
    EXPECT_TRUE (startEnabled());
    EXPECT_EQ (notified, 0) << "the boxes are set without their notifications";

    all.setToggleState (false, juce::dontSendNotification);
    all.onClick();
    for (auto* s : sections())
        EXPECT_TRUE (s->getCheckbox().getToggleState()) << "unticking select-all leaves the boxes";
    EXPECT_TRUE (startEnabled());

    // Select-all is ticked again so that the next step starts from a full set; clearing one box
    // must then disable Start and still leave select-all ticked.
    all.setToggleState (true, juce::dontSendNotification);
    all.onClick();
    tick (content().getEulaSection().getCheckbox(), false);
    EXPECT_GT (notified, 0) << "a tick of its own box reaches the section's owner";
    EXPECT_FALSE (startEnabled());
    EXPECT_TRUE (all.getToggleState()) << "a section's box never changes the select-all box";
}

TEST_F (LegalConsentWindowTest, UnfoldingThePermissionTextPushesTheColumnDown)
{
    auto& c = content();
    auto& accordion = *c.getUsageSection().getPermission();
    const auto usage = readLegalDocument (LegalDocumentKind::usageDataSharing);
    EXPECT_EQ (accordion.getButtonText(), usage.permissionTitle);
    EXPECT_EQ (accordion.getDescriptionLabel().getText(), usage.permissionExplanation);
    EXPECT_EQ (accordion.getBounds(), juce::Rectangle<int> (8, 78, 464, 30));

    // The expanded height holds the text's lines with 8 pixels around the 30-pixel header.
    const auto lines = juce::StringArray::fromLines (usage.permissionExplanation).size();
    // The font comes from the label's look, which decides the height a line is drawn with; the
    // cast is there because getLabelFont takes a non-const Label. The 46 is the 30-pixel header
    // plus 8 above and 8 below the text. Seven lines of 12.5 pixels would give 87.5 + 46 = 133.5,
    // cut to 133.
    const auto& body = accordion.getDescriptionLabel();
    const int expanded = (int) ((float) lines * body.getLookAndFeel().getLabelFont (const_cast<juce::Label&> (body)).getHeight() + 46.0f);
    EXPECT_EQ (accordion.getExpandedHeight(), expanded);
    EXPECT_GT (lines, 5);

    // The folded positions, keyed by component, are the baseline for the steps below, which
    // compare shifts and not fixed coordinates. Only direct children of the column are in the map;
    // at() throws for anything else.
    const auto before = [&] { std::map<juce::Component*, int> y; for (auto* child : c.getChildren()) y[child] = child->getY(); return y; }();
    accordion.setToggleState (true, juce::sendNotificationSync);

    // At every step the section is 108 + the accordion's height and everything below moves with it.
    for (double t = 0.0; t <= 100.0; t += 20.0)
    {
        accordion.getAnimatorUpdater().update (1000.0 + t);
        const int growth = accordion.getHeight() - 30;
        // The 108 pixels are the 78 above the accordion plus 30 below it: a gap of 8, the 14-pixel
        // box row and a margin of 8. Folded, this gives 108 + 30 = 138.
        ASSERT_EQ (c.getUsageSection().getHeight(), 108 + accordion.getHeight());
        EXPECT_EQ (c.getPrivacySection().getY(), before.at (&c.getPrivacySection()) + growth);
        EXPECT_EQ (c.getSelectAllCheckbox().getY(), before.at (&c.getSelectAllCheckbox()) + growth);
        EXPECT_EQ (c.getSelectAllExplanation().getY(), before.at (&c.getSelectAllExplanation()) + growth);
        EXPECT_EQ (c.getNoticeLabel().getY(), before.at (&c.getNoticeLabel()) + growth);
        EXPECT_EQ (c.getStartButton().getY(), before.at (&c.getStartButton()) + growth);
        EXPECT_EQ (c.getEulaSection().getY(), 64);
        // Without growth the column may not have been laid out again and can still have its
        // opening height of 540. Once it has been, the height is Start's bottom edge plus 16: 490
        // + 28 + 16 = 534, plus the growth.
        if (growth > 0)
        {
            EXPECT_EQ (c.getHeight(), 534 + growth) << "540 only until the column's first layout";
        }
    }
    EXPECT_EQ (accordion.getHeight(), expanded);
    // The folded column of 534 fits the 542-pixel viewport; the unfolded text makes it taller than
    // that.
    EXPECT_GT (c.getHeight(), window->getViewport().getHeight()) << "the viewport scrolls now";

    accordion.setToggleState (false, juce::sendNotificationSync);
    // Two updates fold it again: the first gives the animation its starting time, the second comes
    // 100 ms later, when it has to be finished.
    accordion.getAnimatorUpdater().update (2000.0);
    accordion.getAnimatorUpdater().update (2100.0);
    EXPECT_EQ (c.getUsageSection().getHeight(), 138);
    EXPECT_EQ (c.getStartButton().getY(), 490);
    // Back to the laid-out height, not to the 540 the column opened with.
    EXPECT_EQ (c.getHeight(), 534);
}

TEST_F (LegalConsentWindowTest, TheTickBoxAndStartButtonAreDrawnInTheirStateColours)
{
    // Pixels well inside the fill, clear of the tick and the outline.
    const auto fillAt = [] (juce::Component& c, int x, int y) { return LiravaTest::renderComponent (c, 4.0f).getPixelAt (x, y); };
    auto& box = content().getEulaSection().getCheckbox();
    const auto expectFill = [] (juce::Colour actual, juce::uint32 argb)
    {
        const auto want = juce::Colour (argb);
        EXPECT_NEAR (actual.getAlpha(), want.getAlpha(), 2);
        // A fully transparent pixel has no meaningful colour, so the channels are compared only
        // when some alpha is expected.
        if (want.getAlpha() > 0)
        {
            EXPECT_NEAR (actual.getRed(), want.getRed(), 2);
            EXPECT_NEAR (actual.getGreen(), want.getGreen(), 2);
            EXPECT_NEAR (actual.getBlue(), want.getBlue(), 2);
        }
    };

    expectFill (fillAt (box, 28, 48), 0x33FFFFFF);
    box.setState (juce::Button::buttonOver);
    expectFill (fillAt (box, 28, 48), 0x1AFFFFFF);
    window->setEnabled (false);
    // The hover state is set again after each change of enablement because JUCE then works out a
    // button's state anew from the real mouse, which would wipe the one set here.
    box.setState (juce::Button::buttonOver);
    expectFill (fillAt (box, 28, 48), 0x33FFFFFF); // no hover look while disabled
    window->setEnabled (true);
    box.setToggleState (true, juce::dontSendNotification);
    box.setState (juce::Button::buttonOver);
    expectFill (fillAt (box, 28, 48), 0xFFFFBE1A);
    box.setState (juce::Button::buttonNormal);
    expectFill (fillAt (box, 28, 48), 0xFFFFBE1A);

    // The tick shows only on a ticked box: dark pixels inside the tick's area.
    const auto darkPixelsInTick = [&]
    {
        // The searched area is 40 x 28 image pixels, the part from (2, 4) to (12, 11) of the box.
        // A pixel counts if it is both dark and nearly opaque: the amber fill fails on its red of
        // 0xFF, the translucent white of an unticked box on its alpha.
        const auto image = LiravaTest::renderComponent (box, 4.0f);
        int dark = 0;
        for (int y = 16; y < 44; ++y)
            for (int x = 8; x < 48; ++x)
                dark += image.getPixelAt (x, y).getRed() < 0x60 && image.getPixelAt (x, y).getAlpha() > 0xC0;
        return dark;
    };
    EXPECT_GT (darkPixelsInTick(), 20);
    box.setToggleState (false, juce::dontSendNotification);
    EXPECT_EQ (darkPixelsInTick(), 0);

    auto& start = content().getStartButton();
    // Disabled, Start has the amber fill at about half alpha; ticking the two required boxes makes
    // it opaque. Under the mouse each channel drops to about nine tenths, for example green from
    // 190 (0xBE) to 171 (0xAB).
    expectFill (fillAt (start, 24, 56), 0x80FFBE1A);
    tick (content().getEulaSection().getCheckbox(), true);
    tick (content().getPrivacySection().getCheckbox(), true);
    expectFill (fillAt (start, 24, 56), 0xFFFFBE1A);
    start.setState (juce::Button::buttonOver);
    expectFill (fillAt (start, 24, 56), 0xFFE5AB17);
    start.setState (juce::Button::buttonDown);
    expectFill (fillAt (start, 24, 56), 0xFFE5AB17); // pressing changes nothing
}

TEST_F (LegalConsentWindowTest, LinksOpenTheirAddressesThroughTheOpenerAndTheIconFollowsTheirState)
{
    // The fixture's window was built without any addresses. It is dropped, the settings are
    // written, and a new window is built after that so its links can find them. One address is
    // filled and one empty, to cover both kinds of link.
    window.reset();
    ASSERT_TRUE (folders.settings.createDirectory());
    ASSERT_TRUE (folders.settings.getChildFile ("services.json").replaceWithText (
        R"({ "eula_url": "https://example.com/eula", "privacy_policy_url": "" })"));
    window = std::make_unique<ModalLegalConsentWindow> (processor, processor.getEditorState());
    window->setBounds (window->getModalContentBounds());

    // The opener is declared before the scope object that uses it, and so outlives it.
    LiravaTest::FakeOutsideActions opener;
    const ScopedOutsideActions scoped (opener);
    auto& eulaLink = *content().getEulaSection().getHyperlink();
    auto& privacyLink = *content().getPrivacySection().getHyperlink();
    EXPECT_TRUE (eulaLink.isEnabled());
    EXPECT_FALSE (privacyLink.isEnabled()) << "an empty address is no link to follow";

    // triggerClick only posts the click, so nothing reaches the opener until the posted tasks have
    // run. JUCE drops a posted click on a disabled button, which is why a single address is
    // expected.
    eulaLink.triggerClick();
    privacyLink.triggerClick();
    LiravaTest::runPostedTasks();
    EXPECT_EQ (opener.addresses, juce::StringArray ("https://example.com/eula"));

    const auto colour = juce::Colour (0xFFFFBE1A);
    // These are the shades JUCE's HyperlinkButton uses for its own text, so the icon matches the
    // words beside it. darker (0.4) divides each channel by 1.4, taking red from 255 to 182;
    // darker (1.3) divides by 2.3, taking it to 110.
    const struct { juce::Button::ButtonState state; juce::Colour expected; } states[] = {
        { juce::Button::buttonNormal, colour },
        { juce::Button::buttonOver, colour.darker (0.4f) },
        { juce::Button::buttonDown, colour.darker (1.3f) },
    };
    for (const auto& s : states)
    {
        eulaLink.setState (s.state);
        EXPECT_EQ (eulaLink.getIconColour(), s.expected) << (int) s.state;
    }
    EXPECT_EQ (privacyLink.getIconColour(), colour.withMultipliedAlpha (0.4f));
}

//==============================================================================
// Start: the answers as stored, in the time zone of a child process.
namespace
{
// The full name of the test below, by which it starts itself in a child process; the two have to
// be renamed together.
const char* const startChildTest = "LegalConsentWindowTest.StartStoresTheAnswersWithTheDocumentsDates";
}

TEST_F (LegalConsentWindowTest, StartStoresTheAnswersWithTheDocumentsDates)
{
    using namespace Zel::lrva::testing;

    // The test plays two parts. The parent starts this same test once per zone and returns; a
    // child, told apart by its role, skips this block and does the real checks. In late September
    // St John's is on daylight time, hence -02:30, and UTC is written as Z and not as +00:00.
    if (childRole() != "start")
    {
        // The dates are local midnights written with their offset: the same documents give other
        // texts in other zones, and the same text on every run in one zone.
        const std::pair<const char*, const char*> zones[] = {
            { "Asia/Kolkata", "2025-09-30T00:00:00.000+05:30" },
            { "America/St_Johns", "2025-09-30T00:00:00.000-02:30" },
            { "UTC", "2025-09-30T00:00:00.000Z" },
        };
        for (const auto& [zone, date] : zones)
        {
            SCOPED_TRACE (zone);
            // Both variables have to be set before the child starts, since it takes over the
            // environment as it is at that moment.
            const ScopedEnvironment tz ("TZ", zone);
            const ScopedEnvironment expected ("LIRAVA_TEST_EXPECTED_DATE", date);
            juce::ChildProcess child;
            ASSERT_TRUE (startChild (child, startChildTest, "start"));
            // Reading to the end of the output comes before the wait: a child whose output nobody
            // takes could block on a full pipe and never finish.
            const auto output = child.readAllProcessOutput();
            ASSERT_TRUE (child.waitForProcessToFinish (60000));
            EXPECT_EQ (child.getExitCode(), 0u) << output;
            // The exit code alone is not enough: a GoogleTest run whose filter matches no test
            // also ends with 0.
            EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
        }
        return;
    }

    auto& state = processor.getEditorState();
    ASSERT_TRUE ((bool) state.getProperty (Editor::IsShowLegalConsentSession)) << "a fresh settings folder asks for consent";
    // Switched on by hand, so that finding it off at the end shows that Start's evaluation cleared
    // it.
    state.setProperty (Editor::IsShowModalBackground, true, nullptr);

    // The licence agreement and the privacy policy ticked, usage sharing not.
    tick (content().getEulaSection().getCheckbox(), true);
    tick (content().getPrivacySection().getCheckbox(), true);
    content().getStartButton().triggerClick();
    // The click is posted, so the loop has to run until the consent session ends or 3 seconds
    // pass. A timeout is not checked here; it shows in the expectations below.
    LiravaTest::runPostedTasksUntil ([&] { return ! (bool) state.getProperty (Editor::IsShowLegalConsentSession); }, 3000);

    const auto values = readGlobalDat();
    const auto date = juce::SystemStats::getEnvironmentVariable ("LIRAVA_TEST_EXPECTED_DATE", {});
    // An empty expected date would match a missing key, which also reads as an empty string, and
    // the date checks would then pass without proving anything.
    ASSERT_TRUE (date.isNotEmpty());
    // A refusal is stored like an acceptance, as "0" together with the date of the document that
    // was refused.
    const std::pair<const char*, juce::String> expected[] = {
        { "hasAcceptedToEULA", "1" },
        { "effectiveDateOfAcceptedEULA", date },
        { "hasAcceptedToUsageAnalytics", "0" },
        { "effectiveDateOfAcceptedUsageAnalytics", date },
        { "hasAcceptedToPrivacyPolicy", "1" },
        { "effectiveDateOfAcceptedPrivacyPolicy", date },
    };
    for (const auto& [key, value] : expected)
        EXPECT_EQ (values[key], value) << key;
    EXPECT_TRUE (values["analyticsUserId"].isNotEmpty());

    // The evaluation closed the window and the voice may sound; usage analytics stays off.
    EXPECT_FALSE ((bool) state.getProperty (Editor::IsShowModalBackground));
    EXPECT_FALSE ((bool) state.getProperty (Editor::IsShowLegalConsentSession));
    EXPECT_FALSE ((bool) state.getProperty (Editor::IsEnableUsageAnalytics));
    // Usage sharing was refused, yet the documents count as accepted: only the two required ones
    // decide this.
    EXPECT_TRUE (processor.getGlobalSettings()->areDocumentsAccepted());
}

TEST_F (LegalConsentWindowTest, StartWritesOneUpdateAndSurvivesItsEvaluationTakingTheWindowDown)
{
    // Usage sharing is already answered yes; the window's box for it stays clear, so Start
    // answers no. The evaluation after the write finds the consent valid and closes the window.
    auto* consent = processor.getGlobalSettings();
    namespace Keys = GlobalSettingsKeys;
    // Answering the usage question alone does not end the consent session, as the check below
    // shows; the required documents are still open.
    consent->writeConsent (true, readLegalDocument (LegalDocumentKind::usageDataSharing).effectiveDate);
    auto& state = processor.getEditorState();
    ASSERT_TRUE ((bool) state.getProperty (Editor::IsShowLegalConsentSession));

    // Something that drops the window as soon as the modal background is cleared.
    struct Dropper : juce::ValueTree::Listener
    {
        // Refers to the fixture's own pointer, so after the reset the fixture sees null and does
        // not delete the window a second time.
        std::unique_ptr<ModalLegalConsentWindow>& window;
        explicit Dropper (std::unique_ptr<ModalLegalConsentWindow>& w) : window (w) {}
        // ValueTree calls its listeners synchronously inside setProperty, so the window is
        // destroyed while its own Start handler is still on the call stack. Whatever that handler
        // does after clearing the background must not touch the window.
        void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& id) override
        {
            if (id == Editor::IsShowModalBackground && ! (bool) tree.getProperty (id))
                window.reset();
        }
    } dropper (window);
    // A ValueTree tells its listeners only of real changes, so the background has to be on before
    // Start can switch it off. It is set before the listener is added, which therefore sees only
    // what comes later.
    state.setProperty (Editor::IsShowModalBackground, true, nullptr);
    state.addListener (&dropper);

    tick (content().getEulaSection().getCheckbox(), true);
    tick (content().getPrivacySection().getCheckbox(), true);
    // Taken after the preparatory writeConsent, so that the difference counts Start's writes
    // alone.
    const auto writesBefore = GlobalSettingsFile::getWriteCount();
    // Called directly and not through a posted click: the write, the evaluation and the loss of
    // the window all have to happen before this returns, as no posted tasks are run before the
    // checks.
    window->onStartClicked();
    // The dropper lives on this test's stack and the processor's state outlives it, so it has to
    // be unregistered before the test ends.
    state.removeListener (&dropper);

    // Confirms that the window really was taken down during the call; from here on content()
    // cannot be used.
    EXPECT_EQ (window, nullptr);
    EXPECT_EQ (GlobalSettingsFile::getWriteCount() - writesBefore, 1) << "the answers were not written as one update";
    const auto values = readGlobalDat();
    EXPECT_EQ (values["hasAcceptedToEULA"], "1");
    EXPECT_EQ (values["hasAcceptedToPrivacyPolicy"], "1");
    EXPECT_EQ (values["hasAcceptedToUsageAnalytics"], "0") << "the window's answer replaces the stored one";
    EXPECT_FALSE ((bool) state.getProperty (Editor::IsShowLegalConsentSession));
}

TEST_F (LegalConsentWindowTest, TheWindowMatchesItsGoldens)
{
    const auto background = look.get().findColour (LiravaLook::editorBackgroundColourId);
    EXPECT_TRUE (LiravaTest::matchesGolden (LiravaTest::renderComponent (*window, 1.0f, background), "legal_consent_window"));

    // Every box ticked, the permission text unfolded and the column scrolled to its end.
    auto& all = content().getSelectAllCheckbox();
    all.setToggleState (true, juce::dontSendNotification);
    all.onClick();
    auto& accordion = *content().getUsageSection().getPermission();
    accordion.setToggleState (true, juce::sendNotificationSync);
    // The first update starts the unfolding and the second, 100 ms later, completes it, so the
    // picture is not taken halfway.
    accordion.getAnimatorUpdater().update (1000.0);
    accordion.getAnimatorUpdater().update (1100.0);
    // JUCE limits the position to the furthest possible scroll, so passing the whole content
    // height lands at the end. This has to follow the unfolding, as the folded column has nothing
    // to scroll.
    window->getViewport().setViewPosition (0, content().getHeight());
    EXPECT_TRUE (LiravaTest::matchesGolden (LiravaTest::renderComponent (*window, 1.0f, background), "legal_consent_window_ticked_unfolded"));
}
