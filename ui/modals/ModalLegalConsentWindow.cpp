/*
 * Asks for agreement to three legal documents and stores the answers with each document's
 * effective date. ContentComponent builds one AgreementSection for each document, stacked in a
 * column that the viewport scrolls. A changed tick leads to updateStartButton, which enables the
 * start button while the required sections are ticked, and a click on that button ends in
 * onStartClicked. Height changes travel upwards: the permission accordion resizes its section, the
 * section's resize makes the column lay itself out again, and the column's new height reaches the
 * viewport. Destroying the window sets IsShowModalBackground to false.
 */
#include "ui/modals/ModalLegalConsentWindow.h"

#include "BinaryData.h"
#include "plugin/EditorState.h"
#include "plugin/PluginProcessor.h"
#include "settings/GlobalSettingsDelegate.h"
#include "settings/LegalDocument.h"
#include "settings/ServiceSettings.h"
#include "ui/kit/LabelFont.h"
#include "ui/kit/LiravaAccordionButton.h"
#include "ui/kit/LiravaLook.h"
#include "ui/kit/LookColours.h"
#include "ui/kit/OutsideLinkButton.h"
#include "ui/modals/ModalWindowParts.h"

namespace Zel::lrva
{
namespace
{
// The window in the editor, the viewport in the window, the column's width.
const juce::Rectangle<int> viewportBounds { 16, 1, 486, 542 };
constexpr int contentWidth = 480;
// At this height the column fits the viewport's 542 pixels without vertical scrolling;
// layOutColumn sets a new height when a section changes.
constexpr int contentInitialHeight = 540;
constexpr float windowCornerSize = 12.0f;

// The section's bottom row and the permission part's text.
constexpr int rowInset = 8;
constexpr int rowHeight = 14;
constexpr int checkboxWidth = 14;
constexpr int agreeWidth = 148;
constexpr int linkGap = 4;
constexpr int linkMaximumWidth = 213;
constexpr int linkIconSize = 12;
[[maybe_unused]] constexpr int permissionCollapsedHeight = 30; // one of the layout's figures; nothing reads it now
constexpr int permissionPadding = 8;
constexpr float sectionCornerSize = 8.0f;
constexpr juce::uint32 sectionFill = 0x1AFFFFFF;

constexpr juce::uint32 startFill = 0xFFFFBE1A;
constexpr juce::uint32 startFillHighlighted = 0xFFE5AB17;
// The same orange at alpha 0x80, 128 of 255, so about half of what lies beneath shows through.
constexpr juce::uint32 startFillDisabled = 0x80FFBE1A;
constexpr juce::uint32 startText = 0xFF121314;
constexpr float startCornerSize = 8.0f;
constexpr float startPointHeight = 14.0f;

const juce::Rectangle<float> tickBounds { 2.0f, 4.0f, 10.0f, 7.0f };
constexpr float checkboxCornerSize = 4.0f;

/** The tick box of the agreement sections and of the select-all row. */
class Checkbox : public juce::Button
{
public:
    Checkbox()
        : juce::Button ("Checkbox"),
          tick (juce::ImageCache::getFromMemory (BinaryData::image_icon_check_png, BinaryData::image_icon_check_pngSize))
    {
        // A click flips the toggle state before onClick runs, so click handlers read the new
        // state.
        setClickingTogglesState (true);
    }

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool) override
    {
        struct Colours { juce::uint32 fill, tick, outline; };
        static constexpr Colours ticked { 0xFFFFBE1A, 0xFF121314, 0xFFFFBE1A };
        static constexpr Colours unticked { 0x33FFFFFF, 0x00000000, 0xB2FFFFFF };
        static constexpr Colours hovered { 0x1AFFFFFF, 0x00000000, 0x80FFFFFF };

        // Ticked comes first, so a ticked box looks the same under the pointer; a disabled one
        // shows no hover colours.
        const auto& colours = getToggleState() ? ticked
                            : (shouldDrawButtonAsHighlighted && isEnabled()) ? hovered
                                                                             : unticked;
        const auto w = (float) getWidth(), h = (float) getHeight();

        g.setColour (juce::Colour (colours.fill));
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, checkboxCornerSize);

        g.setColour (juce::Colour (colours.tick));
        // The image is only a stencil: its alpha channel is filled with the current colour. The
        // unticked sets give a colour of alpha 0, so no tick appears.
        g.drawImage (tick, tickBounds, juce::RectanglePlacement::centred, true);

