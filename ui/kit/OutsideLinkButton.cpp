/*
 * Turns a hyperlink into a button that keeps its own address and opens it through the
 * outside-actions service. setAddress decides whether the link is usable at all; the enabled state
 * it sets also steers the icon's colour.
 */
#include "ui/kit/OutsideLinkButton.h"

#include "ui/kit/Fonts.h"
#include "ui/kit/LiravaLook.h"
#include "ui/kit/OutsideActions.h"

namespace Zel::lrva
{

OutsideLinkButton::OutsideLinkButton() = default;
OutsideLinkButton::~OutsideLinkButton() = default;

void OutsideLinkButton::setAddress (const juce::String& newAddress)
{
    // isOpenableAddress lets file addresses through, so they are ruled out here, in any letter
    // case.
    const bool openable = isOpenableAddress (newAddress) && ! newAddress.startsWithIgnoreCase ("file:");
    address = openable ? newAddress : juce::String();
    setTooltip (address);
    setEnabled (openable);
}

void OutsideLinkButton::useEditorStyle()
{
    setJustificationType (juce::Justification::bottomLeft);
    getProperties().set (LookProperty::category, "Text");

    // The look is checked only at this call, so the link must already be under it. setFont also
    // replaces the justification set above, so it has to come second.
    if (dynamic_cast<LiravaLook*> (&getLookAndFeel()) != nullptr)
        setFont (makeTextFont(), false, juce::Justification (0));
}

juce::Colour OutsideLinkButton::getIconColour() const
{
    const auto colour = findColour (juce::HyperlinkButton::textColourId);

    if (! isEnabled())
        return colour.withMultipliedAlpha (0.4f);

    if (isOver() || isDown())
        return colour.darker (isDown() ? 1.3f : 0.4f);

    return colour;
}

void OutsideLinkButton::drawIcon (juce::Graphics& g, const juce::Image& icon, juce::Rectangle<float> bounds) const
{
    if (! icon.isValid())
        return;

    g.setColour (getIconColour());
    g.drawImage (icon, bounds, juce::RectanglePlacement::centred, true);
}

void OutsideLinkButton::clicked()
{
    // Runs before the owner's onClick; a link without an address has only that.
    if (address.isNotEmpty())
        getOutsideActions().openAddress (address);
}

} // namespace Zel::lrva
