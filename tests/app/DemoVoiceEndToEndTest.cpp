// The whole road through the built .vst3: the test host hands the plug-in a
// part, the plug-in finds the demo voicebank, loads its default style, builds
// and adopts a render resource, and sings. At the host's rate: sound where the
// notes are, each sung note at its pitch, silence at the rests, and the voice's
// onset as late as the latency the plug-in reports. Every block the plug-in
// renders, from the first while it loads to the last of the part, is a process
// call the test host makes itself and marks as the audio thread: nothing inside
// it allocates, frees, locks, waits, sleeps or does I/O, but for JUCE's named
// wrapper lock (tests/app/ProcessCallCounting.h).
#include <gtest/gtest.h>

#include "tests/app/DemoVoiceHostSupport.h"
#include "tests/app/ProcessCallCounting.h"
#include "tests/core/DemoVoiceExpectations.h"
#include "tests/core/PitchEstimate.h"
#include "tools/testsupport/RealtimeGuard.h"

namespace
{
using namespace Lirava::TestHost;
using namespace DemoVoiceHost;

struct DemoVoiceThroughThePlugin : ::testing::TestWithParam<double>
{
    void SetUp() override
    {
        ASSERT_TRUE (buildReadsDemoDefinitions());
        ASSERT_TRUE (session.accepted);
        ASSERT_NO_FATAL_FAILURE (loadAndAttach (host, GetParam()));
        counter = std::make_unique<LiravaTest::ProcessCallCounter> (host);
        if (LiravaTest::isRealtimeInterposerActive())
        {
            ASSERT_TRUE (counter->learnWrapperLock());
        }
        latency = waitUntilSinging (host);
        whileLoading = counter->totals();
        ASSERT_GT (latency, 0) << "the demo voice sings the part";
        counter->reset();
        audio = host.render (partSeconds, 0.0, {});
        whileSinging = counter->totals();
        counter.reset();
    }

    /** Channel 0 of what the part's stretch [from, to) became, the latency taken off. */
    std::vector<float> heard (double from, double to) const
    {
        const auto rate = GetParam();
        const auto at = [&] (double t) { return std::min (audio.getNumSamples(), (int) std::lround (t * rate) + latency); };
        const auto a = at (from), b = at (to);
        return { audio.getReadPointer (0) + a, audio.getReadPointer (0) + b };
    }

    Session session;
    Vst3TestHost host;
    std::unique_ptr<LiravaTest::ProcessCallCounter> counter;
    int latency = 0;
    juce::AudioBuffer<float> audio;
    LiravaTest::ProcessCallCounter::Totals whileLoading, whileSinging;
};

TEST_P (DemoVoiceThroughThePlugin, TheAudioThreadDoesNothingForbidden)
{
    LIRAVA_REQUIRE_REALTIME_INTERPOSER();
    for (const auto* stretch : { &whileLoading, &whileSinging })
    {
        SCOPED_TRACE (stretch == &whileLoading ? "blocks while the voice loads and is adopted" : "blocks of the sung part");
        ASSERT_GT (stretch->calls, 0u);
        EXPECT_TRUE (stretch->counts.isClean()) << stretch->counts;
        EXPECT_EQ (stretch->callsWithWrapperLockNotOnce, 0u) << "the wrapper's lock, once in every call";
    }
}

TEST_P (DemoVoiceThroughThePlugin, SingsEachNoteAtItsPitchAndRestsAreSilent)
{
    const auto rate = GetParam();
    for (const auto& n : part())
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
                          [] (const auto& test) { return std::to_string ((int) test.param) + "Hz"; });
} // namespace
