/*
 * Builds the caption labels and paints the rounded panel that editor sections share, taking
 * colours by look-and-feel id.
 */
#include "ui/editor/SectionLook.h"

#include "ui/kit/LiravaLook.h"
#include "ui/kit/LookColours.h"

namespace Zel::lrva
{

std::unique_ptr<juce::Label> makeSectionLabel (const juce::Component& owner, const juce::String& text,
                                               double pointHeight, int colourId)
{
    auto label = std::make_unique<juce::Label> (juce::String(), juce::String());
    label->setText (text, juce::dontSendNotification);
    label->setJustificationType (juce::Justification::centred);
    // No font is set here: this property alone carries the height, in points.
    label->getProperties().set (LookProperty::fixedFontPointHeight, pointHeight);
    juce::ignoreUnused (owner);
    bindLookColour (*label, juce::Label::textColourId, colourId);
    return label;
}

void paintSectionPanel (juce::Graphics& g, const juce::Component& section, float cornerSize)
{
    // Restores the clip and colour on return, so the caller's later drawing is not cut to the
    // rounded shape.
    const juce::Graphics::ScopedSaveState saved (g);
    const auto bounds = section.getLocalBounds().toFloat();

    juce::Path clip;
    clip.addRoundedRectangle (bounds, cornerSize);
    g.reduceClipRegion (clip);
    g.fillAll (section.findColour (LiravaLook::sectionBackgroundColourId));

    g.setColour (section.findColour (LiravaLook::sectionOutlineColourId));
    // Half a pixel in, so the one-pixel stroke, centred on its path, lies wholly inside the
    // bounds.
    g.drawRoundedRectangle (bounds.reduced (0.5f), cornerSize, 1.0f);
}

} // namespace Zel::lrva
