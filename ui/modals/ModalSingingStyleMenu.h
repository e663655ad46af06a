#pragma once
#include "ui/modals/ModalListMenu.h"

namespace Zel::lrva
{

/** The singing-style menu (kind 2): one row per singer style of the selected voicebank, the
    selected style ticked; empty when no catalogued voicebank is selected. A choice selects the
    style's entry of the processor's singing-style selector, which sets "SingingStyle" and the
    selected style. Its rows are built once, from the catalogue and the selection of the moment. */
class ModalSingingStyleMenu : public ModalListMenu
{
public:
    static constexpr int menuWidth = 109;

    /** Below the singing-style drop-down. */
    ModalSingingStyleMenu (AudioPluginAudioProcessor& processor, const juce::ValueTree& editorState);
    ~ModalSingingStyleMenu() override;

private:
    /** The row action for the style at position k of its voicebank. */
    void onItemChosen (int position);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalSingingStyleMenu)
};

} // namespace Zel::lrva
