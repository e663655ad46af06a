#pragma once
// What the JUCE-side fuzz targets share: a logger that keeps quiet, and settings and voicebanks in
// scratch folders, never in the home folder.
#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdlib>
#include <limits>

namespace LiravaFuzz
{
/** Refusals of damaged input are logged; thousands a second would drown the fuzzer's own output. */
struct QuietLogger final : juce::Logger
{
    void logMessage (const juce::String&) override {}
};

/** <temp>/<prefix>-<now>/<name>, created. */
inline juce::File makeScratchFolder (const char* prefix, const char* name)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile (juce::String (prefix) + "-" + juce::String (juce::Time::currentTimeMillis()))
                      .getChildFile (name);
    folder.createDirectory();
    return folder;
}

/** Points the settings and voicebank folders at fresh scratch folders (before anything reads them). */
inline void useScratchFolders (const char* prefix)
{
    ::setenv ("LIRAVA_SETTINGS_DIR", makeScratchFolder (prefix, "settings").getFullPathName().toRawUTF8(), 1);
    ::setenv ("LIRAVA_VOICEBANK_ROOT", makeScratchFolder (prefix, "voicebanks").getFullPathName().toRawUTF8(), 1);
}

/** With LIRAVA_FUZZ_SEED_DIR set, writes the seeds into that folder and exits, so the corpus always
    matches what the current build saves; without it, returns. */
template <typename WriteSeeds>
void writeSeedsIfAsked (WriteSeeds&& writeSeeds)
{
    if (const char* seeds = std::getenv ("LIRAVA_FUZZ_SEED_DIR"))
    {
        writeSeeds (juce::File (seeds));
        std::exit (0);
    }
}

/** JUCE takes a state's size as an int. */
inline bool fitsAnInt (std::size_t size) noexcept
{
    return size <= (std::size_t) std::numeric_limits<int>::max();
}
} // namespace LiravaFuzz
