// The guide tone against the voice through the built .vst3: a host compensates the latency the
// plug-in reports, so every output the plug-in makes must come out that late, the guide tone of a
// note at the very sample the voice's note starts.
#include <gtest/gtest.h>

#include "tests/app/DemoVoiceHostSupport.h"
#include "tests/core/DemoVoiceExpectations.h"
#include "tests/core/PitchEstimate.h"

#include <cmath>

namespace
{
using namespace Lirava::TestHost;
using namespace DemoVoiceHost;

struct DemoVoiceGuideTone : SessionTest
{
    /** The first sample after from whose magnitude passes level; -1 when none does. */
    static long firstAbove (const juce::AudioBuffer<float>& audio, long from, float level)
    {
        for (long i = std::max (0L, from); i < audio.getNumSamples(); ++i)
            if (std::abs (audio.getSample (0, (int) i)) > level)
                return i;
        return -1;
    }
};
} // namespace

TEST_F (DemoVoiceGuideTone, ANotesGuideToneStartsWhereItsVoiceStarts)
{
    namespace E = DemoVoiceExpectations;
    Vst3TestHost host;
    ASSERT_NO_FATAL_FAILURE (loadAndAttach (host, rate));
    const int latency = waitUntilSinging (host);
    ASSERT_GT (latency, 0) << "the demo voice sings the part";
    ASSERT_EQ (host.getInstance()->getLatencySamples(), latency);

    const auto noteBegin = (long) std::lround (firstSung().begin * rate);

    // The voice alone: the part sung from its start, no MIDI.
    const auto sung = host.render (2.0, 0.0, {});
    const auto voiceOnset = PitchEstimate::onset (sung.getReadPointer (0), sung.getNumSamples(), (long) (0.5 * rate),
                                                  (long) (0.002 * rate), E::onsetLevel);
    ASSERT_GE (voiceOnset, 0) << "the voice never sounds";
    const double voiceStart = (double) voiceOnset - E::onsetRiseSeconds * rate; // where its note starts in the output

    // The guide tone alone: the same note's MIDI (a pitch the part does not sing, so nothing is
    // withheld) at the note's time, the transport stopped so the voice is silent.
    const auto guided = host.render (2.0, -1.0, { { firstSung().begin, juce::MidiMessage::noteOn (1, 81, 1.0f) },
                                                  { firstSung().end, juce::MidiMessage::noteOff (1, 81) } });
    // (Its first moments still carry the sung render's fade as the transport stops.)
    const auto quietFrom = (long) std::lround (0.4 * rate);
    ASSERT_LT (guided.getMagnitude (0, (int) quietFrom, (int) (noteBegin - quietFrom)), 1.0e-6f) << "silent before the note";
    const auto guideStart = firstAbove (guided, quietFrom, 1.0e-6f);
    ASSERT_GE (guideStart, 0) << "the guide tone never sounds";

    // Exactly the latency a host reads (the tone's first sample or two are its envelope's zero).
    EXPECT_GE (guideStart, noteBegin + latency);
    EXPECT_LE (guideStart, noteBegin + latency + 2);
    // And with the voice: one sample of the compensated output, within how exactly the voice's own
    // start is known.
    EXPECT_NEAR ((double) guideStart, voiceStart, E::onsetRiseTolerance * rate)
        << "voice at " << voiceStart / rate << " s, guide tone at " << (double) guideStart / rate << " s";
}
