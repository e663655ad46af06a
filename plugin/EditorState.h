#pragma once
#include <juce_data_structures/juce_data_structures.h>
#include <vector>

/** Properties of the editor-state tree "lirava_editor". */
namespace Zel::lrva::Editor
{
inline const juce::Identifier treeType { "lirava_editor" };

inline const juce::Identifier MainContentScaleRatio     { "Zel::lrva::Editor::MainContentScaleRatio" };
inline const juce::Identifier IsShowModalBackground     { "Zel::lrva::Editor::IsShowModalBackground" };
inline const juce::Identifier IsShowInformationWindow   { "Zel::lrva::Editor::IsShowInformationWindow" };
inline const juce::Identifier IsShowSingerMenu          { "Zel::lrva::Editor::IsShowSingerMenu" };
inline const juce::Identifier IsShowSingingStyleMenu    { "Zel::lrva::Editor::IsShowSingingStyleMenu" };
inline const juce::Identifier IsShowPitchbendRangeMenu  { "Zel::lrva::Editor::IsShowPitchbendRangeMenu" };
inline const juce::Identifier FooterMessage             { "Zel::lrva::Editor::FooterMessage" };
inline const juce::Identifier FooterProgressType        { "Zel::lrva::Editor::FooterProgressType" };
inline const juce::Identifier IsShowFooterProgress      { "Zel::lrva::Editor::IsShowFooterProgress" };
inline const juce::Identifier IsShowNotAvailableScreen  { "Zel::lrva::Editor::IsShowNotAvailableScreen" };
inline const juce::Identifier IsShowLegalConsentSession { "Zel::lrva::Editor::IsShowLegalConsentSession" };
inline const juce::Identifier IsEnableUsageAnalytics    { "Zel::lrva::Editor::IsEnableUsageAnalytics" };
inline const juce::Identifier SequenceDefaultLyric      { "Zel::lrva::Editor::SequenceDefaultLyric" };
} // namespace Zel::lrva::Editor

/** Declared with the editor properties; never set on the editor-state tree. */
namespace Zel::lrva::Processor
{
inline const juce::Identifier UserSelectedVoicebankGUID   { "Zel::lrva::Processor::UserSelectedVoicebankGUID" };
inline const juce::Identifier UserSelectedSingerStyleGUID { "Zel::lrva::Processor::UserSelectedSingerStyleGUID" };
inline const juce::Identifier IsScanningVoicebank         { "Zel::lrva::Processor::IsScanningVoicebank" };
inline const juce::Identifier IsGeneratingSingingVoice    { "Zel::lrva::Processor::IsGeneratingSingingVoice" };
} // namespace Zel::lrva::Processor

namespace Zel::lrva
{

struct EditorStateDefault
{
    juce::Identifier id;
    juce::var defaultValue;
    bool persistent;
};

/** The thirteen editor-state properties with their defaults, in table order. */
const std::vector<EditorStateDefault>& editorStateDefaults();

/** Sets every property to its default: the persistent ones first, then the rest in table order. */
void setEditorStateDefaults (juce::ValueTree& editorState);

/** The editor-state block: the persistent properties in the binary XML container. Never empty. */
void writeEditorStateBlock (const juce::ValueTree& editorState, juce::MemoryBlock& dest);

/** Takes the scale ratio (from the settings file) or the default lyric (from a host state) out of a block.
    Anything that is not a block of the editor state leaves the tree alone. */
void restoreEditorStateBlock (juce::ValueTree& editorState, const void* data, size_t size, bool fromSettingsFile);

} // namespace Zel::lrva
