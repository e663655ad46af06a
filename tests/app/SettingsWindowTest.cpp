// The settings window: its layout table, texts and colours, the editor state and the guide-tone
// parameter it follows, the usage switch storing its answer, the system report's lines with the
// facts given, the copy button and its cover on the real screen and clipboard, the two links
// through the opener, and goldens of the column scrolled to its top and bottom.
#include "ButtonTestSupport.h"
#include "EditorTestSupport.h"
#include "OutsideActionsTestSupport.h"
#include "SnapshotSupport.h"

#include "BinaryData.h"
#include "settings/GlobalSettingsFile.h"
#include "settings/TemporaryFileProvider.h"
#include "ui/kit/LiravaIconButton.h"
#include "ui/kit/LongTextProvider.h"
#include "ui/kit/TypefaceProvider.h"
#include "ui/kit/LiravaSwitchButton.h"
#include "ui/kit/LiravaTinyDropDownButton.h"
#include "ui/kit/OutsideLinkButton.h"
#include "ui/modals/ModalDefaultLyricMenu.h"
#include "ui/modals/ModalSettingsWindow.h"


using namespace Zel::lrva;

namespace
{
// Builds the window on a real processor and its editor state, without an editor around it. Members
// are destroyed in reverse order, so the look outlives the window that is drawn with it.
class SettingsWindowTest : public LiravaTest::AppTest
{
protected:
    SettingsWindowTest()
    {
        // The answers are stored before the processor is made, so it starts with them; the usage
        // switch test counts on usage analytics being off here.
        EXPECT_TRUE (LiravaTest::acceptLegalDocuments (false));
        processor = std::make_unique<AudioPluginAudioProcessor>();
        open();
    }

    // The window is built from the processor and its state, so it goes first. The posted tasks run
    // last, so that none is left over for the next test.
    ~SettingsWindowTest() override
    {
        window.reset();
        processor.reset();
        LiravaTest::runPostedTasks();
    }

    void open()
    {
        // The old window is destroyed before the new one is built. Assigning directly would do it
        // the other way round, and the old window's destructor would then clear
        // IsShowInformationWindow in the state that the new one shares.
        window.reset();
        window = std::make_unique<ModalSettingsWindow> (*processor, processor->getEditorState());
        window->setBounds (window->getModalContentBounds());
    }

    juce::ValueTree& state() { return processor->getEditorState(); }

    // Reads the file from disk on each call, so the tests see what was really stored and not what
    // the processor holds in memory.
    juce::StringPairArray readGlobalDat()
    {
        juce::StringPairArray values;
        GlobalSettingsFile::read (folders.settings.getChildFile ("global.dat"), values);
        return values;
    }

    LiravaTest::ScopedSnapshotLook look;
    std::unique_ptr<AudioPluginAudioProcessor> processor;
    std::unique_ptr<ModalSettingsWindow> window;
};

// A component without the property gives an empty string.
juce::String categoryOf (const juce::Component& c) { return c.getProperties()[juce::Identifier ("Category")].toString(); }
} // namespace

