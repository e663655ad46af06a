/*
 * Builds and runs the settings page: a fixed header above a scrolled column, both placed from one
 * table of window-coordinate rectangles. The constructor creates the controls, wires their
 * callbacks and only then listens to the editor state, whose changes flow through
 * updateFromEditorState to the lyric button and the analytics switch. Clicks go the other way, to
 * editor state properties, the consent record, the clipboard or an opened page. The lyric list
 * exists only while shown or fading: showDefaultLyricListBox makes it and the fade's completion
 * callback destroys it, with one AnimatorContext serving both directions.
 */
#include "ui/modals/ModalSettingsWindow.h"

#include "BinaryData.h"
#include "plugin/EditorState.h"
#include "plugin/PluginProcessor.h"
#include "settings/GlobalSettingsDelegate.h"
#include "settings/LegalDocument.h"
#include "settings/ServiceSettings.h"
#include "settings/SystemReport.h"
#include "settings/TemporaryFileProvider.h"
#include "ui/kit/Fonts.h"
#include "ui/kit/LiravaIconButton.h"
#include "ui/kit/LiravaLook.h"
#include "ui/kit/LookColours.h"
#include "ui/kit/LiravaSwitchButton.h"
#include "ui/kit/LiravaTinyDropDownButton.h"
#include "ui/kit/LongTextProvider.h"
#include "ui/kit/OutsideActions.h"
#include "ui/kit/OutsideLinkButton.h"
#include "ui/kit/WidgetAnimation.h"
#include "ui/kit/animation/ValueAnimatorBuilder.h"
#include "ui/modals/ModalDefaultLyricMenu.h"
#include "ui/modals/ModalWindowParts.h"

namespace Zel::lrva
{
namespace
{
// The layout table, window coordinates.
const juce::Rectangle<int> layoutRows[] = {
    { 0, 0, 780, 664 },     //  0 the editor area
    { 0, 0, 272, 536 },     //  1 the window's size
    { 8, 16, 150, 35 },     //  2 productLogo
    { 16, 62, 89, 14 },     //  3 versionLabel
    { 230, 22, 26, 26 },    //  4 closeButton
    { 16, 92, 87, 16 },     //  5 guideToneLabel
    { 226, 90, 32, 20 },    //  6 guideToneSwitch
    { 16, 112, 240, 46 },   //  7 guideToneDescription
    { 16, 170, 140, 16 },   //  8 defaultLyricLabel
    { 166, 170, 90, 22 },   //  9 defaultLyricButton
    { 16, 196, 240, 60 },   // 10 defaultLyricDescription
    { 172, 196, 72, 68 },   // 11 the default-lyric list (its x comes from the drop-down)
    { 16, 268, 117, 16 },   // 12 usageAnalyticsLabel
    { 226, 266, 32, 20 },   // 13 usageAnalyticsSwitch
    { 16, 288, 240, 74 },   // 14 usageAnalyticsDescription
    { 16, 374, 140, 16 },   // 15 systemInformationLabel
    { 16, 398, 240, 132 },  // 16 the report box
    { 218, 496, 26, 26 },   // 17 copyReportButton and copiedCover
    { 0, 530, 131, 52 },    // 18 companyLogo
    { 16, 582, 181, 14 },   // 19 thirdPartyLicenseLink
    { 169, 584, 12, 12 },   // 20 licenseLinkIconBounds
    { 16, 604, 112, 14 },   // 21 feedbackLink
    { 100, 606, 12, 12 },   // 22 feedbackLinkIconBounds
};

// The window is 536 high and the viewport 98 less, 438, so the column scrolls by up to 104. Its
// lowest row, feedbackLink, ends at 604 + 14 - 92 = 526; a row added further down needs a larger
// value here.
constexpr int contentHeight = 542;
constexpr float windowCornerSize = 12.0f;
constexpr float frameCornerSize = 8.0f;
constexpr double listFadeMs = 100.0;
// Row 11's y of 196 less the 92 of contentTop. The width and height below repeat that row too, so
// a change in the table must be made here as well.
constexpr int listY = 104;
constexpr int listWidth = 72;
constexpr int listHeight = 68;
// In a viewport 268 wide the bar takes x 262 to 268, clear of the switches, which end at 226 + 32
// = 258.
constexpr int scrollbarThickness = 6;
constexpr float reportFontHeight = 12.0f;

/** A row of the table in the scrolled column's coordinates. */
juce::Rectangle<int> inContent (int row)
{
    // The index is not clamped as in getLayoutRow, so it must be a row of the table. Row 5, at y
    // 92, lands at y 0.
    return layoutRows[row].translated (0, -ModalSettingsWindow::contentTop);
}

/** The scrolled column; its owner paints its backdrops and link icons. */
class SettingsScrollableContent : public juce::Component
{
public:
    ~SettingsScrollableContent() override = default;

