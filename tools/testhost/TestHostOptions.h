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
    std::vector<Vst3TestHost::MidiEvent> midi;
    juce::File wavFile;
    bool help = false;

    static juce::String usage();

    /** Reads the arguments (without the program name); false with a message on error. */
    bool parse (const juce::StringArray& args, juce::String& error);
};

/** Runs the whole host session the options describe and writes a report to out.
    Returns the process exit code. */
int runTestHost (const TestHostOptions& options, juce::OutputStream& out);

} // namespace Lirava::TestHost