TEST_F (SettingsWindowTest, LayoutTextsAndColoursAsDesigned)
{
    auto& w = *window;
    EXPECT_EQ (w.getModalContentBounds(), juce::Rectangle<int> (254, 64, 272, 536)) << "centred in the editor area";
    // The viewport shows 438 of the column's 542 pixels, which leaves 542 - 438 = 104 to scroll.
    EXPECT_EQ (w.getViewport().getBounds(), juce::Rectangle<int> (0, 92, 268, 438));
    EXPECT_EQ (w.getContent().getBounds(), juce::Rectangle<int> (0, 0, 272, 542));
    EXPECT_EQ (w.getViewport().getViewedComponent(), &w.getContent());
    EXPECT_TRUE (w.getViewport().isVerticalScrollBarShown());
    EXPECT_FALSE (w.getViewport().isHorizontalScrollBarShown());
    EXPECT_EQ (w.getViewport().getScrollBarThickness(), 6);

    // One expected component, with bounds relative to its parent. A null text or category is not
    // checked; an empty text means that the label's justification and colour are checked here and
    // its long text further down.
    struct Row
    {
        juce::Component* component;
        juce::Component* parent;
        juce::Rectangle<int> bounds;
        const char* text;
        const char* category;
        int justification;
        juce::uint32 colour;
    };
    auto* win = window.get();
    auto* col = &w.getContent();
    // Rows with win as parent stay in place, while those with col scroll. In the justification
    // column 17 is JUCE's left (1) plus bottom (16), and 9 is left (1) plus top (8). The colour
    // 0x80FFFFFF is white at about half opacity.
    const Row rows[] = {
        { &w.getProductLogo(), win, { 8, 16, 150, 35 }, nullptr, nullptr, 0, 0 },
        { &w.getVersionLabel(), win, { 16, 62, 89, 14 }, "Version: 1.2.5", "Text", 17, 0xFFFFFFFF },
        { &w.getCloseButton(), win, { 230, 22, 26, 26 }, nullptr, nullptr, 0, 0 },
        { &w.getGuideToneLabel(), col, { 16, 0, 87, 16 }, "Guide Tone", "Label", 17, 0xFFFFFFFF },
        { &w.getGuideToneSwitch(), col, { 226, -2, 32, 20 }, nullptr, nullptr, 0, 0 },
        { &w.getGuideToneDescription(), col, { 16, 20, 240, 46 }, "", "Text", 9, 0x80FFFFFF },
        { &w.getDefaultLyricLabel(), col, { 16, 78, 140, 16 }, "Default Lyric", "Label", 17, 0xFFFFFFFF },
        { &w.getDefaultLyricButton(), col, { 166, 78, 90, 22 }, nullptr, nullptr, 0, 0 },
        { &w.getDefaultLyricDescription(), col, { 16, 104, 240, 60 }, "", "Text", 9, 0x80FFFFFF },
        { &w.getUsageAnalyticsLabel(), col, { 16, 176, 117, 16 }, "Usage Analytics", "Label", 17, 0xFFFFFFFF },
        { &w.getUsageAnalyticsSwitch(), col, { 226, 174, 32, 20 }, nullptr, nullptr, 0, 0 },
        { &w.getUsageAnalyticsDescription(), col, { 16, 196, 240, 74 }, "", "Text", 9, 0x80FFFFFF },
        { &w.getSystemInformationLabel(), col, { 16, 282, 140, 16 }, "System Information", "Label", 17, 0xFFFFFFFF },
        { &w.getSystemInformationText(), col, { 20, 308, 232, 128 }, nullptr, nullptr, 0, 0 },
        { &w.getCopyReportButton(), col, { 218, 404, 26, 26 }, nullptr, nullptr, 0, 0 },
        { &w.getCopiedCover(), col, { 218, 404, 26, 26 }, nullptr, nullptr, 0, 0 },
        { &w.getCompanyLogo(), col, { 0, 438, 131, 52 }, nullptr, nullptr, 0, 0 },
        { &w.getThirdPartyLicenseLink(), col, { 16, 490, 181, 14 }, nullptr, "Text", 0, 0 },
        { &w.getFeedbackLink(), col, { 16, 512, 112, 14 }, nullptr, "Text", 0, 0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.component->getName() + " at " + row.bounds.toString());
        EXPECT_EQ (row.component->getParentComponent(), row.parent);
        EXPECT_EQ (row.component->getBounds(), row.bounds);
        // The cover has the copy button's bounds and is the only row hidden at the start; shown,
        // it would take the button's clicks.
        EXPECT_EQ (row.component->isVisible(), row.component != &w.getCopiedCover());

        if (row.category != nullptr)
        {
            EXPECT_EQ (categoryOf (*row.component), row.category);
        }

        // The two links carry the "Text" category but are buttons, not labels, so their texts are
        // checked separately below.
        if (auto* label = dynamic_cast<juce::Label*> (row.component); label != nullptr && row.text != nullptr)
        {
            if (*row.text != 0)
            {
                EXPECT_EQ (label->getText(), row.text);
            }
            EXPECT_EQ (label->getJustificationType().getFlags(), row.justification);
            EXPECT_EQ (label->findColour (juce::Label::textColourId).getARGB(), row.colour);
        }
    }

    EXPECT_EQ (w.getGuideToneDescription().getText(), LongTextProvider::getInstance()->getText (descriptionGuideTone));
    EXPECT_EQ (w.getUsageAnalyticsDescription().getText(), LongTextProvider::getInstance()->getText (descriptionUsageAnalytics));
    EXPECT_EQ (w.getDefaultLyricDescription().getText(), LongTextProvider::getInstance()->getText (descriptionDefaultLyricSection));
    EXPECT_EQ (w.getThirdPartyLicenseLink().getButtonText(), "Third-party software license");
    EXPECT_EQ (w.getFeedbackLink().getButtonText(), "Send feedback");
    // Both icons end 16 pixels before their link does: 16 + 181 = 197 against 169 + 12 = 181, and
    // 16 + 112 = 128 against 100 + 12 = 112.
    EXPECT_EQ (w.getLicenseLinkIconBounds(), juce::Rectangle<int> (169, 492, 12, 12));
    EXPECT_EQ (w.getFeedbackLinkIconBounds(), juce::Rectangle<int> (100, 514, 12, 12));
    // The frame lies 4 pixels outside the text box on each side: 20 - 4 = 16, 308 - 4 = 304, 232 +
    // 8 = 240 and 128 + 8 = 136.
    EXPECT_EQ (w.getReportFrameBounds(), juce::Rectangle<float> (16.0f, 304.0f, 240.0f, 136.0f));

    // The report box: read-only, transparent, the report's text in M PLUS, faded white.
    auto& report = w.getSystemInformationText();
    EXPECT_TRUE (report.isReadOnly());
    EXPECT_TRUE (report.isMultiLine());
    EXPECT_FALSE (report.isPopupMenuEnabled());
    // The editor gives its text back with plain LF line ends, while the report has CR LF, so the
    // report is converted before comparing.
    EXPECT_EQ (report.getText(), getSystemInformationReport().replace ("\r\n", "\n"));
    EXPECT_EQ (report.findColour (juce::TextEditor::backgroundColourId).getARGB(), 0u);
    EXPECT_EQ (report.findColour (juce::TextEditor::outlineColourId).getARGB(), 0u);
    EXPECT_EQ (report.findColour (juce::TextEditor::textColourId).getARGB(), 0x80FFFFFFu);
    EXPECT_EQ (report.findColour (juce::TextEditor::highlightedTextColourId).getARGB(), 0xFFFFFFFFu);
    EXPECT_EQ (report.getFont().getTypefacePtr(), TypefaceProvider::getInstance()->getTypeface (mPlus1pRegular));
    EXPECT_FLOAT_EQ (report.getFont().getHeight(), 12.0f);
    EXPECT_EQ (report.getBorder(), juce::BorderSize<int> (0, 0, 0, 1));

    // The column scrolls vertically only, by at most 104 pixels.
    w.getViewport().setViewPosition (0, 1000);
    EXPECT_EQ (w.getViewport().getViewPositionY(), 104);
    EXPECT_EQ (w.getViewport().getViewPositionX(), 0);
}

