/*
 * Builds the identity column from a title and three child sections, hands the same processor and
 * editor state to each section, and places everything at fixed rectangles. The column itself
 * paints just its panel and the separator line. The state listener added at the end of the
 * constructor is taken off again in the destructor.
 */
#include "ui/editor/IdentitySection.h"

#include "ui/editor/IdentityPitchSection.h"
#include "ui/editor/IdentitySingerSection.h"
#include "ui/editor/IdentityVariationSection.h"
#include "ui/editor/SectionLook.h"
#include "ui/kit/LiravaLook.h"

namespace Zel::lrva
{

namespace
{
// Coordinates are the section's own, 346 wide: the pitch section is centred (43 + 260 + 43), and
// the separator at y 414 lies 16 below the variation section's end (52 + 346 = 398) and 16 above
// the pitch section at 430.
const juce::Rectangle<int> titleLabelBounds { 16, 16, 314, 20 };
const juce::Rectangle<int> singerSectionBounds { 24, 52, 216, 328 };
const juce::Rectangle<int> variationSectionBounds { 256, 52, 66, 346 };
const juce::Rectangle<int> pitchSectionBounds { 43, 430, 260, 94 };
const juce::Line<float> separatorLine { 16.0f, 414.0f, 330.0f, 414.0f };
constexpr float cornerSize = 16.0f;
constexpr double titlePointHeight = 16.0;
} // namespace

IdentitySection::IdentitySection (AudioPluginAudioProcessor& p, const juce::ValueTree& state)
    : processor (p), editorState (state)
{
    titleLabel = makeSectionLabel (*this, "Identity", titlePointHeight, LiravaLook::sectionTitleColourId);
    addAndMakeVisible (*titleLabel);

    singerSection = std::make_unique<IdentitySingerSection> (processor, editorState);
    addAndMakeVisible (*singerSection);

    variationSection = std::make_unique<IdentityVariationSection> (processor, editorState);
    addAndMakeVisible (*variationSection);

    pitchSection = std::make_unique<IdentityPitchSection> (processor, editorState);
    addAndMakeVisible (*pitchSection);

    editorState.addListener (this);
}

IdentitySection::~IdentitySection()
{
    editorState.removeListener (this);
}

void IdentitySection::paint (juce::Graphics& g)
{
    // The panel goes down first, so the separator lands on top of it.
    paintSectionPanel (g, *this, cornerSize);

    g.setColour (findColour (LiravaLook::identitySeparatorColourId));
    g.drawLine (separatorLine, 1.0f);
}

void IdentitySection::resized()
{
    titleLabel->setBounds (titleLabelBounds);
    singerSection->setBounds (singerSectionBounds);
    variationSection->setBounds (variationSectionBounds);
    pitchSection->setBounds (pitchSectionBounds);
}

} // namespace Zel::lrva