    void paint (juce::Graphics& g) override
    {
        if (onPaint != nullptr)
            onPaint (g);
    }

    // Runs before the column's children are painted, so whatever it draws lies behind them.
    std::function<void (juce::Graphics&)> onPaint;
};

} // namespace

//==============================================================================
juce::String buildSystemInformationReport (const SystemFacts& facts)
{
    return SystemReport::build (SystemReport::settingsForm(), facts);
}

const juce::String& getSystemInformationReport()
{
    JUCE_ASSERT_MESSAGE_THREAD
    static const juce::String report = buildSystemInformationReport (
        SystemFacts::fromSystem (SystemFacts::folderGroup | SystemFacts::displayGroup));
    // The text box and the clipboard both get this one string; facts that change after the first
    // call do not reach it.
    return report;
}

//==============================================================================
ModalSettingsWindow::AnimatorContext::AnimatorContext (ModalSettingsWindow& o, double durationMs)
    : animator (juce::ValueAnimatorBuilder()
                    .withOnStartCallback ([this]
                                          {
                                              // The callbacks hold the context's own address, so
                                              // it must not be moved or copied. They read forward
                                              // and owner only when they run, which is why owner
                                              // may be initialised after the animator.
                                              if (owner.defaultLyricMenu != nullptr)
                                                  owner.defaultLyricMenu->setAlpha (forward ? 0.0f : 1.0f);
                                          })
                    .withDurationMs (durationMs)
                    .withEasing (getStandardEasing())
                    .withValueChangedCallback ([this] (float v)
                                               {
                                                   // At v = 0.25 the list has alpha 0.25 when opening
                                                   // and 0.75 when closing.
                                                   if (owner.defaultLyricMenu != nullptr)
                                                       owner.defaultLyricMenu->setAlpha (forward ? v : 1.0f - v);
                                               })
                    .withOnCompleteCallback ([this]
                                             {
                                                 if (forward)
                                                     return;

                                                 // Only a finished fade-out removes the list. After a
                                                 // row was chosen the catcher is still up and is
                                                 // hidden here; after a click beside the list
                                                 // mouseDown has already hidden it.
                                                 owner.clickCatcher->setVisible (false);
                                                 owner.defaultLyricMenu.reset();
                                                 owner.repaint();
                                             })
                    .build()),
      owner (o)
{
}

//==============================================================================
const juce::Rectangle<int>& ModalSettingsWindow::getLayoutRow (int row)
{
    // With 23 rows, -1 gives row 0 and 40 gives row 22.
    return layoutRows[juce::jlimit (0, (int) std::size (layoutRows) - 1, row)];
}

const juce::StringArray& ModalSettingsWindow::getDefaultLyricChoices()
{
    // These strings are both the row texts and the values written to the editor state, so after
    // renaming one, a state that holds the old text ticks no row.
    static const juce::StringArray choices { "Ahh", "La", "Do Re Mi" };
    return choices;
}

ModalSettingsWindow::ModalSettingsWindow (AudioPluginAudioProcessor& p, const juce::ValueTree& state)
    : processor (p), editorState (state)
{
    auto& look = getLookAndFeel();
    // The window has no parent yet, so this tests the default look, not one set on a later parent.
    // The result decides only the report's font.
    const bool liravaLook = dynamic_cast<LiravaLook*> (&look) != nullptr;
    const auto image = [] (const char* data, int size) { return juce::ImageCache::getFromMemory (data, size); };
    using Self = juce::Component::SafePointer<ModalSettingsWindow>;

    closeButton = std::make_unique<LiravaIconButton> (image (BinaryData::image_icon_close_button_normal_png,
                                                             BinaryData::image_icon_close_button_normal_pngSize));
    closeButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The safe pointer turns the callback into a no-op once the window is gone; the other click
    // callbacks follow the same pattern.
    closeButton->onClick = [safe = Self (this)] { if (safe != nullptr) safe->onCloseClicked(); };
    addAndMakeVisible (*closeButton);

    productLogo = std::make_unique<juce::ImageComponent>();
    productLogo->setImage (image (BinaryData::image_logo_product_png, BinaryData::image_logo_product_pngSize),
                           juce::RectanglePlacement::centred);
    addAndMakeVisible (*productLogo);

    versionLabel = makeModalLabel ("Version: " JucePlugin_VersionString, "Text", juce::Justification::bottomLeft,
                              LookColourId { LiravaLook::labelTextColourId });
    addAndMakeVisible (*versionLabel);

    {
        auto scrolled = std::make_unique<SettingsScrollableContent>();
        // Set before the move because content is a plain juce::Component pointer without onPaint.
        // A raw this is enough here, as the window owns the column.
        scrolled->onPaint = [this] (juce::Graphics& g) { paintContent (g); };
        content = std::move (scrolled);
    }
    viewport = std::make_unique<juce::Viewport>();
    // Passing false leaves ownership with content, so the viewport must not delete the column.
    viewport->setViewedComponent (content.get(), false);
    viewport->setScrollBarsShown (true, false, false, false);
    viewport->setScrollBarThickness (scrollbarThickness);
    addAndMakeVisible (*viewport);

    auto& texts = *LongTextProvider::getInstance();
    const auto description = [&] (int id)
    {
        return makeModalLabel (texts.getText (id), "Text", juce::Justification::topLeft, LookColourId { LiravaLook::descriptionTextColourId });
    };
    const auto rowTitle = [&] (const char* text)
    {
        return makeModalLabel (text, "Label", juce::Justification::bottomLeft, LookColourId { LiravaLook::labelTextColourId });
    };

    guideToneLabel = rowTitle ("Guide Tone");
    guideToneSwitch = std::make_unique<LiravaSwitchButton>();
    guideToneDescription = description (descriptionGuideTone);

    defaultLyricLabel = rowTitle ("Default Lyric");
    defaultLyricButton = std::make_unique<LiravaTinyDropDownButton>();
    defaultLyricButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    defaultLyricButton->onClick = [safe = Self (this)] { if (safe != nullptr) safe->showDefaultLyricListBox(); };
    defaultLyricDescription = description (descriptionDefaultLyricSection);

    usageAnalyticsLabel = rowTitle ("Usage Analytics");
    usageAnalyticsSwitch = std::make_unique<LiravaSwitchButton>();
    usageAnalyticsSwitch->onClick = [safe = Self (this)] { if (safe != nullptr) safe->onUsageAnalyticsToggled(); };
    usageAnalyticsDescription = description (descriptionUsageAnalytics);

    systemInformationLabel = rowTitle ("System Information");

    systemInformationText = std::make_unique<juce::TextEditor>();
    systemInformationText->setMultiLine (true, true);
    systemInformationText->setReadOnly (true);
    systemInformationText->setPopupMenuEnabled (false);
    systemInformationText->setScrollbarsShown (true);
    systemInformationText->setBorder (juce::BorderSize<int> (0, 0, 0, 1));
    systemInformationText->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    systemInformationText->setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    systemInformationText->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00000000));
    // The two text colours are tied to ids of the look, unlike the fixed transparent ones above,
    // which let the frame drawn by paintContent show through.
    bindLookColour (*systemInformationText, juce::TextEditor::textColourId, LiravaLook::descriptionTextColourId);
    bindLookColour (*systemInformationText, juce::TextEditor::highlightedTextColourId, LiravaLook::labelTextColourId);

    // setFont applies to text inserted afterwards, so it has to come before setText.
    if (liravaLook)
        systemInformationText->setFont (makeFont (mPlus1pRegular, reportFontHeight).withHeight (reportFontHeight));

    systemInformationText->setText (getSystemInformationReport(), true);

    if (liravaLook)
        systemInformationText->applyFontToAllText (systemInformationText->getFont());

    copyReportButton = std::make_unique<LiravaIconButton> (image (BinaryData::image_icon_copy_button_normal_png,
                                                                  BinaryData::image_icon_copy_button_normal_pngSize));
    copyReportButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    copyReportButton->onClick = [safe = Self (this)] { if (safe != nullptr) safe->onSystemInformationClicked(); };

    copiedCover = std::make_unique<juce::Component>();

    companyLogo = std::make_unique<juce::ImageComponent>();
    companyLogo->setImage (image (BinaryData::image_logo_company_png, BinaryData::image_logo_company_pngSize),
                           juce::RectanglePlacement::centred);

    const auto linkChanged = [safe = Self (this)] { if (safe != nullptr) safe->onLinkStateChanged(); };

    thirdPartyLicenseLink = std::make_unique<OutsideLinkButton>();
    thirdPartyLicenseLink->setButtonText ("Third-party software license");
    thirdPartyLicenseLink->onClick = [safe = Self (this)] { if (safe != nullptr) safe->onThirdPartyLicenseClicked(); };
    licenseLinkIcon = image (BinaryData::image_icon_open_in_new_png, BinaryData::image_icon_open_in_new_pngSize);

    feedbackLink = std::make_unique<OutsideLinkButton>();
    feedbackLink->setButtonText ("Send feedback");
    // This link is given an address, while the licence link has none and opens its page through
    // onClick.
    feedbackLink->setAddress (ServiceSettings::read().supportUrl);
    feedbackLinkIcon = licenseLinkIcon;

    for (auto* link : { thirdPartyLicenseLink.get(), feedbackLink.get() })
    {
        link->useEditorStyle();
        link->onStateChange = linkChanged;
    }

    for (juce::Component* row : std::initializer_list<juce::Component*> {
             guideToneLabel.get(), guideToneSwitch.get(), guideToneDescription.get(), defaultLyricLabel.get(),
             defaultLyricButton.get(), defaultLyricDescription.get(), usageAnalyticsLabel.get(), usageAnalyticsSwitch.get(),
             usageAnalyticsDescription.get(), systemInformationLabel.get(), systemInformationText.get(),
             copyReportButton.get(), copiedCover.get(), companyLogo.get(), thirdPartyLicenseLink.get(), feedbackLink.get() })
    {
        // The order of the list is the stacking order: copiedCover comes after copyReportButton
        // and so lies above it at the same bounds. It alone starts hidden.
        content->addChildComponent (row);
        row->setVisible (row != copiedCover.get());
    }

    // If the processor has no such parameter the switch is still shown, but stays unbound.
    if (auto* guideTone = processor.getParameters().getParameter ("GuideTone"))
        guideToneAttachment = std::make_unique<ButtonBinding> (*guideTone, *guideToneSwitch);

    clickCatcher = std::make_unique<juce::Component>();
    // Added after the rows so that it lies above them, and hidden so that it takes no clicks until
    // the list opens.
    content->addChildComponent (*clickCatcher);

    // Must exist before the window gets a parent, because parentHierarchyChanged dereferences it.
    animatorContext = std::make_unique<AnimatorContext> (*this, listFadeMs);

    editorState.addListener (this);
    // Events of the cover and the catcher arrive in this window's own mouseExit and mouseDown,
    // which tell them apart by eventComponent.
    copiedCover->addMouseListener (this, false);
    clickCatcher->addMouseListener (this, false);

    // The listener hears only later changes, so the present values are fetched once here.
    updateFromEditorState();
}