TEST_F (SettingsWindowTest, FollowsTheDefaultLyricAndUsageFlagWithoutWritingThemBack)
{
    state().setProperty (Editor::SequenceDefaultLyric, "La", nullptr);
    state().setProperty (Editor::IsEnableUsageAnalytics, false, nullptr);
    // The window is built again so that it has to read both values from the state when it opens.
    open();
    EXPECT_EQ (window->getDefaultLyricButton().getButtonText(), "La");
    EXPECT_FALSE (window->getUsageAnalyticsSwitch().getToggleState());

    // A change while open moves the switch and stores nothing (the switch's action never runs).
    const auto before = readGlobalDat();
    state().setProperty (Editor::IsEnableUsageAnalytics, true, nullptr);
    EXPECT_TRUE (window->getUsageAnalyticsSwitch().getToggleState());
    EXPECT_EQ (readGlobalDat(), before);
    state().setProperty (Editor::SequenceDefaultLyric, "Do Re Mi", nullptr);
    EXPECT_EQ (window->getDefaultLyricButton().getButtonText(), "Do Re Mi");

    // Another property, or the same property of another tree, leaves it alone.
    juce::ValueTree other (Editor::treeType);
    other.setProperty (Editor::SequenceDefaultLyric, "Ahh", nullptr);
    // Called by hand, since setting the property on the other tree need not reach the window. The
    // handler has to compare the tree as well as the property name.
    window->valueTreePropertyChanged (other, Editor::SequenceDefaultLyric);
    state().setProperty (Editor::FooterMessage, "x", nullptr);
    EXPECT_EQ (window->getDefaultLyricButton().getButtonText(), "Do Re Mi");

    // Closing clears the modal background and nothing else; going clears its own flag.
    state().setProperty (Editor::IsShowModalBackground, true, nullptr);
    state().setProperty (Editor::IsShowInformationWindow, true, nullptr);
    // triggerClick only posts the click, so the posted tasks have to run before its effect can be
    // checked.
    window->getCloseButton().triggerClick();
    LiravaTest::runPostedTasks();
    EXPECT_FALSE ((bool) state().getProperty (Editor::IsShowModalBackground));
    EXPECT_TRUE ((bool) state().getProperty (Editor::IsShowInformationWindow));
    window.reset();
    EXPECT_FALSE ((bool) state().getProperty (Editor::IsShowInformationWindow));
}

