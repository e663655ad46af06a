/*
 * Holds the items of a menu and turns each change of them into rows through
 * onActionItemListChanged. That hook is pure virtual here, so a derived constructor has to call
 * setActionItemList itself. Closing only changes the editor state, and the menu object outlives
 * closeMenu's own write to it.
 */
#include "ui/modals/ModalMenuWindow.h"
#include "ui/modals/ModalWindowParts.h"

#include <algorithm>

#include "engine/EngineFrontend.h"
#include "plugin/EditorState.h"
#include "plugin/PluginProcessor.h"
#include "ui/kit/LiravaLook.h"
#include "voicebank/LoadingService.h"

namespace Zel::lrva
{

namespace
{
constexpr int emptyListHeight = 36;
constexpr int listRowHeight = 24;
constexpr float mostRowsShown = 4.5f;
} // namespace

ModalMenuWindow::ModalMenuWindow (AudioPluginAudioProcessor& p, const juce::ValueTree& state)
    : processor (p), editorState (state)
{
    editorState.addListener (this);
}

ModalMenuWindow::~ModalMenuWindow()
{
    // Still listening until here, which is why derived destructors exclude this object when they
    // clear their opening flag.
    editorState.removeListener (this);
    actionItems.clear();
}

// A negative count is taken as 0 and gives 36; 3 rows give 36 + 72 = 108, and from 5 rows on it
// stays at 36 + 108 = 144.
int ModalMenuWindow::getListMenuHeight (int rows)
{
    // In single precision, as the menus have always sized themselves: 4.5 rows show 108 pixels.
    return (int) ((float) emptyListHeight + (float) listRowHeight * std::min ((float) std::max (rows, 0), mostRowsShown));
}

void ModalMenuWindow::setActionItemList (const juce::Array<juce::PopupMenu::Item>& items)
{
    // Handing the menu its own array skips the copy but still rebuilds the rows.
    if (&items != &actionItems)
        actionItems = items;

    onActionItemListChanged();
}

void ModalMenuWindow::closeMenu()
{
    editorState.setProperty (Editor::IsShowModalBackground, false, nullptr);
}

juce::Array<VoiceBank::VoiceBankInfo> ModalMenuWindow::copyVoiceBankCatalogue() const
{
    const auto service = processor.getLoadingService();
    return service != nullptr ? service->getProcessor().copyVoiceBanks() : juce::Array<VoiceBank::VoiceBankInfo>();
}

void ModalMenuWindow::selectSingingStyleEntry (int position)
{
    // A position past the parameter's entries is ignored there.
    if (auto* choice = processor.getEngineFrontend().getStyleChoice())
        choice->select (position, juce::sendNotificationAsync);
}

void ModalMenuWindow::paint (juce::Graphics& g)
{
    fillModalPanel (g, *this, getCornerSize());
    drawModalPanelOutline (g, *this, getCornerSize());
}

} // namespace Zel::lrva
