#pragma once
// A hyperlink that opens its address through the outside-actions service (so tests never start a
// browser and nothing passes through a shell), never through JUCE's own browser launch.
#include <juce_gui_basics/juce_gui_basics.h>

namespace Zel::lrva
{

/** Made without an address, and so disabled; setAddress enables it exactly when the address is
    one the service opens (isOpenableAddress). A click opens the address, then runs onClick. A
    disabled link draws faded and takes no clicks. The hyperlink's own URL stays empty, so its
    built-in launch never runs. */
class OutsideLinkButton : public juce::HyperlinkButton,
                          private juce::Button::Listener
{
public:
    OutsideLinkButton();
    ~OutsideLinkButton() override;

    void setAddress (const juce::String& newAddress);
    const juce::String& getAddress() const noexcept { return address; }

private:
    // Listeners hear a click after the button's own reaction and before onClick.
    void buttonClicked (juce::Button*) override;

    juce::String address;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutsideLinkButton)
};

} // namespace Zel::lrva