ModalSettingsWindow::~ModalSettingsWindow()
{
    clickCatcher->removeMouseListener (this);
    copiedCover->removeMouseListener (this);
    // Excluding this window keeps its own listener from being called in the middle of destruction.
    editorState.setPropertyExcludingListener (this, Editor::IsShowInformationWindow, false, nullptr);
    editorState.removeListener (this);
    // The members are destroyed in reverse order, content before viewport, so the viewport lets go
    // of the column first.
    viewport->setViewedComponent (nullptr, false);
}

juce::Rectangle<int> ModalSettingsWindow::getModalContentBounds() const
{
    const auto& area = layoutRows[0];
    const auto& size = layoutRows[1];
    // Centres the window in the editor area: x = 780 / 2 - 272 / 2 = 254 and y = 664 / 2 - 536 / 2
    // = 64.
    return { area.getX() + area.getWidth() / 2 - size.getWidth() / 2,
             area.getY() + area.getHeight() / 2 - size.getHeight() / 2,
             size.getWidth(), size.getHeight() };
}

//==============================================================================
void ModalSettingsWindow::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A ValueTree listener also hears changes in child trees; the comparison lets through only the
    // properties of the editor state itself.
    if (tree == editorState && (property == Editor::SequenceDefaultLyric || property == Editor::IsEnableUsageAnalytics))
        updateFromEditorState();
}