        g.setColour (juce::Colour (colours.outline));
        // Inset by half a pixel so the one-pixel line covers whole pixels: at a width of 14 it
        // runs from 0.5 to 13.5. The jmax keeps a box under one pixel from getting a negative
        // size.
        g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), checkboxCornerSize, 1.0f);
    }

private:
    juce::Image tick;
};

std::unique_ptr<Checkbox> makeCheckbox()
{
    return std::make_unique<Checkbox>();
}

/** The orange button that stores the answers. */
class StartButton : public juce::Button
{
public:
    StartButton() : juce::Button ("Start Lirava") {}

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool) override
    {
        // Disabled is tested first, so the pointer does not change the colour of a button that
        // cannot be clicked.
        const auto fill = ! isEnabled() ? startFillDisabled : shouldDrawButtonAsHighlighted ? startFillHighlighted : startFill;
        const auto bounds = getLocalBounds();

        g.setColour (juce::Colour (fill));
        g.fillRoundedRectangle (bounds.toFloat(), startCornerSize);

        g.setFont (getFixedHeightLabelFont (getLookAndFeel(), startPointHeight));
        g.setColour (juce::Colour (startText));
        g.drawText (getButtonText(), bounds, juce::Justification::centred, true);
    }
};

/** The document's address, or the one the service settings give it when it has none. */
juce::String linkAddress (const LegalDocument& document, const juce::String& fromSettings)
{
    return document.hyperlinkUrl.isNotEmpty() ? document.hyperlinkUrl : fromSettings;
}

} // namespace

//==============================================================================
ModalLegalConsentWindow::AgreementSection::AgreementSection (const juce::String& title, const juce::String& explanation,
                                                             const juce::String& linkText, const juce::String& linkUrl,
                                                             const juce::Time& date, bool isOptional, bool hasPermission,
                                                             const juce::String& agreeText)
    : required (! isOptional), effectiveDate (date)
{
    titleLabel = makeModalLabel (title, "Title", juce::Justification::topLeft, LookColourId { LiravaLook::labelTextColourId });
    addAndMakeVisible (*titleLabel);

    explanationLabel = makeModalLabel (explanation, "Text", juce::Justification::topLeft, LookColourId { LiravaLook::agreementTextColourId });
    addAndMakeVisible (*explanationLabel);

    if (hasPermission)
    {
        permission = std::make_unique<LiravaAccordionButton>();
        permission->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible (*permission);
        // Reports the accordion's height changes to componentMovedOrResized, which grows or
        // shrinks the section with it.
        permission->addComponentListener (this);
    }

    checkbox = makeCheckbox();
    checkbox->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // onStateChange also fires when the pointer enters, leaves or presses the box, so the handler
    // has to bear being run without a changed tick. The safe pointer covers a callback that
    // arrives when the section is gone.
    checkbox->onStateChange = [safe = juce::Component::SafePointer<AgreementSection> (this)]
    {
        if (safe != nullptr && safe->onAgreementChanged != nullptr)
            safe->onAgreementChanged();
    };
    addAndMakeVisible (*checkbox);

    agreeLabel = makeModalLabel (agreeText, "Text", juce::Justification::bottomLeft, LookColourId { LiravaLook::labelTextColourId });
    addAndMakeVisible (*agreeLabel);

    // A document that names a link keeps it even before its address is set up: shown disabled.
    if (linkUrl.isNotEmpty() || linkText.isNotEmpty())
    {
        hyperlink = std::make_unique<OutsideLinkButton>();
        hyperlink->setButtonText (linkText);
        hyperlink->setAddress (linkUrl);
        hyperlink->useEditorStyle();
        // The link's icon is painted by the section and not by the button, so a hover or press of
        // the link has to repaint the section.
        hyperlink->onStateChange = [safe = juce::Component::SafePointer<AgreementSection> (this)]
        {
            if (safe != nullptr)
                safe->repaint();
        };
        addAndMakeVisible (*hyperlink);

        bindLookColour (*hyperlink, juce::HyperlinkButton::textColourId, LiravaLook::linkTextColourId);

        linkIcon = juce::ImageCache::getFromMemory (BinaryData::image_icon_open_in_new_png, BinaryData::image_icon_open_in_new_pngSize);
    }
}

ModalLegalConsentWindow::AgreementSection::~AgreementSection()
{
    if (permission != nullptr)
        permission->removeComponentListener (this);
}

void ModalLegalConsentWindow::AgreementSection::paint (juce::Graphics& g)
{
    {
        juce::Path panel;
        panel.addRoundedRectangle (getLocalBounds().toFloat(), sectionCornerSize);
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (panel);
        g.fillAll (juce::Colour (sectionFill));
    }

    if (hyperlink != nullptr)
        hyperlink->drawIcon (g, linkIcon, linkIconBounds.toFloat());
}

