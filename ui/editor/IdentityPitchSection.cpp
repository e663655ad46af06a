#include "ui/editor/IdentityPitchSection.h"

#include "plugin/EditorState.h"
#include "plugin/ParameterIds.h"
#include "plugin/PluginProcessor.h"
#include "settings/analytics/AnalyticsEventContext.h"

namespace Zel::lrva
{

namespace
{
const juce::Rectangle<int> pitchbendRangeSpinboxBounds { 196, 9, 64, 76 };
const char* const pitchbendRangeCaption = "Pitchbend\nRange";
const char* const pitchbendTag = "pitchbend";
} // namespace

IdentityPitchSection::IdentityPitchSection (AudioPluginAudioProcessor& p, const juce::ValueTree& state)
    : processor (p), editorState (state)
{
    pitchbendRangeSpinbox = std::make_unique<LiravaSpinbox>();
    pitchbendRangeSpinbox->label->setText (pitchbendRangeCaption, juce::dontSendNotification);
    pitchbendRangeSpinbox->numberButton->onClick = [safeThis = SafePointer<IdentityPitchSection> (this)]
    {
        if (safeThis != nullptr)
            safeThis->onPitchbendRangeClicked();
    };
    addAndMakeVisible (*pitchbendRangeSpinbox);

    // A parameter missing from the layout leaves its control unbound rather than failing.
    auto& parameters = processor.getParameters();

    if (auto* range = parameters.getParameter (ParamID::PitchbendRange.toString()))
    {
        auto& items = *pitchbendRangeSpinbox->comboBox;
        items.clear (juce::dontSendNotification);
        for (int i = 0; i < range->getNumSteps(); ++i)
            items.addItem (juce::String (i), i + 1);

        pitchbendRangeAttachment = std::make_unique<juce::ComboBoxParameterAttachment> (*range, items, nullptr);
        if (items.onChange != nullptr)
            items.onChange();
    }

    editorState.addListener (this);

    for (auto* child : pitchbendRangeSpinbox->getChildren())
        if (dynamic_cast<juce::Button*> (child) != nullptr)
            child->getProperties().set (Analytics::EventTag::MouseSingleClick, pitchbendTag);
}

IdentityPitchSection::~IdentityPitchSection()
{
    editorState.removeListener (this);
    editorState = {};
    pitchbendRangeAttachment.reset();
    pitchbendRangeSpinbox.reset();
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
    pitchbendRangeSpinbox->setBounds (pitchbendRangeSpinboxBounds);
    repaint();
}

} // namespace Zel::lrva