void ModalSettingsWindow::updateFromEditorState()
{
    if (const auto lyric = editorState.getProperty (Editor::SequenceDefaultLyric).toString(); lyric != defaultLyricButton->getButtonText())
    {
        defaultLyricButton->setButtonText (lyric);
        defaultLyricButton->repaint();
    }

    // Without dontSendNotification a change coming from the state would count as a click and make
    // onUsageAnalyticsToggled write the consent again.
    usageAnalyticsSwitch->setToggleState ((bool) editorState.getProperty (Editor::IsEnableUsageAnalytics), juce::dontSendNotification);
}

void ModalSettingsWindow::mouseExit (const juce::MouseEvent& event)
{
    // The cover goes when the pointer leaves it, which frees the copy button beneath for another
    // click.
    if (event.eventComponent == copiedCover.get())
        copiedCover->setVisible (false);
}

void ModalSettingsWindow::mouseDown (const juce::MouseEvent& event)
{
    if (event.eventComponent == clickCatcher.get())
    {
        // Hidden at once, not at the end of the fade, so the controls beneath take clicks while
        // the list fades.
        clickCatcher->setVisible (false);
        closeDefaultLyricList();
    }
}

void ModalSettingsWindow::lookAndFeelChanged()
{
    applyLookColours (*this);
}

