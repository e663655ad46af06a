// The whole plug-in as a host runs it: the built .vst3 in the test host with the demo
// voicebank, at 48000 Hz. Real-time factor per instance at two block sizes, resident
// memory per instance, and the time from a fresh choice of singer style to its first
// sung note. Not a test: run by hand or by scripts/bench.sh (see bench/README.md).
// Arguments: [seconds rendered per repetition (20)] [repetitions (3)] [instances for memory (4)]
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tools/testhost/TestHostOptions.h"
#include "tools/testhost/Vst3TestHost.h"
#include "tools/voicebankwriter/DemoVoiceBank.h"

namespace
{
using Lirava::TestHost::HostPart;
using Lirava::TestHost::Vst3TestHost;
using Clock = std::chrono::steady_clock;

constexpr double rate = 48000.0;

/** Sung notes of 0.6 s with short rests between them, over the given length: the voice sings most of the time. */
HostPart benchPart (double seconds)
{
    static const char* const lyrics[] = { "aa", "l iy", "m uw", "n ae" };
    static const double pitches[] = { 57.0, 60.0, 64.0, 62.0 };
    HostPart p;
    auto rest = HostPart::makeNote (0.0, 0.5, 0.0, juce::StringArray ("sil"));
    rest.note.isRest = 1;
    p.notes.push_back (rest);
    int i = 0;
    for (double t = 0.5; t + 0.7 <= seconds; t += 0.7, ++i)
    {
        p.notes.push_back (HostPart::makeNote (t, t + 0.6, pitches[i % 4], juce::StringArray::fromTokens (lyrics[i % 4], false)));
        auto gap = HostPart::makeNote (t + 0.6, t + 0.7, 0.0, juce::StringArray ("sil"));
        gap.note.isRest = 1;
        p.notes.push_back (gap);
    }
    return p;
}

double residentMegabytes()
{
    std::ifstream status ("/proc/self/status");
    std::string key;
    while (status >> key)
    {
        if (key == "VmRSS:")
        {
            double kb = 0.0;
            status >> kb;
            return kb / 1024.0;
        }
        status.ignore (1 << 12, '\n');
    }
    return 0.0;
}

/** Resident kB per mapping of this process, keyed by file (or [heap], [stack], anonymous) and
    permissions; what the first instance adds shows where its memory goes. */
std::map<std::string, double> residentByMapping()
{
    std::map<std::string, double> kb;
    std::ifstream smaps ("/proc/self/smaps");
    std::string line, key;
    while (std::getline (smaps, line))
    {
        std::istringstream fields (line);
        std::string first;
        fields >> first;
        if (first.find ('-') != std::string::npos && first.back() != ':')
        {
            std::string perms, offset, device, inode, path;
            fields >> perms >> offset >> device >> inode;
            std::getline (fields >> std::ws, path);
            if (path.empty())
                path = "anonymous";
            else if (const auto slash = path.rfind ('/'); slash != std::string::npos)
                path = path.substr (slash + 1);
            key = path + " " + perms;
        }
        else if (first == "Rss:")
        {
            double value = 0.0;
            fields >> value;
            kb[key] += value;
        }
    }
    return kb;
}

/** The mappings that grew most from before to after, largest first. */
void printGrowth (const char* title, const std::map<std::string, double>& before, const std::map<std::string, double>& after, double scale)
{
    std::vector<std::pair<double, std::string>> grown;
    for (const auto& [key, kb] : after)
    {
        const auto was = before.find (key);
        grown.emplace_back ((kb - (was != before.end() ? was->second : 0.0)) / scale, key);
    }
    std::sort (grown.begin(), grown.end(), [] (const auto& a, const auto& b) { return a.first > b.first; });
    std::printf ("\n| %s: mapping | MB |\n|---|---|\n", title);
    for (size_t i = 0; i < grown.size() && i < 12 && grown[i].first >= 0.05 * 1024.0; ++i)
        std::printf ("| %s | %.2f |\n", grown[i].second.c_str(), grown[i].first / 1024.0);
}

/** Loads, attaches and waits until the voice sings; seconds from attaching to the first non-silent
    block inside the first sung note, or a negative value when it never sings. */
double loadUntilSinging (Vst3TestHost& host, int blockSize, const HostPart& part)
{
    juce::String error;
    if (! host.load (LIRAVA_VST3_BUNDLE, rate, blockSize, error))
    {
        std::printf ("the plug-in could not be loaded: %s\n", error.toRawUTF8());
        return -1.0;
    }
    host.setPart (part);
    const auto start = Clock::now();
    if (! host.attach())
        return -1.0;
    host.notifySequenceChanged();
    if (host.waitForVoice (60000, 0.8) <= 0)
        return -1.0;
    return std::chrono::duration<double> (Clock::now() - start).count();
}

void realTimeFactor (int blockSize, double seconds, int repetitions)
{
    Vst3TestHost host;
    if (loadUntilSinging (host, blockSize, benchPart (seconds)) < 0.0)
    {
        std::printf ("| %d | the voice never sang | |\n", blockSize);
        return;
    }
    std::vector<double> factors;
    for (int r = 0; r < repetitions; ++r)
    {
        const auto start = Clock::now();
        const auto audio = host.render (seconds, 0.0, {});
        const double elapsed = std::chrono::duration<double> (Clock::now() - start).count();
        factors.push_back (elapsed / seconds);
        if (audio.getMagnitude (0, 0, audio.getNumSamples()) < 0.01f)
            std::printf ("(block %d, repetition %d: the render was silent)\n", blockSize, r);
    }
    std::sort (factors.begin(), factors.end());
    std::printf ("| %d | %.4f | %.4f |\n", blockSize, factors.front(), factors[factors.size() / 2]);
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max (2.0, std::atof (argv[1])) : 20.0;
    const int repetitions = argc > 2 ? std::max (1, std::atoi (argv[2])) : 3;
    const int instances = argc > 3 ? std::max (2, std::atoi (argv[3])) : 4;

    juce::ScopedJuceInitialiser_GUI juceRuntime;

    // Private folders with the demo voicebank, as the plug-in finds them through its environment.
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lirava-plugin-bench-" + juce::Uuid().toString());
    const auto settings = root.getChildFile ("settings"), voicebanks = root.getChildFile ("voicebanks");
    ::setenv ("LIRAVA_SETTINGS_DIR", settings.getFullPathName().toRawUTF8(), 1);
    ::setenv ("LIRAVA_VOICEBANK_ROOT", voicebanks.getFullPathName().toRawUTF8(), 1);
    Zel::VoiceBank::Writer::DemoVoiceBank::write (voicebanks);
    juce::String error;
    if (! Lirava::TestHost::acceptDocumentsInOwnSettings (error))
    {
        std::printf ("documents not accepted: %s\n", error.toRawUTF8());
        root.deleteRecursively();
        return 1;
    }

    // Resident memory: the first instance carries the bundle and what instances share.
    const double before = residentMegabytes();
    const auto mappingsBefore = residentByMapping();
    std::map<std::string, double> mappingsFirst;
    std::vector<std::unique_ptr<Vst3TestHost>> hosts;
    std::vector<double> after;
    for (int i = 0; i < instances; ++i)
    {
        hosts.push_back (std::make_unique<Vst3TestHost>());
        if (loadUntilSinging (*hosts.back(), 512, benchPart (seconds)) < 0.0)
            std::printf ("instance %d never sang\n", i);
        hosts.back()->render (1.0, 0.0, {});
        after.push_back (residentMegabytes());
        if (i == 0)
            mappingsFirst = residentByMapping();
    }
    std::printf ("\n| resident memory | MB |\n|---|---|\n");
    std::printf ("| before any instance | %.1f |\n| first instance (with the bundle and what instances share) | %.1f |\n", before, after.front() - before);
    std::printf ("| each further instance (mean of %d) | %.1f |\n", instances - 1, (after.back() - after.front()) / (instances - 1));
    printGrowth ("first instance", mappingsBefore, mappingsFirst, 1.0);
    printGrowth ("each further instance", mappingsFirst, residentByMapping(), instances - 1);

    hosts.clear();

    std::printf ("demo voicebank (engine kind 0), %.0f Hz, %.0f s of part per repetition, %d repetitions\n\n", rate, seconds, repetitions);
    std::printf ("| host block | real-time factor (best) | real-time factor (median) |\n|---|---|---|\n");
    for (const int block : { 64, 512 })
        realTimeFactor (block, seconds, repetitions);

    // A fresh choice of style: attach with the voicebank's default style chosen, until its first note sounds.
    std::printf ("\n| choice of singer style to first sung note | seconds |\n|---|---|\n");
    std::vector<double> firstNote;
    for (int r = 0; r < repetitions; ++r)
    {
        Vst3TestHost host;
        firstNote.push_back (loadUntilSinging (host, 512, benchPart (5.0)));
    }
    std::sort (firstNote.begin(), firstNote.end());
    std::printf ("| best / median / worst | %.3f / %.3f / %.3f |\n", firstNote.front(), firstNote[firstNote.size() / 2], firstNote.back());

    root.deleteRecursively();
    return 0;
}
