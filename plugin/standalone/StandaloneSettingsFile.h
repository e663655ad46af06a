#pragma once
#include <juce_core/juce_core.h>

/**
    The standalone app's own settings file, which JUCE's standalone holder opens as a
    juce::PropertiesFile and parses with XmlDocument before any of our code runs. The app's entry
    point checks it first, so that a damaged file cannot crash the app at start.
*/
namespace Zel::Utility::StandaloneSettingsFile
{
/** Where JUCE's standalone holder keeps its settings (`~/.config/Lirava Beta.settings`). */
juce::File getDefaultFile();

/** What the check did with the file. */
struct Outcome
{
    enum class Kind { kept, setAside, notSetAside };

    Kind kind = Kind::kept;
    juce::File setAsideAs; ///< the file's new name when it was set aside
    juce::String message;  ///< for stderr; empty when the file is kept
};

/** Checks the file as JUCE would read it, without ever blocking. A file that would harm the app,
    or that JUCE would read in part or not at all and so write its defaults over at quit (damaged,
    cut short, unreadable, of another kind, a pipe or device), is renamed beside itself whole
    (setAsideUnreadable), so that JUCE starts from defaults; one that cannot be renamed is
    reported as notSetAside, and must not be opened. Missing and empty files and folders are kept:
    JUCE loses nothing there. */
Outcome check (const juce::File& file);
} // namespace Zel::Utility::StandaloneSettingsFile
