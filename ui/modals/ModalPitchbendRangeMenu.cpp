/*
 * Builds one item per whole value from 0 to 12 and ticks the one matching the parameter as it
 * stands at construction. A click runs the item's action, which comes back to onItemChosen, writes
 * the parameter and then closes the menu.
 */
#include "ui/modals/ModalPitchbendRangeMenu.h"

#include "plugin/EditorState.h"
#include "engine/ParameterIds.h"
#include "plugin/PluginProcessor.h"

namespace Zel::lrva
{

namespace
{
constexpr int highestRange = 12;
constexpr int rowHeight = 24;
constexpr int padding = 12;
} // namespace

ModalPitchbendRangeMenu::ModalPitchbendRangeMenu (AudioPluginAudioProcessor& p, const juce::ValueTree& state)
    : ModalMenuWindow (p, state)
{
    const auto parameterId = ParamID::PitchbendRange.toString();
    const auto* raw = processor.getParameters().getRawParameterValue (parameterId);
    // The cast drops any fraction, so 2.7 ticks "2"; without the parameter, -1 matches no row.
    const auto current = raw != nullptr ? (int) raw->load() : -1;

    juce::Array<juce::PopupMenu::Item> items;
    for (int v = 0; v <= highestRange; ++v)
    {
        juce::PopupMenu::Item item { juce::String (v) };
        item.isTicked = v == current;
        // The weak reference and the cast turn the action into a no-op once the menu is gone,
        // since copies of the item can outlive it.
        item.action = [weak = juce::WeakReference<juce::Component> (this), v, parameterId]
        {
            if (auto* menu = dynamic_cast<ModalPitchbendRangeMenu*> (weak.get()))
                menu->onItemChosen (v, parameterId);
        };
        items.add (std::move (item));
    }

    setActionItemList (items);
}

ModalPitchbendRangeMenu::~ModalPitchbendRangeMenu()
{
    // Cleared so that the same menu can be asked for again.
    editorState.setPropertyExcludingListener (this, Editor::IsShowPitchbendRangeMenu, false, nullptr);
    deleteRowsLastFirst (rows);
}

void ModalPitchbendRangeMenu::onActionItemListChanged()
{
    rebuildDirectRows (*this, rows);
}

void ModalPitchbendRangeMenu::resized()
{
    // The first item is the lowest row.
    const auto n = rows.size();
    // With 13 rows, row 0 starts at 24 x 13 - 12 = 300 and row 12 at 12, leaving 12 pixels free at
    // both ends of the 336 pixel panel.
    for (int i = 0; i < n; ++i)
        rows.getUnchecked (i)->setBounds (0, rowHeight * n - padding - rowHeight * i, getWidth(), rowHeight);
}

void ModalPitchbendRangeMenu::onItemChosen (int value, const juce::String& parameterId)
{
    auto& parameters = processor.getParameters();

    if (auto* parameter = parameters.getParameter (parameterId))
    {
        // One gesture the host sees, even for the value it already has.
        parameter->beginChangeGesture();
        // The host takes values from 0 to 1, so the range converts the semitones first.
        parameter->setValueNotifyingHost (parameter->getNormalisableRange().convertTo0to1 ((float) value));
        parameter->endChangeGesture();
    }

    // Reached even when the parameter was not found, so a choice closes the menu either way.
    closeMenu();
}

} // namespace Zel::lrva