void ModalSettingsWindow::parentHierarchyChanged()
{
    applyLookColours (*this); // the look is known once there is a parent
    // The animator is registered only while the window is on screen; opening and closing the list
    // register it again before each start.
    if (isShowing())
        animatorUpdater.addAnimator (animatorContext->animator);
    else
        animatorUpdater.removeAnimator (animatorContext->animator);
}

//==============================================================================
void ModalSettingsWindow::onCloseClicked()
{
    // Only the flag changes here; the window neither hides nor deletes itself.
    editorState.setProperty (Editor::IsShowModalBackground, false, nullptr);
}

void ModalSettingsWindow::onUsageAnalyticsToggled()
{
    const auto document = readLegalDocument (LegalDocumentKind::usageDataSharing);

    // Stores the switch's state together with the effective date of the document as read at this
    // click. Without global settings nothing is written. The editor state is not touched here.
    if (auto* consent = processor.getGlobalSettings())
        consent->writeConsent (usageAnalyticsSwitch->getToggleState(), document.effectiveDate);
}

void ModalSettingsWindow::showDefaultLyricListBox()
{
    // The catcher covers the whole column but not the header, so a click on the header leaves the
    // list open. resized does not place it, hence the bounds are set at each opening.
    clickCatcher->setBounds (content->getLocalBounds());
    clickCatcher->setVisible (true);
    clickCatcher->toFront (false);

    // A list still fading out goes at once.
    defaultLyricMenu = std::make_unique<ModalDefaultLyricMenu> (processor, editorState);
    content->addAndMakeVisible (*defaultLyricMenu);

    // An unset property reads as an empty string, which ticks no row.
    const auto current = processor.getEditorState().getProperty (Editor::SequenceDefaultLyric, juce::String()).toString();
    juce::Array<juce::PopupMenu::Item> items;
    const auto& choices = getDefaultLyricChoices();

    for (int index = 0; index < choices.size(); ++index)
    {
        juce::PopupMenu::Item item (choices[index]);
        // The comparison is exact and case-sensitive: "La" ticks the second row, "la" none.
        item.isTicked = choices[index] == current;
        item.action = [safe = juce::Component::SafePointer<ModalSettingsWindow> (this), lyric = choices[index]]
        {
            if (safe != nullptr)
                safe->onDefaultLyricItemChosen (lyric);
        };
        items.add (std::move (item));
    }

    defaultLyricMenu->setActionItemList (items);
    // Transparent before the fade starts, so the list is not painted at full strength first.
    defaultLyricMenu->setAlpha (0.0f);
    defaultLyricMenu->setVisible (true);
    // The list must end up above the catcher, or the catcher would take the clicks meant for its
    // rows.
    defaultLyricMenu->toFront (true);
    // The x follows the drop-down, 166, rather than the 172 of row 11, giving { 166, 104, 72, 68 }
    // in the column.
    defaultLyricMenu->setBounds (defaultLyricButton->getX(), listY, listWidth, listHeight);

    // Set before start, since the start callback already reads it to choose the first alpha.
    animatorContext->forward = true;
    animatorUpdater.addAnimator (animatorContext->animator);
    animatorContext->animator.start();
    repaint();
}

void ModalSettingsWindow::onDefaultLyricItemChosen (const juce::String& lyric)
{
    // Choosing the ticked lyric leaves the property unchanged, so no listener is called, yet the
    // list still closes.
    processor.getEditorState().setProperty (Editor::SequenceDefaultLyric, lyric, nullptr);
    closeDefaultLyricList();
}