void ModalLegalConsentWindow::AgreementSection::resized()
{
    titleLabel->setBounds (titleBounds);
    explanationLabel->setBounds (explanationBounds);

    // The accordion keeps its own height and takes only position and width from permissionBounds.
    // Setting a fixed height here would undo an expansion, since growing the section calls resized
    // again.
    if (permission != nullptr)
        permission->setBounds (permissionBounds.getX(), permissionBounds.getY(), permissionBounds.getWidth(),
                               juce::jmax (0, permission->getHeight()));

    // The row hangs from the bottom edge, so it moves down as the section grows: in a section 100
    // pixels high it covers y 78 to 92. The box covers x 8 to 22 and the label starts at 30; with
    // a link the label ends at 178 and the link starts at 182.
    auto row = getLocalBounds();
    row.removeFromBottom (rowInset);
    row = row.removeFromBottom (rowHeight);
    row.removeFromLeft (rowInset);

    checkbox->setBounds (row.removeFromLeft (checkboxWidth));
    row.removeFromLeft (rowInset);

    if (hyperlink != nullptr)
    {
        agreeLabel->setBounds (row.removeFromLeft (agreeWidth));
        row.removeFromLeft (linkGap);
        hyperlink->setBounds (row.removeFromLeft (linkMaximumWidth));
        hyperlink->changeWidthToFitText();

        // The icon is placed from the fitted width, then the button is widened over it. With a
        // link at x 182 fitted to 100 pixels, the icon covers 280 to 292 and the button ends at
        // 292, so a click on the icon counts as a click on the link.
        const auto fitted = hyperlink->getBounds();
        linkIconBounds = { fitted.getRight() - 2, fitted.getY() + 2, linkIconSize, linkIconSize };
        hyperlink->setBounds (fitted.withWidth (fitted.getWidth() + 10));
    }
    else
    {
        agreeLabel->setBounds (row);
    }
}

void ModalLegalConsentWindow::AgreementSection::componentMovedOrResized (juce::Component& component, bool, bool)
{
    if (&component != permission.get())
        return;

    // The new height tells ContentComponent, which listens to its sections, to move what lies
    // below. The resized call this causes leaves the accordion's height as it is, so the two do
    // not keep calling each other.
    setBounds (getX(), getY(), getWidth(), baseHeight + permission->getHeight());
    repaint();
}

