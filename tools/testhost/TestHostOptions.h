#pragma once
#include "tools/testhost/Vst3TestHost.h"

namespace Lirava::TestHost
{

/** The test host's command line. */
struct TestHostOptions
{
    juce::String pluginPath;
    juce::String hostName { "Harbrook" };
    juce::String hostVersion { "15.0" };
    juce::File partFile;
    double sampleRate = 48000.0;
    int blockSize = 512;
    double lengthSeconds = 2.0;
    double playFromSeconds = 0.0; ///< negative: transport stopped
    double waitVoiceSeconds = 0.0; ///< above 0: wait up to this long for the voice before rendering
    bool acceptDocuments = false;  ///< accept the current legal documents in LIRAVA_SETTINGS_DIR first
    bool check = false;            ///< run the validator checks instead of a session
    bool realtime = false;         ///< render no faster than real time
    std::vector<int> blockSizes;   ///< the render's block lengths, cycled (each at most blockSize)
    std::vector<Vst3TestHost::MidiEvent> midi;
    juce::File wavFile;
    bool help = false;

    static juce::String usage();

    /** Reads the arguments (without the program name); false with a message on error. */
    bool parse (const juce::StringArray& args, juce::String& error);
};

/** Accepts the current licence agreement and privacy policy (usage-data sharing declined) in the
    settings folder that LIRAVA_SETTINGS_DIR names, so the voice may sound. Refuses, with a message,
    when that variable is not set: the user's own settings are theirs to answer. */
bool acceptDocumentsInOwnSettings (juce::String& error);

/** Runs the whole host session the options describe and writes a report to out.
    Returns the process exit code. */
int runTestHost (const TestHostOptions& options, juce::OutputStream& out);

} // namespace Lirava::TestHost
