// Writes the demo voicebank (docs/demo-voicebank.md) into a voicebank folder.
#include "tools/voicebankwriter/DemoVoiceBank.h"

#include <iostream>

namespace
{
// Hands the exit code back so that main can print the text and leave in one statement: 2 for a
// wrong command line, 0 when help was asked for.
int usage (int code)
{
    std::cerr << "usage: lirava_demo_voice FOLDER     write the demo voicebank into FOLDER (made when missing),\n"
                 "                                   with order.txt and default.txt naming it\n"
                 "       lirava_demo_voice --new-key [SEED]   print a fresh 64-bit definition key pair\n";
    return code;
}
} // namespace

int main (int argc, char** argv)
{
    using Zel::VoiceBank::Writer::DemoVoiceBank;
    if (argc < 2)
        return usage (2);
    const juce::String first (argv[1]);
    if (first == "--help" || first == "-h")
        return usage (0);
    // Tested before the general check for a leading dash below, which would otherwise reject this
    // option as a usage error.
    if (first == "--new-key")
    {
        // Without a second argument the seed is 1. Text that doesn't start with a number reads as
        // 0.
        const int seed = argc > 2 ? juce::String (argv[2]).getIntValue() : 1;
        const auto pair = Zel::VoiceBank::Writer::generateKeyPair (seed);
        std::cout << "public  " << pair.publicKeyText << "\nprivate " << pair.privateKeyText << "\n";
        return 0;
    }
    if (first.startsWith ("-") || argc > 2)
        return usage (2);

    // A relative folder is resolved against the working directory, while an absolute path is taken
    // as it stands.
    const auto root = juce::File::getCurrentWorkingDirectory().getChildFile (first);
    try
    {
        const auto definition = DemoVoiceBank::write (root);
        std::cout << "demo voicebank: " << definition.getFullPathName() << "\n"
                  << "styles: Singing " << DemoVoiceBank::singingStyleGuid << ", Straight "
                  << DemoVoiceBank::straightStyleGuid << "\n"
                  << "set LIRAVA_VOICEBANK_ROOT=" << root.getFullPathName() << " for the plug-in to find it\n";
    }
    catch (const std::exception& e)
    {
        // A failed write ends with exit code 1, so a script can tell it from the 2 of a wrong
        // command line.
        std::cerr << "lirava_demo_voice: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
