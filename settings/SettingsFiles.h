#pragma once
#include <juce_core/juce_core.h>
#include <functional>

namespace Zel::lrva
{
/** Folders below the user application-data folder that hold the per-user settings. */
inline constexpr const char* settingsFolderSubPath = "Tessaly/LiravaBeta";

/** Environment variable that, when set and not empty, replaces the settings folder. */
inline constexpr const char* settingsFolderVariable = "LIRAVA_SETTINGS_DIR";

/** The per-user settings folder shared by every plug-in instance. Creates nothing. */
juce::File getSettingsFolder();

/** "global.dat" in the settings folder; the folder (and its parents) is made first when missing. */
juce::File getGlobalSettingsFile();

/** "editor.dat" in the settings folder; the folder (and its parents) is made first when missing. */
juce::File getEditorSettingsFile();

/** Writes target through a hidden temporary file next to it and moves that into place only when
    the writer and the stream both succeeded; otherwise target keeps its old content. */
bool replaceFileContent (const juce::File& target, const std::function<bool (juce::OutputStream&)>& writer);
bool replaceFileContent (const juce::File& target, const juce::MemoryBlock& content);
} // namespace Zel::lrva
