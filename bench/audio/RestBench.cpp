// What a block costs the built .vst3 while nothing sounds, against a block that sings and a block of
// an instance with no voicebank: the test host's whole process call at 48000 Hz, the demo voicebank
// (engine kind 0) and the writer's voicebanks of the vocoder kinds 1 and 2. Rows: no voicebank
// loaded (transport stopped, and playing), for each kind part loaded and stopped and part loaded and
// playing inside a long rest between notes, singing (the demo voice). Not a test.
// Arguments: [seconds per repetition (10)] [repetitions (3)] [block (512)] [rows: "all", or "rest" for
// the two rows at rest alone, to profile them] [bundle (the build's .vst3), to measure another build]
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "tools/testhost/TestHostOptions.h"
#include "tools/testhost/Vst3TestHost.h"
#include "tools/voicebankwriter/DemoVoiceBank.h"
#include "tools/voicebankwriter/KindVoiceBank.h"

namespace
{
using Lirava::TestHost::HostPart;
using Lirava::TestHost::Vst3TestHost;
using Clock = std::chrono::steady_clock;

constexpr double rate = 48000.0;
constexpr double restFrom = 1.5, restTo = 200.0;
/** Seconds rendered before a row at rest is measured: the effect chain's compressors take some 15 s
    after a loud note before their gain reduction stops changing. */
constexpr double restSettle = 20.0;

/** Two sung notes, a rest of over three minutes, one note more; the writer's voices know "k" and "a" only. */
HostPart restPart (int kind = 0)
{
    HostPart p;
    const auto rest = [&] (double from, double to) {
        auto r = HostPart::makeNote (from, to, 0.0, juce::StringArray ("sil"));
        r.note.isRest = 1;
        p.notes.push_back (r);
    };
    rest (0.0, 0.5);
    const bool demo = kind == 0;
    p.notes.push_back (HostPart::makeNote (0.5, 1.0, 57.0, juce::StringArray::fromTokens (demo ? "aa" : "a", false)));
    p.notes.push_back (HostPart::makeNote (1.0, restFrom, 60.0, juce::StringArray::fromTokens (demo ? "l iy" : "k a", false)));
    rest (restFrom, restTo);
    p.notes.push_back (HostPart::makeNote (restTo, restTo + 0.5, 64.0, juce::StringArray::fromTokens (demo ? "m uw" : "k a", false)));
    rest (restTo + 0.5, restTo + 1.0);
    return p;
}

/** Notes of 0.6 s with rests of 0.1 s between them: the voice sings nearly all the time. */
HostPart singingPart (double seconds)
{
    static const char* const lyrics[] = { "aa", "l iy", "m uw", "n ae" };
    static const double pitches[] = { 57.0, 60.0, 64.0, 62.0 };
    HostPart p;
    int i = 0;
    for (double t = 0.0; t + 0.7 <= seconds; t += 0.7, ++i)
    {
        p.notes.push_back (HostPart::makeNote (t, t + 0.6, pitches[i % 4], juce::StringArray::fromTokens (lyrics[i % 4], false)));
        auto gap = HostPart::makeNote (t + 0.6, t + 0.7, 0.0, juce::StringArray ("sil"));
        gap.note.isRest = 1;
        p.notes.push_back (gap);
    }
    return p;
}

juce::String bundle = LIRAVA_VST3_BUNDLE;

bool load (Vst3TestHost& host, int block, const HostPart& part, bool waitForVoice)
{
    juce::String error;
    if (! host.load (bundle, rate, block, error))
    {
        std::printf ("the plug-in could not be loaded: %s\n", error.toRawUTF8());
        return false;
    }
    host.setPart (part);
    if (! host.attach())
        return false;
    host.notifySequenceChanged();
    return ! waitForVoice || host.waitForVoice (60000, 0.75) > 0;
}

struct Row
{
    double bestUs = 0.0, medianUs = 0.0, peak = 0.0;
};

/** Microseconds per block, best and median of the repetitions, rendering from playFrom (negative: stopped). */
Row measure (Vst3TestHost& host, int block, double seconds, double playFrom, int repetitions, double settle)
{
    host.render (settle, playFrom, {}); // the tail of whatever came before rings out
    std::vector<double> us;
    double peak = 0.0;
    for (int r = 0; r < repetitions; ++r)
    {
        const auto start = Clock::now();
        const auto audio = host.render (seconds, playFrom < 0.0 ? playFrom : playFrom + settle, {});
        const double elapsed = std::chrono::duration<double> (Clock::now() - start).count();
        us.push_back (elapsed / (seconds * rate / block) * 1e6);
        peak = std::max (peak, (double) audio.getMagnitude (0, 0, audio.getNumSamples()));
    }
    std::sort (us.begin(), us.end());
    return { us.front(), us[us.size() / 2], peak };
}

void print (const char* what, const Row& row, int block)
{
    std::printf ("| %s | %.2f | %.2f | %.3f | %.4f |\n", what, row.bestUs, row.medianUs, row.bestUs / (block / rate * 1e6) * 100.0, row.peak);
    std::fflush (stdout);
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max (1.0, std::atof (argv[1])) : 10.0;
    const int repetitions = argc > 2 ? std::max (1, std::atoi (argv[2])) : 3;
    const int block = argc > 3 ? std::clamp (std::atoi (argv[3]), 16, 4096) : 512;
    const bool restOnly = argc > 4 && juce::String (argv[4]) == "rest";
    if (argc > 5)
        bundle = argv[5];

    juce::ScopedJuceInitialiser_GUI juceRuntime;

    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lirava-rest-bench-" + juce::Uuid().toString());
    const auto settings = root.getChildFile ("settings"), voicebanks = root.getChildFile ("voicebanks"), none = root.getChildFile ("none");
    none.createDirectory();
    ::setenv ("LIRAVA_SETTINGS_DIR", settings.getFullPathName().toRawUTF8(), 1);
    juce::String error;
    if (! Lirava::TestHost::acceptDocumentsInOwnSettings (error))
    {
        std::printf ("documents not accepted: %s\n", error.toRawUTF8());
        root.deleteRecursively();
        return 1;
    }

    std::printf ("%.0f Hz, blocks of %d, %.0f s per repetition, %d repetitions; the whole process call\n\n", rate, block, seconds, repetitions);
    std::printf ("| instance | us per block (best) | us per block (median) | share of a core %% (best) | output peak |\n|---|---|---|---|---|\n");
    if (! restOnly)
    {
        // First, before any voicebank is written: the folder the plug-in scans is empty.
        ::setenv ("LIRAVA_VOICEBANK_ROOT", none.getFullPathName().toRawUTF8(), 1);
        Vst3TestHost host;
        if (load (host, block, restPart(), false))
        {
            host.render (1.0, -1.0, {});
            print ("no voicebank loaded, stopped", measure (host, block, seconds, -1.0, repetitions, restSettle), block);
            print ("no voicebank loaded, playing", measure (host, block, seconds, 0.0, repetitions, restSettle), block);
        }
    }

    for (const int kind : { 0, 1, 2 })
    {
        // One voicebank in the scanned folder at a time: the plug-in sings the default one.
        const auto folder = voicebanks.getChildFile ("kind" + juce::String (kind));
        ::setenv ("LIRAVA_VOICEBANK_ROOT", folder.getFullPathName().toRawUTF8(), 1);
        Zel::VoiceBank::Writer::KindVoiceBank::write (kind, folder);
        Vst3TestHost host;
        const juce::String what = "kind " + juce::String (kind) + (kind == 0 ? " (demo)" : "") + ", part loaded, ";
        if (load (host, block, restPart (kind), true))
        {
            print ((what + "stopped").toRawUTF8(), measure (host, block, seconds, -1.0, repetitions, restSettle), block);
            print ((what + "between notes").toRawUTF8(), measure (host, block, seconds, restFrom + 1.0, repetitions, restSettle), block);
        }
        else
            std::printf ("the kind %d voice never sang the rest part\n", kind);
    }
    if (! restOnly)
    {
        ::setenv ("LIRAVA_VOICEBANK_ROOT", voicebanks.getChildFile ("kind0").getFullPathName().toRawUTF8(), 1);
        Vst3TestHost host;
        if (load (host, block, singingPart (seconds + 3.0), true))
            print ("part loaded, singing", measure (host, block, seconds, 0.0, repetitions, 2.0), block);
        else
            std::printf ("the voice never sang the singing part\n");
    }
    root.deleteRecursively();
    return 0;
}
