#pragma once
#include <juce_data_structures/juce_data_structures.h>
#include <array>

#include "plugin/EditorState.h"

namespace Zel::lrva
{

/** The modal windows the modal layer hosts, by the number of their opening flag. */
enum class ModalKind : int
{
    settings = 0,
    singerMenu = 1,
    singingStyleMenu = 2,
    pitchbendRangeMenu = 3,
    legalConsent = 4
};

/** The five kinds in order, each with the editor-state flag that asks for its window. */
struct ModalKindFlag
{
    ModalKind kind;
    const juce::Identifier& flag;
};

inline const std::array<ModalKindFlag, 5>& getModalKindFlags()
{
    static const std::array<ModalKindFlag, 5> table { { { ModalKind::settings, Editor::IsShowInformationWindow },
                                                        { ModalKind::singerMenu, Editor::IsShowSingerMenu },
                                                        { ModalKind::singingStyleMenu, Editor::IsShowSingingStyleMenu },
                                                        { ModalKind::pitchbendRangeMenu, Editor::IsShowPitchbendRangeMenu },
                                                        { ModalKind::legalConsent, Editor::IsShowLegalConsentSession } } };
    return table;
}

/** The opening flag of a kind. */
inline const juce::Identifier& getOpeningFlag (ModalKind kind)
{
    for (const auto& entry : getModalKindFlags())
        if (entry.kind == kind)
            return entry.flag;

    return Editor::IsShowInformationWindow;
}

} // namespace Zel::lrva
