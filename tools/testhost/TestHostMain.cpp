// lirava_test_host: plays a host with the singing-voice extension against the built plug-in.
#include "tools/testhost/TestHostOptions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    Lirava::TestHost::TestHostOptions options;
    // Set before parsing so that --plugin can replace it.
    options.pluginPath = LIRAVA_VST3_BUNDLE;
    juce::String error;

    if (! options.parse (args, error))
    {
        // Bad options end with 2 even when --help is among them, since parsing comes first.
        std::cerr << error << "\n" << Lirava::TestHost::TestHostOptions::usage();
        return 2;
    }

    if (options.help)
    {
        std::cout << Lirava::TestHost::TestHostOptions::usage();
        return 0;
    }

    // The report is gathered in memory, so nothing of it appears until the run has ended.
    juce::MemoryOutputStream report;
    const auto result = Lirava::TestHost::runTestHost (options, report);
    std::cout << report.toString();
    return result;
}