TEST_F (SettingsWindowTest, TheDefaultLyricListFadesInChoosesAndFadesOut)
{
    auto& w = *window;
    // The animations take their time from this updater, so the test steps them with made-up times
    // in milliseconds instead of waiting.
    auto& clock = w.getAnimatorUpdater();
    const auto tickedOf = [&]
    {
        juce::StringArray ticked;
        for (const auto& item : w.getDefaultLyricMenu()->getActionItems())
            if (item.isTicked)
                ticked.add (item.text);
        return ticked;
    };

    // The current lyric ticked (none for another text), in front of the cover, 4 px below the drop-down.
    for (const auto& [lyric, ticked] : { std::pair<const char*, const char*> { "La", "La" }, { "", nullptr }, { "la", nullptr } })
    {
        // Matching is exact: an empty lyric and "la" tick nothing. Each turn clicks again and
        // reads the list that is open after it.
        state().setProperty (Editor::SequenceDefaultLyric, lyric, nullptr);
        w.getDefaultLyricButton().triggerClick();
        LiravaTest::runPostedTasks();
        ASSERT_NE (w.getDefaultLyricMenu(), nullptr);
        EXPECT_EQ (tickedOf(), ticked != nullptr ? juce::StringArray (ticked) : juce::StringArray()) << lyric;
        juce::StringArray texts;
        for (const auto& item : w.getDefaultLyricMenu()->getActionItems())
            texts.add (item.text);
        EXPECT_EQ (texts, juce::StringArray ("Ahh", "La", "Do Re Mi"));
    }
    auto* list = w.getDefaultLyricMenu();
    EXPECT_EQ (list->getParentComponent(), &w.getContent());
    // The drop-down is at 166, 78 and 22 high, so the list starts at 78 + 22 + 4 = 104.
    EXPECT_EQ (list->getBounds(), juce::Rectangle<int> (166, 104, 72, 68));
    EXPECT_TRUE (w.getClickCatcher().isVisible());
    EXPECT_EQ (w.getClickCatcher().getBounds(), w.getContent().getLocalBounds());
    // A higher child index is further to the front in JUCE, so the list gets its clicks before the
    // cover that fills the column.
    EXPECT_GT (w.getContent().getIndexOfChildComponent (list), w.getContent().getIndexOfChildComponent (&w.getClickCatcher()));

    // Fade in over 100 ms.
    clock.update (1000.0);
    // The first update after the opening marks the start of the fade and so shows alpha 0; only
    // the time since then counts.
    EXPECT_EQ (list->getAlpha(), 0.0f);
    clock.update (1100.0);
    EXPECT_EQ (list->getAlpha(), 1.0f);

    // A choice writes the lyric; the list fades out and goes, the cover with it at the end.
    list->getActionItems()[2].action();
    EXPECT_EQ (state().getProperty (Editor::SequenceDefaultLyric).toString(), "Do Re Mi");
    EXPECT_EQ (w.getDefaultLyricButton().getButtonText(), "Do Re Mi");
    EXPECT_TRUE (w.getClickCatcher().isVisible()) << "until the fade-out ends";
    clock.update (2000.0);
    clock.update (2099.0);
    // 99 of the 100 milliseconds have passed since the update at 2000, so the list has to be there
    // still; the next update ends the fade and removes it.
    EXPECT_EQ (w.getDefaultLyricMenu(), list);
    clock.update (2100.0);
    EXPECT_EQ (w.getDefaultLyricMenu(), nullptr);
    EXPECT_FALSE (w.getClickCatcher().isVisible());

    // A press beside the list hides the cover at once and fades the list out, choosing nothing.
    w.getDefaultLyricButton().triggerClick();
    LiravaTest::runPostedTasks();
    clock.update (3000.0);
    clock.update (3100.0);
    // A press made by hand with the cover as its component, so the test needs no screen. The
    // window handles presses on its cover in its own mouseDown.
    const auto press = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                         &w.getClickCatcher(), &w.getClickCatcher(), juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);
    w.mouseDown (press);
    EXPECT_FALSE (w.getClickCatcher().isVisible());
    // Here the order differs from a choice: the cover goes first and the list follows when its
    // fade ends.
    EXPECT_NE (w.getDefaultLyricMenu(), nullptr);
    clock.update (4000.0);
    clock.update (4100.0);
    EXPECT_EQ (w.getDefaultLyricMenu(), nullptr);
    EXPECT_EQ (state().getProperty (Editor::SequenceDefaultLyric).toString(), "Do Re Mi");

    // Closing the window with a list still fading: it goes with the window.
    w.getDefaultLyricButton().triggerClick();
    LiravaTest::runPostedTasks();
    clock.update (5000.0);
    window.reset();
}

