/*
 * Maps a modal kind to a new window that the caller owns, built from the context's processor and
 * that processor's editor state.
 */
#include "ui/editor/EditorMain.h"

#include "plugin/PluginProcessor.h"
#include "ui/modals/ModalLegalConsentWindow.h"
#include "ui/modals/ModalPitchbendRangeMenu.h"
#include "ui/modals/ModalSettingsWindow.h"
#include "ui/modals/ModalSingerMenu.h"
#include "ui/modals/ModalSingingStyleMenu.h"

namespace Zel::lrva
{

std::unique_ptr<IModalContent> EditorMain::createModalContent (const ModalContentContext& context, ModalKind kind)
{
    auto& processor = context.processor;
    const auto& state = processor.getEditorState();

    switch (kind)
    {
        case ModalKind::singerMenu:         return std::make_unique<ModalSingerMenu> (processor, state);
        case ModalKind::singingStyleMenu:   return std::make_unique<ModalSingingStyleMenu> (processor, state);
        case ModalKind::pitchbendRangeMenu: return std::make_unique<ModalPitchbendRangeMenu> (processor, state);
        case ModalKind::legalConsent:       return std::make_unique<ModalLegalConsentWindow> (processor, state);
        // settings shares the default branch, so a number outside the five kinds, cast to
        // ModalKind, also gives the settings window and not an empty pointer, which setContent
        // would take as a request to only destroy the current window.
        case ModalKind::settings:
        default:                            return std::make_unique<ModalSettingsWindow> (processor, state);
    }
}

} // namespace Zel::lrva
