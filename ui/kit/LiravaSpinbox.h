#pragma once
// Steps through a short list of choices: a caption on top, the current choice as a number
// button, and up and down arrows beside it. The choices live in a combo box that is never shown,
// so a combo-box attachment can bind them to a parameter.
//
// The owner sets the caption text and the number button's onClick, fills and attaches the combo
// box, then calls its onChange() once so the number and the arrows match. The spin box owns the
// combo box's onChange and the arrows' onClick; leave them alone.
#include "ui/kit/LiravaArrowButton.h"
#include "ui/kit/LiravaNumberButton.h"

#include <memory>
#include "ui/kit/LookColours.h"

namespace Zel::lrva
{

class LiravaSpinbox : public juce::Component
{
public:
    /** Colours are read from the look once it is known. */
    void lookAndFeelChanged() override { applyLookColours (*this); }
    void parentHierarchyChanged() override { applyLookColours (*this); }

    LiravaSpinbox();
    ~LiravaSpinbox() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label& getLabel() noexcept { return *label; }
    LiravaArrowButton& getUpButton() noexcept { return *upButton; }
    LiravaArrowButton& getDownButton() noexcept { return *downButton; }
    LiravaNumberButton& getNumberButton() noexcept { return *numberButton; }
    /** Never shown: it holds the choices for an attachment. */
    juce::ComboBox& getComboBox() noexcept { return *comboBox; }

private:
    /** Selects the choice that many places on (an index past either end clears the selection);
        the change is notified asynchronously. */
    void step (int delta);

    /** The number shows the current choice; an arrow is off at its end of the list. */
    void update();

    std::unique_ptr<juce::Label> label;
    std::unique_ptr<LiravaArrowButton> upButton;
    std::unique_ptr<LiravaArrowButton> downButton;
    std::unique_ptr<LiravaNumberButton> numberButton;
    std::unique_ptr<juce::ComboBox> comboBox;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiravaSpinbox)
};

} // namespace Zel::lrva