TEST_F (SettingsWindowTest, TheGuideToneSwitchIsTheParameter)
{
    // The host's change reaches the switch on its window's frames, so it shows on one.
    LIRAVA_SKIP_WITHOUT_SCREEN();
    LiravaTest::ScopedScreenLock screen;
    LiravaTest::showOnDesktop (*window);
    auto* parameter = processor->getParameters().getParameter ("GuideTone");
    ASSERT_NE (parameter, nullptr);
    // The parameter's value runs from 0 to 1, and the switch counts 0.5 and above as on.
    EXPECT_EQ (window->getGuideToneSwitch().getToggleState(), parameter->getValue() >= 0.5f);

    parameter->setValueNotifyingHost (0.0f);
    LiravaTest::runPostedTasksUntil ([&] { return ! window->getGuideToneSwitch().getToggleState(); }, 2000);
    EXPECT_FALSE (window->getGuideToneSwitch().getToggleState()) << "the host's change moves the switch";

    window->getGuideToneSwitch().triggerClick();
    LiravaTest::runPostedTasksUntil ([&] { return parameter->getValue() >= 0.5f; }, 2000);
    EXPECT_EQ (parameter->getValue(), 1.0f) << "a click changes the parameter";
}

TEST_F (SettingsWindowTest, TheUsageSwitchStoresEachAnswerWithTheDocumentsDate)
{
    // The expected date comes from the document itself, so a new edition of it does not break the
    // test.
    const auto date = GlobalSettingsDelegate::toDateText (readLegalDocument (LegalDocumentKind::usageDataSharing).effectiveDate);
    auto& usageSwitch = window->getUsageAnalyticsSwitch();
    // Each click flips the switch, so the answers expected by the loop hold only if it starts off.
    ASSERT_FALSE (usageSwitch.getToggleState());

    for (const bool on : { true, false, true })
    {
        usageSwitch.triggerClick();
        LiravaTest::runPostedTasks();
        const auto values = readGlobalDat();
        // Switching off is stored as an answer of its own, "0" with the date, and does not remove
        // the entry.
        EXPECT_EQ (values["hasAcceptedToUsageAnalytics"], on ? "1" : "0");
        EXPECT_EQ (values["effectiveDateOfAcceptedUsageAnalytics"], date);
        EXPECT_EQ (values["hasAcceptedToEULA"], "1") << "the other answers stay";
        EXPECT_EQ ((bool) state().getProperty (Editor::IsEnableUsageAnalytics), on);
        EXPECT_EQ (usageSwitch.getToggleState(), on);
        EXPECT_EQ (processor->getGlobalSettings()->isUsageAnalyticsAccepted(), on);
    }
}