void ModalSettingsWindow::closeDefaultLyricList()
{
    // Only starts the fade-out. This can run from within a row's action, so the list has to
    // outlive the call; the completion callback deletes it later.
    animatorContext->forward = false;
    animatorUpdater.addAnimator (animatorContext->animator);
    animatorContext->animator.start();
}

void ModalSettingsWindow::onSystemInformationClicked()
{
    getOutsideActions().copyTextToClipboard (getSystemInformationReport());
    // While visible, the cover takes the mouse in place of the copy button, so the report is not
    // copied again until the pointer has left.
    copiedCover->setVisible (true);
}

void ModalSettingsWindow::onThirdPartyLicenseClicked()
{
    const auto page = TemporaryFileProvider::getLicenceCreditsPage();

    // If the page is missing or unreadable the click does nothing.
    if (page.existsAsFile() && page.hasReadAccess())
        getOutsideActions().openFile (page);
}

void ModalSettingsWindow::onLinkStateChanged()
{
    // The link icons are drawn by paintContent, not by the links' own painting, so a changed link
    // state needs a repaint from here.
    repaint();
}

//==============================================================================
void ModalSettingsWindow::resized()
{
    closeButton->setBounds (layoutRows[4]);
    versionLabel->setBounds (layoutRows[3]);
    productLogo->setBounds (layoutRows[2]);

    // At 272 by 536 this gives { 0, 92, 268, 438 }, leaving 4 free at the right and 6 at the
    // bottom.
    viewport->setBounds (0, contentTop, getWidth() - 4, getHeight() - 98);
    // Keeping the present position preserves the scroll offset when the window is laid out again.
    content->setBounds (content->getX(), content->getY(), getWidth(), contentHeight);

    guideToneLabel->setBounds (inContent (5));
    guideToneSwitch->setBounds (inContent (6));
    guideToneDescription->setBounds (inContent (7));
    defaultLyricLabel->setBounds (inContent (8));
    defaultLyricButton->setBounds (inContent (9));
    defaultLyricDescription->setBounds (inContent (10));
    usageAnalyticsLabel->setBounds (inContent (12));
    usageAnalyticsSwitch->setBounds (inContent (13));
    usageAnalyticsDescription->setBounds (inContent (14));
    systemInformationLabel->setBounds (inContent (15));
    copyReportButton->setBounds (inContent (17));
    copiedCover->setBounds (inContent (17));
    companyLogo->setBounds (inContent (18));
    thirdPartyLicenseLink->setBounds (inContent (19));
    licenseLinkIconBounds = inContent (20);
    feedbackLink->setBounds (inContent (21));
    feedbackLinkIconBounds = inContent (22);

    const auto box = inContent (16);
    // Row 16 is { 16, 306, 240, 132 } in the column, so the text gets { 20, 308, 232, 128 }. The
    // frame below grows that by 4 on each side to { 16, 304, 240, 136 }, 2 beyond the row at top
    // and bottom.
    systemInformationText->setBounds (box.getX() + 4, box.getY() + 2, juce::jmax (box.getWidth() - 8, 0), juce::jmax (box.getHeight() - 4, 0));
    const auto text = systemInformationText->getBounds().toFloat();
    reportFrameBounds = { text.getX() - 4.0f, text.getY() - 4.0f, juce::jmax (text.getWidth() + 8.0f, 0.0f),
                          juce::jmax (text.getHeight() + 8.0f, 0.0f) };
    repaint();
}

void ModalSettingsWindow::paint (juce::Graphics& g)
{
    fillModalPanel (g, *this, windowCornerSize);
}

void ModalSettingsWindow::paintOverChildren (juce::Graphics& g)
{
    // Drawn after the children so that the scrolled column cannot cover the outline.
    drawModalPanelOutline (g, *this, windowCornerSize);
}

void ModalSettingsWindow::paintContent (juce::Graphics& g)
{
    // Everything here is in column coordinates and scrolls with the rows; the bounds of the
    // column's children need no conversion.
    g.setColour (findColour (LiravaLook::settingsPanelColourId));
    g.fillRoundedRectangle (defaultLyricButton->getBounds().toFloat(), frameCornerSize);

    g.setColour (findColour (LiravaLook::sectionBackgroundColourId));
    g.fillRoundedRectangle (reportFrameBounds, frameCornerSize);

    thirdPartyLicenseLink->drawIcon (g, licenseLinkIcon, licenseLinkIconBounds.toFloat());
    feedbackLink->drawIcon (g, feedbackLinkIcon, feedbackLinkIconBounds.toFloat());
}

} // namespace Zel::lrva
