#pragma once
// Steps through a short list of choices: a caption on top, the current choice as a number
// button, and up and down arrows beside it. The choices live in a combo box that is never shown,
// so a combo-box attachment can bind them to a parameter.
//
// The owner sets the caption text and numberButton's onClick, fills and attaches comboBox, then
// calls comboBox->onChange() once so the number and the arrows match. The spin box owns
// comboBox's onChange and the arrows' onClick; leave them alone.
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

    std::unique_ptr<juce::Label> label;
    std::unique_ptr<LiravaArrowButton> upButton;
    std::unique_ptr<LiravaArrowButton> downButton;
    std::unique_ptr<LiravaNumberButton> numberButton;
    std::unique_ptr<juce::ComboBox> comboBox;

private:
    /** Selects the choice that many places on (an index past either end clears the selection);
        the change is notified asynchronously. */
    void step (int delta);

    /** The number shows the current choice; an arrow is off at its end of the list. */
    void update();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiravaSpinbox)
};

} // namespace Zel::lrva