TEST (SettingsSystemReport, LinesLabelsAndLineEndsWithTheFactsGiven)
{
    SystemFacts f;
    f.pluginName = "Lirava Beta";
    f.pluginVersion = "1.2.5";
    f.hostDescription = "Unknown";
    f.hostFileName = "harbrook";
    // Months count from 0 in juce::Time, so this is January; the last argument makes it local
    // time.
    f.now = juce::Time (2026, 0, 2, 15, 4, 5, 0, true);
    f.upTimeMs = 0;
    f.operatingSystemName = "Linux";
    f.deviceDescription = "Desktop";
    f.deviceManufacturer = "Maker";
    f.userRegion = "GB";
    f.userLanguage = "en-GB";
    f.displayLanguage = "en";
    f.numCpus = 8;
    f.numPhysicalCpus = 4;
    f.memorySizeMb = 16000;
    f.cpuVendor = "Vendor";
    f.cpuModel = "Model X";
    f.cpuSpeedMHz = 3200;
    // Features missing from this list, such as FMA4, are expected as "no", the same as Neon, which
    // is listed as false.
    f.cpuFeatures = { { "MMX", true }, { "FMA3", true }, { "SSE", true }, { "SSE2", true }, { "AVX", true }, { "Neon", false } };
    f.fileSystemRoots = { "/", "/mnt" };
    f.freeBytesInHome = 3 * 1024 * 1024;
    // The main flag is on the second display, so "(main)" has to follow the flag and not the
    // position. The first display's user area begins 24 pixels down, so the two areas cannot be
    // swapped unseen.
    f.displays = { { { 0, 0, 1280, 1024 }, { 0, 24, 1280, 1000 }, 96.0, 1.0, false },
                   { { 1280, 0, 800, 600 }, { 1280, 0, 800, 600 }, 144.0, 1.5, true } };
    f.ipAddresses = { "10.0.0.2" }; // the developer report's, not this one's

    // Joining puts CR LF between the lines, and the last one is added by hand; the final empty
    // entry gives the blank line at the end.
    const auto expected = juce::StringArray {
        "Plugin name: Lirava Beta",
        "Plugin version: 1.2.5",
        "Host DAW: Unknown",
        "Host file: harbrook",
        "",
        "Time and date: " + f.now.toString (true, true, true, false),
        "System up-time: 0",
        "",
        "Operating system: Linux",
        "Device type: Desktop",
        "Manufacturer: Maker",
        "User region: GB",
        "User language: en-GB",
        "Display language: en",
        "",
        "Number of logical CPUs: 8",
        "Number of physical CPUs: 4",
        "Memory size: 16000 MB",
        "CPU vendor: Vendor",
        "CPU model: Model X",
        "CPU speed: 3200 MHz",
        "CPU has MMX: yes",
        "CPU has FMA3: yes",
        "CPU has FMA4: no",
        "CPU has SSE: yes",
        "CPU has SSE2: yes",
        "CPU has SSE3: no",
        "CPU has SSSE3: no",
        "CPU has SSE4.1: no",
        "CPU has SSE4.2: no",
        "CPU has 3DNOW: no",
        "CPU has AVX:yes",
        "CPU has AVX2: no",
        "CPU has AVX512F: no",
        "CPU has AVX512BW: no",
        "CPU has AVX512CD: no",
        "CPU has AVX512DQ: no",
        "CPU has AVX512ER: no",
        "CPU has AVX512IFMA: no",
        "CPU has AVX512PF: no",
        "CPU has AVX512VBMI: no",
        "CPU has AVX512VL: no",
        "CPU has AVX512VPOPCNTDQ: no",
        "CPU has Neon: no",
        "",
        "File System roots: /, /mnt",
        "Free space in home folder: 3.0 MB",
        "",
        "Display 1:",
        "  Total area: 0 0 1280 1024",
        "  User area:  0 24 1280 1000",
        "  DPI: 96",
        "  Scale: 1",
        "",
        "Display 2 (main):",
        "  Total area: 1280 0 800 600",
        "  User area:  1280 0 800 600",
        "  DPI: 144",
        "  Scale: 1.5",
        "",
        "Orientation: Upright",
        "",
    }.joinIntoString ("\r\n") + "\r\n";

    const auto report = buildSystemInformationReport (f);
    EXPECT_EQ (report, expected);
    // With the CR LF pairs taken out, an LF that is left must have stood without its CR.
    EXPECT_FALSE (report.replace ("\r\n", "").containsChar ('\n')) << "every line ends in CR LF";
    // The list above has 62 entries, and fromLines adds an empty string for what follows the last
    // line end, which makes 63.
    EXPECT_EQ (juce::StringArray::fromLines (report).size(), 63);
}

