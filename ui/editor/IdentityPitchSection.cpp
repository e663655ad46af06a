/*
 * Builds two pitch knobs and a pitchbend range spin box, and binds each to its parameter. The
 * controls are created first, then bound, then tagged for click analytics. Clicking the spin box's
 * number does not open a menu directly: it raises a flag in the shared editor state for other
 * listeners.
 */
#include "ui/editor/IdentityPitchSection.h"

#include "plugin/EditorState.h"
#include "engine/ParameterIds.h"
#include "plugin/PluginProcessor.h"
#include "settings/analytics/AnalyticsEventContext.h"
#include "ui/editor/KnobBinding.h"

namespace Zel::lrva
{

namespace
{
// The controls sit 8 pixels apart, ending at x = 90, 188 and 260; the spin box is centred on the
// 94-pixel knob height, with 9 pixels above and below.
const juce::Rectangle<int> transposeKnobBounds { 0, 0, 90, 94 };
const juce::Rectangle<int> fineTuneKnobBounds { 98, 0, 90, 94 };
const juce::Rectangle<int> pitchbendRangeSpinboxBounds { 196, 9, 64, 76 };
const char* const pitchbendRangeCaption = "Pitchbend\nRange";
const char* const pitchbendTag = "pitchbend";
} // namespace

IdentityPitchSection::IdentityPitchSection (AudioPluginAudioProcessor& p, const juce::ValueTree& state)
    : processor (p), editorState (state)
{
    const auto makeKnob = [this] (const juce::String& title)
    {
        auto knob = makeTitledKnob (Small, title);
        addAndMakeVisible (*knob);
        return knob;
    };
    transposeKnob = makeKnob ("Transpose");
    fineTuneKnob = makeKnob ("Fine Tune");

    pitchbendRangeSpinbox = std::make_unique<LiravaSpinbox>();
    pitchbendRangeSpinbox->getLabel().setText (pitchbendRangeCaption, juce::dontSendNotification);
    pitchbendRangeSpinbox->getNumberButton().onClick = [safeThis = SafePointer<IdentityPitchSection> (this)]
    {
        if (safeThis != nullptr)
            safeThis->onPitchbendRangeClicked();
    };
    addAndMakeVisible (*pitchbendRangeSpinbox);

    // A parameter missing from the layout leaves its control unbound rather than failing.
    auto& parameters = processor.getParameters();
    transposeAttachment = attachKnobSlider (parameters, ParamID::Transpose, transposeKnob->getSlider());
    fineTuneAttachment = attachKnobSlider (parameters, ParamID::FineTune, fineTuneKnob->getSlider());

    if (auto* range = parameters.getParameter (ParamID::PitchbendRange.toString()))
    {
        auto& items = pitchbendRangeSpinbox->getComboBox();
        items.clear (juce::dontSendNotification);
        // Item ids start at 1 because a combo box uses id 0 for no selection: 25 steps give the
        // texts 0 to 24 with ids 1 to 25.
        for (int i = 0; i < range->getNumSteps(); ++i)
            items.addItem (juce::String (i), i + 1);

        // The items must be in place first, since the binding takes its number of choices from the
        // box when it is made.
        pitchbendRangeAttachment = std::make_unique<ComboBoxBinding> (*range, items, pitchbendRangeSpinbox.get());
        // Runs the box's change handler once after binding, whether or not the binding changed the
        // selection.
        if (items.onChange != nullptr)
            items.onChange();
    }

    editorState.addListener (this);

    tagKnobForClicks (transposeKnob->getSlider(), transposeKnob->getValueLabel(), "transpose");
    tagKnobForClicks (fineTuneKnob->getSlider(), fineTuneKnob->getValueLabel(), "finetune");
    // Only the spin box's direct children that are buttons get the tag, so clicks on its caption
    // are not tagged here.
    for (auto* child : pitchbendRangeSpinbox->getChildren())
        if (dynamic_cast<juce::Button*> (child) != nullptr)
            child->getProperties().set (Analytics::EventTag::MouseSingleClick, pitchbendTag);
}

IdentityPitchSection::~IdentityPitchSection()
{
    editorState.removeListener (this);
}

void IdentityPitchSection::onPitchbendRangeClicked()
{
    // Already true: nothing changes and nobody hears of it.
    editorState.setPropertyExcludingListener (this, Editor::IsShowPitchbendRangeMenu, true, nullptr);
}

void IdentityPitchSection::paint (juce::Graphics& g)
{
    const juce::Graphics::ScopedSaveState state (g);
}

void IdentityPitchSection::resized()
{
    transposeKnob->setBounds (transposeKnobBounds);
    fineTuneKnob->setBounds (fineTuneKnobBounds);
    pitchbendRangeSpinbox->setBounds (pitchbendRangeSpinboxBounds);
}

} // namespace Zel::lrva
