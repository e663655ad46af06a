/*
 * Covers its area with a translucent sheet carrying two centred lines of text, a link and an icon.
 * The constructor makes the children and binds their colours to the look. resized() places them at
 * fixed positions and records the icon's box, which paint() needs because the icon is not a
 * component.
 */
#include "ui/editor/NotAvailableScreen.h"

#include "BinaryData.h"
#include "settings/ServiceSettings.h"
#include "ui/kit/LiravaLook.h"
#include "ui/kit/LookColours.h"
#include "ui/kit/LongTextProvider.h"
#include "ui/kit/OutsideLinkButton.h"

namespace Zel::lrva
{

namespace
{
// JUCE's horizontallyCentred (4) plus top (8).
constexpr int topCentred = 12;   // horizontally centred, top

std::unique_ptr<juce::Label> makeLine (juce::Component& screen, int textId, const char* category)
{
    auto label = std::make_unique<juce::Label>();
    label->setText (LongTextProvider::getInstance()->getText (textId), juce::dontSendNotification);
    label->getProperties().set (LookProperty::category, category);
    label->setJustificationType (juce::Justification (topCentred));
    label->setEditable (false, false, false);
    juce::ignoreUnused (screen);
    bindLookColour (*label, juce::Label::textColourId, LiravaLook::labelTextColourId);
    return label;
}
} // namespace

NotAvailableScreen::NotAvailableScreen()
{
    // The second true lets children take clicks too, or the link would be dead.
    setInterceptsMouseClicks (true, true);

    titleLabel = makeLine (*this, titleNotAvaliable, "Notice");
    addAndMakeVisible (*titleLabel);
    descriptionLabel = makeLine (*this, descriptionNotAvaliable, "Text");
    addAndMakeVisible (*descriptionLabel);

    faqButton = std::make_unique<OutsideLinkButton>();
    faqButton->setButtonText (faqLinkText);
    faqButton->setAddress (ServiceSettings::read().faqUrl);
    faqButton->useEditorStyle();
    // The icon is drawn by this screen, so a click repaints the screen; the pointer turns null if
    // the screen is deleted first.
    faqButton->onClick = [safe = juce::Component::SafePointer<NotAvailableScreen> (this)]
    {
        if (safe != nullptr)
            safe->repaint();
    };
    addAndMakeVisible (*faqButton);

    bindLookColour (*faqButton, juce::HyperlinkButton::textColourId, LiravaLook::linkTextColourId);

    openInNewIcon = juce::ImageCache::getFromMemory (BinaryData::image_icon_open_in_new_png, BinaryData::image_icon_open_in_new_pngSize);
}

NotAvailableScreen::~NotAvailableScreen() = default;

void NotAvailableScreen::paint (juce::Graphics& g)
{
    // Alpha 0xCC is 204 of 255, so what lies underneath shows through at 20%.
    g.fillAll (juce::Colour (coverColour));

    // The icon darkens with the link's text (hovered, pressed), and fades with it when disabled.
    faqButton->drawIcon (g, openInNewIcon, openInNewIconBounds.toFloat());
}

void NotAvailableScreen::resized()
{
    titleLabel->setBounds (titleBounds);
    descriptionLabel->setBounds (descriptionBounds);
    faqButton->setBounds (faqLinkBounds);
    // Spanning x 441 to 453, the icon lies inside the link's 326 to 469, so clicking it hits the
    // link.
    openInNewIconBounds = iconBounds;
}

} // namespace Zel::lrva