TEST_F (SettingsWindowTest, TheProcessReportIsBuiltOnceAndNamesThisPlugin)
{
    const auto& report = getSystemInformationReport();
    // Equal addresses show that the second call gave back the same string and not a new one with
    // the same text.
    EXPECT_EQ (&getSystemInformationReport(), &report);
    EXPECT_TRUE (report.startsWith ("Plugin name: Lirava Beta\r\nPlugin version: 1.2.5\r\nHost DAW: "));
    // The host file is the running executable, which here is the test binary.
    EXPECT_TRUE (report.contains ("\r\nHost file: lirava_tests\r\n"));
    EXPECT_TRUE (report.endsWith ("Orientation: Upright\r\n\r\n"));
}

TEST_F (SettingsWindowTest, LinksOpenThroughTheOpenerAndTheLicencePageIsWrittenOnce)
{
    // The fake records what would have been opened, so no browser starts. It is declared before
    // the scope that installs it and so outlives it.
    LiravaTest::FakeOutsideActions opener;
    const ScopedOutsideActions scoped (opener);
    EXPECT_FALSE (window->getFeedbackLink().isEnabled()) << "no support address in the settings";
    // A click on the disabled link must do nothing; the check for empty addresses after the posted
    // tasks shows it.
    window->getFeedbackLink().triggerClick();

    window->getThirdPartyLicenseLink().triggerClick();
    LiravaTest::runPostedTasks();
    ASSERT_EQ (opener.files.size(), 1);
    EXPECT_TRUE (opener.addresses.isEmpty());
    const juce::File page (opener.files[0]);
    EXPECT_TRUE (page.getFileName().matchesWildcard ("temp_*.html", false));
    EXPECT_EQ (page.getSize(), (juce::int64) BinaryData::ThirdParty_htmlSize);
    EXPECT_NE (page.getParentDirectory(), juce::File::getSpecialLocation (juce::File::tempDirectory)) << "a private folder";

    // A second click opens the same file and writes nothing.
    ASSERT_TRUE (page.replaceWithText ("kept"));
    // The page now holds other text than the embedded one, so a second writing would show.
    window->getThirdPartyLicenseLink().triggerClick();
    LiravaTest::runPostedTasks();
    EXPECT_EQ (opener.files, juce::StringArray (page.getFullPathName(), page.getFullPathName()));
    EXPECT_EQ (page.loadFileAsString(), "kept");

    // Gone since: nothing is opened, and it is not written again.
    ASSERT_TRUE (page.deleteFile());
    window->getThirdPartyLicenseLink().triggerClick();
    LiravaTest::runPostedTasks();
    EXPECT_EQ (opener.files.size(), 2);
    // The provider is a single instance shared by the whole process, so it is dropped here and the
    // rest of the test starts without it.
    TemporaryFileProvider::deleteInstance();

    // With a support address in the settings, "Send feedback" opens it.
    ASSERT_TRUE (folders.settings.getChildFile ("services.json").replaceWithText (R"({ "support_url": "https://example.com/support" })"));
    // The address is taken when the window is built, so the window has to be opened again after
    // the file is written.
    open();
    ASSERT_TRUE (window->getFeedbackLink().isEnabled());
    window->getFeedbackLink().triggerClick();
    LiravaTest::runPostedTasks();
    EXPECT_EQ (opener.addresses, juce::StringArray ("https://example.com/support"));
}

TEST_F (SettingsWindowTest, CopyPutsTheReportOnTheClipboardAndTheCoverHoldsBackASecondCopy)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    const juce::VBlankAnimatorUpdater::ScopedManualClock clock;
    juce::Component desk;
    desk.setSize (300, 560);
    desk.addAndMakeVisible (*window);
    window->setTopLeftPosition (10, 10);
    LiravaTest::ScopedOnScreen screen (desk, { 100, 100 });
    // At the full scroll the copy button lies 404 - 104 = 300 pixels down the viewport, fully in
    // view.
    window->getViewport().setViewPosition (0, 104);
    LiravaTest::runPostedTasks();

    auto& copy = window->getCopyReportButton();
    // A known text goes in first, so a report left by an earlier copy cannot pass for a new one.
    juce::SystemClipboard::copyTextToClipboard ("before");
    ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (copy, { 13, 13 }));
    ASSERT_TRUE (LiravaTest::ButtonOnScreen::click());
    LiravaTest::runPostedTasks();

    // Read back through the system's clipboard (JUCE's own, on the X selection).
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), getSystemInformationReport());
    EXPECT_TRUE (window->getCopiedCover().isVisible());

    // A second press lands on the cover: nothing is copied again.
    juce::SystemClipboard::copyTextToClipboard ("meanwhile");
    // The pointer has not moved since the first click, so this one falls on the cover, which has
    // taken the button's place.
    ASSERT_TRUE (LiravaTest::ButtonOnScreen::click());
    LiravaTest::runPostedTasks();
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "meanwhile");

    // Leaving the cover hides it; the button copies again.
    ASSERT_TRUE (screen.moveAway());
    EXPECT_FALSE (window->getCopiedCover().isVisible());
    ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (copy, { 13, 13 }));
    ASSERT_TRUE (LiravaTest::ButtonOnScreen::click());
    LiravaTest::runPostedTasks();
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), getSystemInformationReport());
    // The window belongs to the fixture and desk to this test, so it is taken out before desk
    // goes.
    desk.removeChildComponent (window.get());
}

