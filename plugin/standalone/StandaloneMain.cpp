// The standalone app's entry point: JUCE's own, after a check of the settings file that JUCE's
// standalone holder parses before any of our code runs (a file nested deep enough overflows
// XmlDocument's stack). Built into the standalone app only.
#include "plugin/standalone/StandaloneSettingsFile.h"

#include <juce_events/juce_events.h>

#include <cstdio>

juce::JUCEApplicationBase* juce_CreateApplication();

extern "C" int main (int argc, char* argv[])
{
    using namespace Zel::Utility;
    const auto outcome = StandaloneSettingsFile::check (StandaloneSettingsFile::getDefaultFile());

    if (outcome.message.isNotEmpty())
        std::fprintf (stderr, "%s: %s\n", JucePlugin_Name, outcome.message.toRawUTF8());

    if (outcome.kind == StandaloneSettingsFile::Outcome::Kind::notSetAside)
        return 1;

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
