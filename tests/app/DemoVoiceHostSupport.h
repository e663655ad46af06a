#pragma once
// The built .vst3 in the test host with the demo voicebank: the part the
// end-to-end tests sing, and a host session that is ready to sing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "AppTestSupport.h"
#include "tools/testhost/TestHostOptions.h"
#include "tools/testhost/Vst3TestHost.h"
#include "tools/voicebankwriter/DemoVoiceBank.h"
#include "voicebank/VdefFormat.h"

namespace DemoVoiceHost
{
struct Note
{
    double begin, end;
    double midi; ///< negative: a rest
    const char* phonemes;
};

// Rests listed as a singing-voice host lists them, with the lyric "sil" (a rest without phonemes
// would take the default lyric like any other note, and be sung). The first note starts on its
// vowel; the rests before the first and the third note end in a breath.
inline const std::vector<Note>& part()
{
    static const std::vector<Note> notes { { 0.0, 0.8, -1.0, "sil" }, { 0.8, 1.6, 57.0, "aa" }, { 1.6, 2.4, 60.0, "l iy" },
                                           { 2.4, 4.0, -1.0, "sil" }, { 4.0, 4.8, 64.0, "m uw" }, { 4.8, 5.6, -1.0, "sil" } };
    return notes;
}
inline const Note& firstSung() { return part()[1]; }
constexpr double partSeconds = 5.6;

inline Lirava::TestHost::HostPart hostPart (const std::vector<Note>& notes = part())
{
    Lirava::TestHost::HostPart p;
    for (const auto& n : notes)
    {
        p.notes.push_back (Lirava::TestHost::HostPart::makeNote (n.begin, n.end, std::max (0.0, n.midi),
                                                                 juce::StringArray::fromTokens (n.phonemes, false)));
        p.notes.back().note.isRest = n.midi < 0.0 ? 1 : 0;
    }
    return p;
}

/** The plug-in reads only definitions made with the build's key, and only the demo key's private half
    is known here. A build with a key of its own cannot sing the demo voicebank: that fails, with the
    reason, rather than leaving these suites skipped. */
inline ::testing::AssertionResult buildReadsDemoDefinitions()
{
    using Zel::VoiceBank::Writer::DemoVoiceBank;
    const auto buildKey = Zel::VoiceBank::VdefFormat::Keys::fromBuildSettings().publicKeyText;
    if (buildKey == DemoVoiceBank::keyPair().publicKeyText)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure()
           << "this build reads definitions of the key \"" << buildKey << "\" (LIRAVA_VDEF_PUBLIC_KEY), not the demo "
           << "voicebank's \"" << DemoVoiceBank::keyPair().publicKeyText << "\", so the plug-in cannot read the demo "
           << "voicebank; run the suites that sing it in a build with the default key";
}

/** The plug-in loaded at a rate, given the part and attached; the caller's folders hold the voicebank. */
inline void loadAndAttach (Lirava::TestHost::Vst3TestHost& host, double rate, const Lirava::TestHost::HostPart& p = hostPart())
{
    juce::String error;
    ASSERT_TRUE (host.load (LIRAVA_VST3_BUNDLE, rate, 512, error)) << error;
    host.setPart (p);
    ASSERT_TRUE (host.attach());
    host.notifySequenceChanged();
}

/** Waits until the voice sings the part; its latency in samples, or -1. */
inline int waitUntilSinging (Lirava::TestHost::Vst3TestHost& host, int timeoutMs = 60000)
{
    return host.waitForVoice (timeoutMs, 0.5 * (firstSung().begin + firstSung().end));
}

/** Private folders, the demo voicebank in them and the documents accepted. */
struct Session
{
    Session()
    {
        Zel::VoiceBank::Writer::DemoVoiceBank::write (folders.voicebanks);
        juce::String error;
        accepted = Lirava::TestHost::acceptDocumentsInOwnSettings (error);
        EXPECT_TRUE (accepted) << error;
    }

    LiravaTest::ScopedAppFolders folders;
    bool accepted = false;
};
} // namespace DemoVoiceHost
