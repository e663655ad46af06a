#pragma once
#include <juce_core/juce_core.h>
#include <functional>

namespace Zel::lrva
{

/** The per-user settings folder (LIRAVA_SETTINGS_DIR when set); never creates anything. */
juce::File getSettingsFolder();

/** "global.dat" in the settings folder, the folder created first when missing. */
juce::File getGlobalSettingsFile();

/** "editor.dat" in the settings folder, the folder created first when missing. */
juce::File getEditorSettingsFile();

/** Writes target through a hidden temporary file next to it and moves that into place only when
    the writer and the stream both succeeded; otherwise target keeps its old content. */
bool replaceFileContent (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writer);
bool replaceFileContent (const juce::File& target, const juce::MemoryBlock& content);

} // namespace Zel::lrva
