/*
 * Paints a window's rounded panel or its outline, and builds read-only text labels. Both drawing
 * calls go through one routine that clips to the rounded shape, and each draws only its own part.
 * The two label makers differ in whether the text colour is given directly or bound by look colour
 * id.
 */
#include "ui/modals/ModalWindowParts.h"

#include "ui/kit/LiravaLook.h"
#include "ui/kit/LookColours.h"

namespace Zel::lrva
{
namespace
{
void paintPanel (juce::Graphics& g, const juce::Component& window, float cornerSize, bool outline)
{
    const auto w = (float) window.getWidth(), h = (float) window.getHeight();
    juce::Path panel;
    panel.addRoundedRectangle (0.0f, 0.0f, w, h, cornerSize);

    // Restores the caller's clip on return, so later painting is not cut to the rounded shape.
    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (panel);

    if (outline)
    {
        g.setColour (window.findColour (LiravaLook::modalWindowOutlineColourId));
        // A one-pixel stroke centred half a pixel in stays whole inside the clip: at width 512 it
        // runs from 0.5 to 511.5. The jmax keeps an empty window's size from going negative.
        g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), cornerSize, 1.0f);
    }
    else
    {
        // Fills only the clip region, leaving the corners outside the curve untouched.
        g.fillAll (window.findColour (LiravaLook::modalWindowBackgroundColourId));
    }
}
} // namespace

void fillModalPanel (juce::Graphics& g, const juce::Component& window, float cornerSize)
{
    paintPanel (g, window, cornerSize, false);
}

void drawModalPanelOutline (juce::Graphics& g, const juce::Component& window, float cornerSize)
{
    paintPanel (g, window, cornerSize, true);
}

std::unique_ptr<juce::Label> makeModalLabel (const juce::String& text, const char* category, juce::Justification justification,
                                             juce::Colour colour)
{
    auto label = std::make_unique<juce::Label> (juce::String(), juce::String());
    label->setText (text, juce::dontSendNotification);
    label->getProperties().set (LookProperty::category, category);
    label->setJustificationType (justification);
    label->setEditable (false);
    label->setColour (juce::Label::textColourId, colour);
    return label;
}

std::unique_ptr<juce::Label> makeModalLabel (const juce::String& text, const char* category, juce::Justification justification,
                                             LookColourId colour)
{
    // The default colour is transparent black, a placeholder until the binding supplies one.
    auto label = makeModalLabel (text, category, justification, juce::Colour());
    bindLookColour (*label, juce::Label::textColourId, colour.id);
    return label;
}

} // namespace Zel::lrva
