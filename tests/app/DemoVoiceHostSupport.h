#pragma once
// The built .vst3 in the test host with the demo voicebank: the part the
// end-to-end tests sing, and a host session that is ready to sing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "AppTestSupport.h"
#include "tests/core/PitchEstimate.h"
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

/**
    How two renders of a part differ to the ear, over [from, to) seconds of the output: the
    largest difference in dB of their 50 ms levels where either is above -50 dB, and the largest
    difference in cents of each sung note's fundamental. The voice's oscillators and noise run on
    from whatever was rendered before, so two renders agree in these, not sample for sample.
*/
struct Heard
{
    double levelDb = 0.0;
    double pitchCents = 0.0;
};

inline Heard heardDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, double rate, int latency,
                              double from, double to, const std::vector<Note>& notesA, const std::vector<Note>& notesB)
{
    Heard h;
    const int window = (int) (0.05 * rate);
    const int n = std::min (a.getNumSamples(), b.getNumSamples());
    for (int start = (int) (from * rate); start + window <= std::min (n, (int) (to * rate)); start += window)
    {
        const double la = 20.0 * std::log10 (a.getRMSLevel (0, start, window) + 1e-9);
        const double lb = 20.0 * std::log10 (b.getRMSLevel (0, start, window) + 1e-9);
        if (std::max (la, lb) > -50.0)
            h.levelDb = std::max (h.levelDb, std::abs (la - lb));
    }
    for (size_t k = 0; k < notesA.size(); ++k)
    {
        const auto& na = notesA[k];
        if (na.midi < 0.0 || na.begin < from || na.end > to)
            continue;
        const int s0 = (int) std::lround ((na.begin + 0.3) * rate) + latency, s1 = (int) std::lround ((na.end - 0.1) * rate) + latency;
        const auto fa = PitchEstimate::fundamental ({ a.getReadPointer (0) + s0, a.getReadPointer (0) + s1 }, rate);
        const auto fb = PitchEstimate::fundamental ({ b.getReadPointer (0) + s0, b.getReadPointer (0) + s1 }, rate);
        const double expected = 100.0 * (notesB[k].midi - na.midi);
        h.pitchCents = std::max (h.pitchCents, std::abs (1200.0 * std::log2 (fb / fa) - expected));
    }
    return h;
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

/** A test that sings the demo voice: it stops at once, with the reason, when the build cannot read
    the demo definitions or the documents were not accepted. */
struct SessionTest : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (buildReadsDemoDefinitions());
        ASSERT_TRUE (session.accepted);
    }

    Session session;
    static constexpr double rate = 48000.0;
};

/** No sample of any channel is NaN or infinite. */
inline bool allFinite (const juce::AudioBuffer<float>& a)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (! std::isfinite (a.getSample (c, i)))
                return false;
    return true;
}
} // namespace DemoVoiceHost
