// The whole road through the built .vst3: the test host hands the plug-in a
// part, the plug-in finds the demo voicebank, loads its default style, builds
// and adopts a render resource, and sings. At the host's rate: sound where the
// notes are, each sung note at its pitch, silence at the rests, and the voice's
// onset as late as the latency the plug-in reports.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "tests/core/DemoVoiceExpectations.h"
#include "tests/core/PitchEstimate.h"
#include "tools/testhost/TestHostOptions.h"
#include "tools/testhost/Vst3TestHost.h"
#include "tools/voicebankwriter/DemoVoiceBank.h"
#include "voicebank/VdefFormat.h"

namespace
{
using namespace Lirava::TestHost;
using Zel::VoiceBank::Writer::DemoVoiceBank;

struct Note
{
    double begin, end;
    double midi; ///< negative: a rest
    const char* phonemes;
};

// Rests listed as a singing-voice host lists them, with the lyric "sil" (a rest without phonemes
// would take the default lyric like any other note, and be sung). The first note starts on its
// vowel; the rests before the first and the third note end in a breath.
const std::vector<Note> part { { 0.0, 0.8, -1.0, "sil" }, { 0.8, 1.6, 57.0, "aa" }, { 1.6, 2.4, 60.0, "l iy" },
                               { 2.4, 4.0, -1.0, "sil" }, { 4.0, 4.8, 64.0, "m uw" }, { 4.8, 5.6, -1.0, "sil" } };
const Note& firstSung() { return part[1]; }

struct DemoVoiceThroughThePlugin : ::testing::TestWithParam<double>
{
    void SetUp() override
    {
        if (Zel::VoiceBank::VdefFormat::Keys::fromBuildSettings().publicKeyText != DemoVoiceBank::keyPair().publicKeyText)
            GTEST_SKIP() << "this build reads definitions with a key of its own, not the demo's";
        DemoVoiceBank::write (folders.voicebanks);
        juce::String error;
        ASSERT_TRUE (acceptDocumentsInOwnSettings (error)) << error;
        ASSERT_TRUE (host.load (LIRAVA_VST3_BUNDLE, GetParam(), 512, error)) << error;

        HostPart hostPart;
        for (const auto& n : part)
        {
            hostPart.notes.push_back (HostPart::makeNote (n.begin, n.end, std::max (0.0, n.midi), juce::StringArray::fromTokens (n.phonemes, false)));
            hostPart.notes.back().note.isRest = n.midi < 0.0 ? 1 : 0;
        }
        host.setPart (hostPart);
        ASSERT_TRUE (host.attach());
        host.notifySequenceChanged();
        latency = host.waitForVoice (60000, 0.5 * (firstSung().begin + firstSung().end));
        ASSERT_GT (latency, 0) << "the demo voice sings the part";
        audio = host.render (5.6, 0.0, {});
    }

    /** Channel 0 of what the part's stretch [from, to) became, the latency taken off. */
    std::vector<float> heard (double from, double to) const
    {
        const auto rate = GetParam();
        const auto at = [&] (double t) { return std::min (audio.getNumSamples(), (int) std::lround (t * rate) + latency); };
        const auto a = at (from), b = at (to);
        return { audio.getReadPointer (0) + a, audio.getReadPointer (0) + b };
    }

    LiravaTest::ScopedAppFolders folders;
    Vst3TestHost host;
    int latency = 0;
    juce::AudioBuffer<float> audio;
};

TEST_P (DemoVoiceThroughThePlugin, SingsEachNoteAtItsPitchAndRestsAreSilent)
{
    const auto rate = GetParam();
    for (const auto& n : part)
    {
        if (n.midi < 0.0)
            continue;
        SCOPED_TRACE (n.phonemes);
        const auto steady = heard (n.begin + 0.3, n.end - 0.1);
        EXPECT_GT (PitchEstimate::rms (steady), 0.01) << "the note is audible";
        EXPECT_NEAR (PitchEstimate::centsOff (PitchEstimate::fundamental (steady, rate), (n.midi - 69.0) * 100.0), 0.0, 20.0);
    }
    // A silent rest before singing ends in a breath (its last 0.6 s): silence before that, then softly.
    EXPECT_LT (PitchEstimate::rms (heard (2.55, 3.0)), 1e-4) << "between the notes";
    EXPECT_LT (PitchEstimate::rms (heard (3.5, 3.85)), 0.1 * PitchEstimate::rms (heard (4.3, 4.7))) << "the breath before the third note";
    EXPECT_LT (PitchEstimate::rms (heard (5.1, 5.6 - (double) latency / rate)), 1e-4) << "after the last note";
    EXPECT_LT (PitchEstimate::rms (heard (0.3, 0.7)), 0.1 * PitchEstimate::rms (heard (1.1, 1.5))) << "the breath before singing is soft";
    for (int i = 0; i < audio.getNumSamples(); ++i)
        ASSERT_EQ (audio.getSample (0, i), audio.getSample (1, i)) << "both channels carry the voice";
}

TEST_P (DemoVoiceThroughThePlugin, TheOnsetIsAsLateAsTheReportedLatency)
{
    // The voice's own rise after a note's beginning is known from the core; through the plug-in
    // the onset comes later by exactly the latency it reports, at any host rate.
    namespace E = DemoVoiceExpectations;
    const auto rate = GetParam();
    const auto at = PitchEstimate::onset (audio.getReadPointer (0), audio.getNumSamples(), (long) (0.5 * rate),
                                          (long) (0.002 * rate), E::onsetLevel);
    ASSERT_GE (at, 0) << "the voice never sounds";
    const double measuredDelay = (double) at / rate - firstSung().begin - E::onsetRiseSeconds;
    EXPECT_NEAR (measuredDelay, (double) latency / rate, E::onsetRiseTolerance) << "onset at " << (double) at / rate << " s";
}

INSTANTIATE_TEST_SUITE_P (HostRates, DemoVoiceThroughThePlugin, ::testing::Values (44100.0, 48000.0),
                          [] (const auto& info) { return std::to_string ((int) info.param) + "Hz"; });
} // namespace
