/*
 * Steps through the choices of a combo box and shows the current one on a number button. An arrow
 * click calls step(), which changes the combo box's selection; onChange then leads to update(),
 * which sets the number and the arrows. The combo box alone holds the current choice, so the other
 * widgets are only refreshed from it.
 */
#include "ui/kit/LiravaSpinbox.h"

#include "ui/kit/LiravaLook.h"
#include "ui/kit/LookColours.h"

namespace Zel::lrva
{

namespace
{
constexpr int captionHeight = 32;
constexpr int arrowOffsetX = 7;   // from the centre
constexpr int upArrowY = 44;
constexpr int downArrowY = 58;
constexpr int arrowSize = 14;
constexpr int numberOffsetX = -21; // from the centre
constexpr int numberY = 46;
constexpr int numberSize = 24;
constexpr float captionPointHeight = 14.0f;
} // namespace

LiravaSpinbox::LiravaSpinbox()
{
    label = std::make_unique<juce::Label> (juce::String(), juce::String());
    label->setJustificationType (juce::Justification::centred);
    bindLookColour (*label, juce::Label::textColourId, LiravaLook::captionTextColourId);
    label->getProperties().set (LookProperty::fixedFontPointHeight, captionPointHeight);
    addAndMakeVisible (*label);

    numberButton = std::make_unique<LiravaNumberButton>();
    addAndMakeVisible (*numberButton);

    const auto makeArrow = [this] (LiravaArrowButton::Direction direction, int delta)
    {
        auto arrow = std::make_unique<LiravaArrowButton> (direction, LiravaArrowButton::Usage::spinBox);
        arrow->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        // The safe pointer turns null once the spin box is deleted, so a late click does nothing.
        arrow->onClick = [safe = juce::Component::SafePointer<LiravaSpinbox> (this), delta]
        {
            if (safe != nullptr)
                safe->step (delta);
        };
        addAndMakeVisible (*arrow);
        return arrow;
    };
    upButton = makeArrow (LiravaArrowButton::Direction::up, 1);
    downButton = makeArrow (LiravaArrowButton::Direction::down, -1);

    // Not added as a child, so it is never drawn; it must exist before update() reads it.
    comboBox = std::make_unique<juce::ComboBox> (juce::String());
    comboBox->onChange = [safe = juce::Component::SafePointer<LiravaSpinbox> (this)]
    {
        if (safe != nullptr)
            safe->update();
    };

    update();
}

LiravaSpinbox::~LiravaSpinbox() = default;

// With nothing selected the index is -1, so a delta of 1 selects the first item.
void LiravaSpinbox::step (int delta)
{
    // An index that does not exist has id 0, and selecting id 0 clears the selection.
    const auto id = comboBox->getItemId (comboBox->getSelectedItemIndex() + delta);
    // The selection changes at once and onChange follows later, so quick clicks each step from the
    // newest choice.
    comboBox->setSelectedId (id, juce::sendNotificationAsync);
}

void LiravaSpinbox::update()
{
    // With three items, index 2 turns the up arrow off and index 0 the down arrow; no selection
    // gives -1 and an empty number.
    const auto index = comboBox->getSelectedItemIndex();
    numberButton->setButtonText (comboBox->getItemText (index));
    upButton->setEnabled (index != comboBox->getNumItems() - 1);
    downButton->setEnabled (index != 0);
}

void LiravaSpinbox::paint (juce::Graphics&) {}

void LiravaSpinbox::resized()
{
    const auto w = getWidth();
    // At width 60 the number spans x 9 to 33 and the arrows 37 to 51.
    const auto half = w / 2;

    label->setBounds (0, 0, w, captionHeight);
    upButton->setBounds (half + arrowOffsetX, upArrowY, arrowSize, arrowSize);
    downButton->setBounds (half + arrowOffsetX, downArrowY, arrowSize, arrowSize);
    numberButton->setBounds (half + numberOffsetX, numberY, numberSize, numberSize);
}

} // namespace Zel::lrva