//==============================================================================
ModalLegalConsentWindow::ContentComponent::ContentComponent (AudioPluginAudioProcessor&, const juce::ValueTree&)
{
    titleLabel = makeModalLabel ("User Agreements and Data Preferences", "Notice", juce::Justification::centredTop,
                            LookColourId { LiravaLook::labelTextColourId });
    addAndMakeVisible (*titleLabel);

    const auto services = ServiceSettings::read();
    const struct
    {
        LegalDocumentKind kind;
        juce::String address;
        // A reference to the member pointer, so the loop below fills eulaSection, usageSection and
        // privacySection although the table is const.
        std::unique_ptr<AgreementSection>& section;
    } documents[] = {
        { LegalDocumentKind::termsOfUse, services.eulaUrl, eulaSection },
        { LegalDocumentKind::usageDataSharing, services.dataUsePolicyUrl, usageSection },
        { LegalDocumentKind::privacyPolicy, services.privacyPolicyUrl, privacySection },
    };

    for (const auto& entry : documents)
    {
        const auto document = readLegalDocument (entry.kind);
        // Only the usage-data section is optional. The same flag is passed twice, so that section
        // is also the one with a permission accordion.
        const bool optional = entry.kind == LegalDocumentKind::usageDataSharing;

        entry.section = std::make_unique<AgreementSection> (document.title, document.explanation, document.hyperlinkText,
                                                            linkAddress (document, entry.address), document.effectiveDate,
                                                            optional, optional, document.agree);
        auto& section = *entry.section;

        if (auto* accordion = section.getPermission())
        {
            if (accordion->getButtonText() != document.permissionTitle)
            {
                accordion->setButtonText (document.permissionTitle);
                accordion->repaint();
            }

            auto& body = accordion->getDescriptionLabel();

            if (body.getText() != document.permissionExplanation)
            {
                body.setText (document.permissionExplanation, juce::dontSendNotification);
                // Lines are counted by the breaks in the text, so it has to carry its own line
                // breaks to be measured in full. Three lines of 12 pixels with a collapsed height
                // of 30 would give 36 + 8 + 30 + 8 = 82.
                const auto lines = juce::StringArray::fromLines (document.permissionExplanation).size();
                const auto fontHeight = body.getLookAndFeel().getLabelFont (body).getHeight();
                accordion->setExpandedHeight ((int) ((float) lines * fontHeight + (float) permissionPadding
                                                     + (float) accordion->getCollapsedHeight() + (float) permissionPadding));
            }
        }

        section.onAgreementChanged = [safe = juce::Component::SafePointer<ContentComponent> (this)]
        {
            if (safe != nullptr)
                safe->updateStartButton();
        };
        addAndMakeVisible (section);
    }

    selectAllCheckbox = makeCheckbox();
    selectAllCheckbox->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    selectAllCheckbox->onClick = [safe = juce::Component::SafePointer<ContentComponent> (this)]
    {
        if (safe != nullptr)
            safe->onSelectAllClicked();
    };
    addAndMakeVisible (*selectAllCheckbox);

    selectAllLabel = makeModalLabel ("I have reviewed all of the above and agree to the selected terms.", "Text",
                                juce::Justification::bottomLeft, LookColourId { LiravaLook::labelTextColourId });
    selectAllExplanation = makeModalLabel ("Selecting this will automatically check all of the above agreement options. You may still "
                                      "\nadjust them individually.",
                                      "Text", juce::Justification::topLeft, LookColourId { LiravaLook::agreementTextColourId });
    noticeLabel = makeModalLabel ("Please agree to the Terms of Use and Privacy Policy to enable the Start Lirava button.", "Text",
                             juce::Justification::topLeft, LookColourId { LiravaLook::agreementTextColourId });
    addAndMakeVisible (*selectAllLabel);
    addAndMakeVisible (*selectAllExplanation);
    addAndMakeVisible (*noticeLabel);

    startButton = std::make_unique<StartButton>();
    startButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    startButton->onClick = [safe = juce::Component::SafePointer<ContentComponent> (this)]
    {
        if (safe != nullptr && safe->onStart != nullptr)
            safe->onStart();
    };
    addAndMakeVisible (*startButton);

    titleLabel->setBounds (titleBounds);
    eulaSection->setBounds (eulaBounds);
    usageSection->setBounds (usageBounds);
    privacySection->setBounds (privacyBounds);
    selectAllCheckbox->setBounds (selectAllCheckboxBounds);
    selectAllLabel->setBounds (selectAllLabelBounds);
    selectAllExplanation->setBounds (selectAllExplanationBounds);
    noticeLabel->setBounds (noticeBounds);
    startButton->setBounds (startButtonBounds);
    setSize (contentWidth, contentInitialHeight);
    updateStartButton();

    // Registered last, because layOutColumn works on all parts of the column: a section that
    // changes size while they are still being built must not reach it. The positions set above
    // stand until a section next changes.
    for (auto* section : { eulaSection.get(), usageSection.get(), privacySection.get() })
        section->addComponentListener (this);
}

ModalLegalConsentWindow::ContentComponent::~ContentComponent()
{
    for (auto* section : { eulaSection.get(), usageSection.get(), privacySection.get() })
        section->removeComponentListener (this);
}

void ModalLegalConsentWindow::ContentComponent::updateStartButton()
{
    bool allRequiredTicked = true;

    // Optional sections are passed over: with the terms and the privacy policy ticked, the button
    // is enabled whether or not usage data is.
    for (auto* section : { eulaSection.get(), usageSection.get(), privacySection.get() })
        if (section->isRequired())
            allRequiredTicked = allRequiredTicked && section->getCheckbox().getToggleState();

    startButton->setEnabled (allRequiredTicked);
}

void ModalLegalConsentWindow::ContentComponent::onSelectAllClicked()
{
    // Ticking selects all three sections; unticking leaves them as they are. The boxes change
    // without notification, so onStateChange does not run and the start button is brought up to
    // date once, below.
    if (selectAllCheckbox->getToggleState())
        for (auto* section : { eulaSection.get(), usageSection.get(), privacySection.get() })
            section->getCheckbox().setToggleState (true, juce::dontSendNotification);

    updateStartButton();
}

void ModalLegalConsentWindow::ContentComponent::componentMovedOrResized (juce::Component&, bool, bool)
{
    // Moving a section in here calls back into this method. The nested pass computes the same
    // bounds, and setting unchanged bounds sends no notification, so the calls come to an end.
    layOutColumn();
}

