#pragma once
#include "ui/kit/LiravaMenuButton.h"
#include "ui/modals/ModalMenuWindow.h"

namespace Zel::lrva
{

/** The pitch-bend range menu (kind 3): a narrow column of the ranges "0" to "12" semitones with "0"
    at the bottom, the range of the moment ticked. A choice sets "PitchbendRange" inside one host
    gesture and closes the menu. */
class ModalPitchbendRangeMenu : public ModalMenuWindow
{
public:
    ModalPitchbendRangeMenu (AudioPluginAudioProcessor& processor, const juce::ValueTree& editorState);
    ~ModalPitchbendRangeMenu() override;

    void resized() override;
    void onActionItemListChanged() override;

    juce::Rectangle<int> getModalContentBounds() const override { return { 324, 238, 34, 336 }; }
    juce::Component& getContentComponent() override { return *this; }
    bool isBackgroundDimmed() const override { return false; }
    bool isClosedByBackgroundClick() const override { return true; }
    double getAnimationDurationMs() const override { return 200.0; }

private:
    /** The row action for the range v of the parameter: a gesture around the new value, then closing. */
    void onItemChosen (int value, const juce::String& parameterId);

    juce::OwnedArray<LiravaMenuButton> rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalPitchbendRangeMenu)
};

} // namespace Zel::lrva