TEST_F (SettingsWindowTest, TheWindowMatchesItsGoldensScrolledToTopAndBottom)
{
    // A fixed report (its time a local one), so the golden depends neither on the machine nor its zone.
    SystemFacts facts;
    facts.pluginName = "Lirava Beta";
    facts.pluginVersion = "1.2.5";
    facts.hostDescription = "Unknown";
    facts.hostFileName = "harbrook";
    facts.cpuFeatures = { { "FMA3", true } };
    facts.now = juce::Time (2026, 0, 2, 15, 4, 5, 0, true);
    window->getSystemInformationText().setText (buildSystemInformationReport (facts));
    state().setProperty (Editor::SequenceDefaultLyric, "Ahh", nullptr);
    const auto background = look.get().findColour (LiravaLook::editorBackgroundColourId);
    EXPECT_TRUE (LiravaTest::matchesGolden (LiravaTest::renderComponent (*window, 1.0f, background), "settings_window_top"));

    window->getViewport().setViewPosition (0, 104);
    EXPECT_TRUE (LiravaTest::matchesGolden (LiravaTest::renderComponent (*window, 1.0f, background), "settings_window_bottom"));

    // One digit of the report drawn otherwise is another date or time to whoever reads it, however
    // few pixels it moves: the golden must see it.
    const auto golden = juce::ImageFileFormat::loadFrom (LiravaTest::getGoldensFolder().getChildFile ("settings_window_bottom.png"));
    // Without a valid golden the comparisons below would fail, and the test would take that for
    // the difference it looks for.
    ASSERT_TRUE (golden.isValid());
    // Each case changes one digit only, the smallest difference that a tolerance for drawing could
    // hide.
    const std::pair<const char*, juce::Time> otherTimes[] = {
        { "the year 2026 drawn as 2025", juce::Time (2025, 0, 2, 15, 4, 5, 0, true) },
        { "the time 3:04:05 drawn as 3:04:06", juce::Time (2026, 0, 2, 15, 4, 6, 0, true) },
    };
    for (const auto& [what, when] : otherTimes)
    {
        SCOPED_TRACE (what);
        facts.now = when;
        window->getSystemInformationText().setText (buildSystemInformationReport (facts));
        // The viewport is still scrolled down from the check above, so the bottom golden is the
        // one to compare with.
        const auto comparison = LiravaTest::compareImages (LiravaTest::renderComponent (*window, 1.0f, background), golden, {});
        EXPECT_FALSE (comparison.passes ({})) << comparison.describe();
    }
}
