/*
 * Keeps the editor's properties in a value tree, with one table giving each its identifier, its
 * default and whether it is saved. Setting defaults and writing a block both walk that table, so a
 * new row reaches both. Restoring is narrower: it takes a single property out of a block, chosen
 * by where the block came from, and changes the tree only after every check has passed.
 */
#include "plugin/EditorState.h"
#include "util/ParserInputGuard.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <cmath>
#include <limits>

namespace Zel::lrva
{

const std::vector<EditorStateDefault>& editorStateDefaults()
{
    static const std::vector<EditorStateDefault> defaults {
        { Editor::MainContentScaleRatio,     1.0,                 true },
        { Editor::IsShowModalBackground,     false,               false },
        { Editor::IsShowInformationWindow,   false,               false },
        { Editor::IsShowSingerMenu,          false,               false },
        { Editor::IsShowSingingStyleMenu,    false,               false },
        { Editor::IsShowPitchbendRangeMenu,  false,               false },
        { Editor::FooterMessage,             juce::String(),      false },
        { Editor::FooterProgressType,        0,                   false },
        { Editor::IsShowFooterProgress,      false,               false },
        { Editor::IsShowNotAvailableScreen,  false,               false },
        { Editor::IsShowLegalConsentSession, false,               false },
        { Editor::IsEnableUsageAnalytics,    true,                false },
        { Editor::SequenceDefaultLyric,      juce::String ("Ahh"), true },
    };
    return defaults;
}

void setEditorStateDefaults (juce::ValueTree& editorState)
{
    // Two passes over the table give the order: the scale ratio and the default lyric are set
    // first although the lyric is the last row, then the other eleven follow.
    for (const bool persistentPass : { true, false })
        for (const auto& entry : editorStateDefaults())
            if (entry.persistent == persistentPass)
                editorState.setProperty (entry.id, entry.defaultValue, nullptr);
}

void writeEditorStateBlock (const juce::ValueTree& editorState, juce::MemoryBlock& dest)
{
    dest.reset();

    // Builds a separate tree of the same type, so passing flags such as open menus stay out of the
    // block and the live tree is not touched.
    juce::ValueTree persistent (editorState.getType());
    for (const auto& entry : editorStateDefaults())
        if (entry.persistent)
            persistent.setProperty (entry.id, editorState.getProperty (entry.id), nullptr);

    if (const auto xml = persistent.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, dest);
}

void restoreEditorStateBlock (juce::ValueTree& editorState, const void* data, size_t size, bool fromSettingsFile)
{
    // The size limit is that of a signed int, checked before the bytes go to the XML reader.
    if (data == nullptr || size > (size_t) std::numeric_limits<int>::max())
        return;

    const auto xml = Zel::Utility::ParserInputGuard::xmlFromBinary (data, size, fromSettingsFile ? "\"editor.dat\""
                                                                                                 : "The host state's editor state");
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (editorState.getType().toString()))
        return;

    const auto saved = juce::ValueTree::fromXml (*xml);
    // A settings file yields only the scale ratio and a host state only the lyric, even though a
    // written block carries both.
    const auto& property = fromSettingsFile ? Editor::MainContentScaleRatio : Editor::SequenceDefaultLyric;
    if (! saved.hasProperty (property) || ! editorState.hasProperty (property))
        return;

    const auto& savedValue = saved.getProperty (property);
    const auto& currentValue = editorState.getProperty (property);

    // Values read back from XML arrive as text, so the type of the current value decides the
    // conversion: a saved "1.5" becomes the double 1.5 because the ratio in the tree is a double.
    // A current value of another type ends the restore.
    juce::var converted;
    if (currentValue.isString())      converted = savedValue.toString();
    else if (currentValue.isBool())   converted = (bool) savedValue;
    else if (currentValue.isInt())    converted = (int) savedValue;
    else if (currentValue.isDouble()) converted = (double) savedValue;
    else return;

    // A scale ratio that is not a usable positive number would collapse the editor: keep the current one.
    if (property == Editor::MainContentScaleRatio)
    {
        const auto ratio = (double) converted;
        if (! std::isfinite (ratio) || ratio <= 0.0)
            return;
    }

    editorState.setProperty (property, converted, nullptr);
}

} // namespace Zel::lrva