void ModalLegalConsentWindow::ContentComponent::layOutColumn()
{
    titleLabel->setBounds (titleBounds);
    eulaSection->setBounds (eulaBounds);

    // Only the usage section's height is read from the component, because only it has an
    // accordion; the others keep their fixed heights. If it grows by 60 pixels, y and everything
    // below move down by 60.
    const auto usageHeight = juce::jmax (0, usageSection->getHeight());
    usageSection->setBounds (usageBounds.withHeight (usageHeight));
    auto y = usageBounds.getY() + usageHeight + spacing;

    privacySection->setBounds (0, y, contentWidth, privacyBounds.getHeight());
    y += privacyBounds.getHeight() + 2 * spacing;

    selectAllCheckbox->setBounds (selectAllCheckboxBounds.withY (y));
    selectAllLabel->setBounds (selectAllLabelBounds.withY (y));
    y += selectAllCheckboxBounds.getHeight() + spacing / 2;

    selectAllExplanation->setBounds (selectAllExplanationBounds.withY (y));
    y += selectAllExplanationBounds.getHeight() + 2 * spacing;

    noticeLabel->setBounds (noticeBounds.withY (y));
    y += noticeBounds.getHeight() + spacing;

    startButton->setBounds (startButtonBounds.withY (y));
    // The column's own height follows its content, which gives the viewport its new scrolling
    // range. x and y are passed on unchanged, so the layout itself does not reset the scroll
    // position.
    setBounds (getX(), getY(), getWidth(), y + startButtonBounds.getHeight() + 2 * spacing);
    repaint();
}

//==============================================================================
ModalLegalConsentWindow::ModalLegalConsentWindow (AudioPluginAudioProcessor& p, const juce::ValueTree& state)
    : processor (p), editorState (state)
{
    content = std::make_unique<ContentComponent> (processor, editorState);
    content->onStart = [safe = juce::Component::SafePointer<ModalLegalConsentWindow> (this)]
    {
        if (safe != nullptr)
            safe->onStartClicked();
    };

    viewport = std::make_unique<juce::Viewport> (juce::String());
    // false leaves ownership with content; the viewport only shows it.
    viewport->setViewedComponent (content.get(), false);
    addAndMakeVisible (*viewport);

    editorState.addListener (this);
    repaint();
}

ModalLegalConsentWindow::~ModalLegalConsentWindow()
{
    // Closes the layer for the other listeners and leaves out this window, which is being
    // destroyed. When the layer replaces this window, the fade-in it starts afterwards sets the
    // property to true again.
    editorState.setPropertyExcludingListener (this, Editor::IsShowModalBackground, false, nullptr);
    editorState.removeListener (this);
    // The viewport lets go of the column before either of them is destroyed.
    viewport->setViewedComponent (nullptr, false);
}

void ModalLegalConsentWindow::onStartClicked()
{
    auto* consent = processor.getGlobalSettings();

    if (consent == nullptr)
        return;

    namespace Keys = GlobalSettingsKeys;
    auto& c = *content;
    // All values are copied out before the write, which may destroy the sections they come from.
    // The dates are the documents' effective dates, not the time of the click, and usage is stored
    // as false when its box is unticked.
    const bool eula = c.getEulaSection().getCheckbox().getToggleState();
    const bool usage = c.getUsageSection().getCheckbox().getToggleState();
    const bool privacy = c.getPrivacySection().getCheckbox().getToggleState();
    const auto eulaDate = c.getEulaSection().getEffectiveDate();
    const auto usageDate = c.getUsageSection().getEffectiveDate();
    const auto privacyDate = c.getPrivacySection().getEffectiveDate();

    // One update: another instance never sees some answers without the others. The evaluation
    // that follows may take this window down, so nothing here touches it afterwards.
    consent->writeAnswers ({ { Keys::hasAcceptedToEULA, Keys::effectiveDateOfAcceptedEULA, eula, eulaDate },
                             { Keys::hasAcceptedToUsageAnalytics, Keys::effectiveDateOfAcceptedUsageAnalytics, usage, usageDate },
                             { Keys::hasAcceptedToPrivacyPolicy, Keys::effectiveDateOfAcceptedPrivacyPolicy, privacy, privacyDate } });
}

void ModalLegalConsentWindow::paint (juce::Graphics& g)
{
    fillModalPanel (g, *this, windowCornerSize);
}

void ModalLegalConsentWindow::paintOverChildren (juce::Graphics& g)
{
    // Drawn after the children, so the viewport cannot cover the outline.
    drawModalPanelOutline (g, *this, windowCornerSize);
}

void ModalLegalConsentWindow::resized()
{
    viewport->setBounds (viewportBounds);
}

} // namespace Zel::lrva
