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

/** Writes bytes to a new sibling file that only the owner may read or write (0600), flushes it to
    disk and renames it over target, so a reader never meets a partly written file. The folder is
    not created. False, with target untouched, when any step fails. */
bool replaceFilePrivately (const juce::File& target, const juce::MemoryBlock& bytes);

/**
    An exclusive flock on "<file>.lock", shared by every process and every instance that writes
    the file. Waits at most a short time (other writers hold it for a few milliseconds); check
    isLocked before touching the file.
*/
class SettingsFileLock
{
public:
    explicit SettingsFileLock (const juce::File& file);
    /** Waits at most timeoutMs for the lock; 0 tries once. */
    SettingsFileLock (const juce::File& file, int timeoutMs);
    ~SettingsFileLock();

    bool isLocked() const noexcept { return locked; }
    /** False when the lock file could not even be opened: waiting longer will not help. */
    bool couldOpen() const noexcept { return descriptor >= 0; }

private:
    int descriptor = -1;
    bool locked = false;

    JUCE_DECLARE_NON_COPYABLE (SettingsFileLock)
};
} // namespace Zel::lrva
