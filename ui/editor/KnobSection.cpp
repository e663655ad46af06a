/*
 * Turns a table of parts into a working column of captions and knobs. The constructor makes one
 * child per part, then binds the knobs, tags them, reads the MIDI controller states once and
 * starts polling. The owning list of children runs parallel to the table, while separate lists of
 * plain pointers give access by kind. Painting and layout later work from the same table and
 * corner size, neither of which changes after construction.
 */
#include "ui/editor/KnobSection.h"

#include "plugin/PluginProcessor.h"
#include "ui/editor/KnobBinding.h"
#include "ui/editor/MidiControlledKnobs.h"
#include "ui/editor/SectionLook.h"
#include "ui/kit/LiravaKnob.h"
#include "ui/kit/LiravaKnobWithMidiCCSupport.h"
#include "ui/kit/LookColours.h"

namespace Zel::lrva
{

KnobSection::Part KnobSection::Part::label (const juce::String& text, double pointHeight, int colourId,
                                            juce::Rectangle<int> bounds)
{
    Part part;
    part.kind = Kind::label;
    part.text = text;
    part.bounds = bounds;
    part.pointHeight = pointHeight;
    part.colourId = colourId;
    return part;
}

KnobSection::Part KnobSection::Part::knob (KnobType type, const juce::String& title, const juce::Identifier& parameter,
                                           const juce::String& clickTag, juce::Rectangle<int> bounds)
{
    // Builds on the caption part for the text and bounds; the zero point height and colour id are
    // fillers that the constructor does not read for a knob. The kind must be overwritten, or the
    // part would become a caption.
    auto part = label (title, 0.0, 0, bounds);
    part.kind = Kind::knob;
    part.type = type;
    part.parameter = parameter;
    part.clickTag = clickTag;
    return part;
}

KnobSection::Part KnobSection::Part::midiKnob (int indicatorOffset, KnobType type, const juce::String& title,
                                               const juce::Identifier& parameter, int controller,
                                               const juce::String& clickTag, juce::Rectangle<int> bounds)
{
    // Takes everything a plain knob has, then changes the kind so that the constructor makes a
    // knob with controller support.
    auto part = knob (type, title, parameter, clickTag, bounds);
    part.kind = Kind::midiKnob;
    part.controller = controller;
    part.indicatorOffset = indicatorOffset;
    return part;
}

//==============================================================================
KnobSection::KnobSection (AudioPluginAudioProcessor& p, const juce::ValueTree& state, std::vector<Part> sectionParts,
                          float cornerSize)
    : parts (std::move (sectionParts)), panelCornerSize (cornerSize), processor (p), editorState (state)
{
    // Each knob's slider and readout, in table order, for its binding and its click tag.
    std::vector<std::pair<juce::Slider*, juce::Label*>> knobFaces;

    for (const auto& part : parts)
    {
        if (part.kind == Part::Kind::label)
        {
            auto label = makeSectionLabel (*this, part.text, part.pointHeight, part.colourId);
            // The plain pointer is taken before the move, while the local owner still holds the
            // label; children owns it from then on.
            labels.push_back (label.get());
            children.push_back (std::move (label));
        }
        else if (part.kind == Part::Kind::knob)
        {
            auto knob = makeTitledKnob (part.type, part.text);
            knobs.push_back (knob.get());
            knobFaces.emplace_back (&knob->getSlider(), &knob->getValueLabel());
            children.push_back (std::move (knob));
        }
        else
        {
            auto knob = makeMidiControlledKnob (part.indicatorOffset, part.type, part.text, part.controller);
            midiKnobs.push_back (knob.get());
            knobFaces.emplace_back (&knob->getSlider(), &knob->getValueLabel());
            children.push_back (std::move (knob));
        }

        addAndMakeVisible (*children.back());
    }

    auto& parameters = processor.getParameters();
    // Counts knobs only, as captions have no entry in knobFaces. For a table of caption, knob,
    // caption, MIDI knob, the parts at 1 and 3 use faces 0 and 1.
    size_t face = 0;

    // A missing parameter still adds a null entry, which keeps the attachments in step with the
    // knobs.
    for (const auto& part : parts)
        if (part.kind != Part::Kind::label)
            attachments.push_back (attachKnobSlider (parameters, part.parameter, *knobFaces[face++].first));

    editorState.addListener (this);

    // The second pass walks the same knobs again, so the count has to start over.
    face = 0;

    for (const auto& part : parts)
    {
        if (part.kind != Part::Kind::label)
        {
            const auto [slider, valueLabel] = knobFaces[face++];
            tagKnobForClicks (*slider, *valueLabel, part.clickTag);
        }
    }

    // Shows the current controller states at once instead of waiting for the first poll.
    updateMidiCCState();
    poll = std::make_unique<PollWhileShowing> (*this, [this] { updateMidiCCState(); });
}

KnobSection::~KnobSection()
{
    editorState.removeListener (this);
}

void KnobSection::lookAndFeelChanged()
{
    applyLookColours (*this);
}

void KnobSection::parentHierarchyChanged()
{
    applyLookColours (*this);
}

// Runs from the constructor and from each poll; a section without MIDI knobs has nothing to loop
// over.
void KnobSection::updateMidiCCState()
{
    auto& map = processor.getMidiControlMap();

    for (auto* knob : midiKnobs)
        showMidiControllerState (map, *knob);
}

void KnobSection::paint (juce::Graphics& g)
{
    if (panelCornerSize > 0.0f)
    {
        paintSectionPanel (g, *this, panelCornerSize);
        return;
    }

    // Nothing of its own: the knobs lie on the editor's background.
    const juce::Graphics::ScopedSaveState saved (g);
}

void KnobSection::resized()
{
    // Relies on the constructor adding exactly one child per part, so the same index fits both
    // lists. The bounds are fixed and do not depend on the section's size.
    for (size_t i = 0; i < parts.size(); ++i)
        children[i]->setBounds (parts[i].bounds);

    if (panelCornerSize > 0.0f)
        repaint(); // the panel follows the section's bounds
}

} // namespace Zel::lrva
