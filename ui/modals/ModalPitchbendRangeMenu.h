#pragma once
#include "ui/modals/ModalMenuWindow.h"

namespace Zel::lrva
{

/** The pitch-bend range menu: one row per range, 0 to 12 semitones.
    Placeholder until the menu is built: it has the menu's place, fade and dimming and clears its
    flag when destroyed, but no rows yet. Whoever builds it keeps the class name, the constructor,
    the five modal-content values and the flag cleared by the destructor. */
class ModalPitchbendRangeMenu : public ModalMenuWindow
{
public:
    ModalPitchbendRangeMenu (AudioPluginAudioProcessor& processor, const juce::ValueTree& editorState);
    ~ModalPitchbendRangeMenu() override;

    void onActionItemListChanged() override { repaint(); }

    juce::Rectangle<int> getModalContentBounds() const override { return { 324, 238, 34, 336 }; }
    bool isBackgroundDimmed() const override { return false; }
    bool isClosedByBackgroundClick() const override { return true; }
    double getAnimationDurationMs() const override { return 200.0; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalPitchbendRangeMenu)
};

} // namespace Zel::lrva
