#include "ui/kit/OutsideLinkButton.h"

#include "ui/kit/OutsideActions.h"

namespace Zel::lrva
{

OutsideLinkButton::OutsideLinkButton()
{
    setURL ({});
    setTooltip ({});
    setEnabled (false);
    addListener (this);
}

OutsideLinkButton::~OutsideLinkButton()
{
    removeListener (this);
}

void OutsideLinkButton::setAddress (const juce::String& newAddress)
{
    address = newAddress;
    setEnabled (isOpenableAddress (address));
}

void OutsideLinkButton::buttonClicked (juce::Button*)
{
    if (isOpenableAddress (address))
        getOutsideActions().openAddress (address);
}

} // namespace Zel::lrva
