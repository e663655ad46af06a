#pragma once
// A hyperlink whose click hands its address to the outside-actions service (never to a shell or a
// browser of JUCE's own), with the tint of its open-in-new icon that the windows draw beside it.
#include <juce_gui_basics/juce_gui_basics.h>

namespace Zel::lrva
{

class OutsideLinkButton : public juce::HyperlinkButton
{
public:
    OutsideLinkButton();
    ~OutsideLinkButton() override;

    /** The address a click opens. A link whose address is empty or not an http(s) address is
        shown disabled and opens nothing. */
    void setAddress (const juce::String& address);
    const juce::String& getAddress() const noexcept { return address; }

    /** The colour the link's icon is drawn in: the link's text colour, darkened by 0.4 while the
        mouse is over it and by 1.3 while pressed (as the link tints its own text), and faded as
        its text is while disabled. */
    juce::Colour getIconColour() const;

    /** The editor's link style: the look property "Category" "Text" and bottom-left text; under
        the editor's look the text font instead, not fitted to the link's height and drawn left
        and vertically centred. The colour stays the owner's to set. */
    void useEditorStyle();

    /** Draws an icon's alpha channel into bounds in getIconColour. */
    void drawIcon (juce::Graphics& g, const juce::Image& icon, juce::Rectangle<float> bounds) const;

protected:
    void clicked() override;
    void clicked (const juce::ModifierKeys&) override { clicked(); }

private:
    // Kept here rather than as the base's URL: JUCE 7 copies an empty URL's post data with a null
    // memcpy when one URL is assigned to another.
    juce::String address;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OutsideLinkButton)
};

} // namespace Zel::lrva
