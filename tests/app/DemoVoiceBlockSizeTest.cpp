// The same part through the built .vst3 at every block size a host may play or bounce at: the voice
// comes out the same, sample for sample. A fresh instance for each, waited for the same way, so
// each has rendered the same stretch before the part.
#include <gtest/gtest.h>

#include "tests/app/DemoVoiceHostSupport.h"

#include <cmath>
#include <vector>

namespace
{
using namespace Lirava::TestHost;
using namespace DemoVoiceHost;

struct Blocks
{
    const char* name;
    int prepared;
    std::vector<int> sizes; ///< empty: every block the prepared size
};

const Blocks blockCases[] = {
    { "1", 1, {} }, { "31", 31, {} }, { "64", 64, {} }, { "4096", 4096, {} },
    { "varying", 512, { 64, 7, 512, 1, 200, 333, 128, 509 } },
};

struct DemoVoiceBlockSizes : ::testing::TestWithParam<double>
{
    void SetUp() override
    {
        ASSERT_TRUE (buildReadsDemoDefinitions());
        ASSERT_TRUE (session.accepted);
    }

    /** The whole part sung from its start, by a fresh instance. */
    juce::AudioBuffer<float> sing (int prepared, const std::vector<int>& sizes, int& latency)
    {
        Vst3TestHost host;
        juce::String error;
        EXPECT_TRUE (host.load (LIRAVA_VST3_BUNDLE, GetParam(), prepared, error)) << error;
        if (host.getInstance() == nullptr)
            return {};
        host.setBlockSizes (sizes);
        host.setPart (hostPart());
        EXPECT_TRUE (host.attach());
        host.notifySequenceChanged();
        latency = waitUntilSinging (host);
        if (latency <= 0)
            return {};
        return host.render (partSeconds, 0.0, {});
    }

    Session session;
};
} // namespace

TEST_P (DemoVoiceBlockSizes, TheVoiceIsTheSameSampleForSampleAtEveryBlockSize)
{
    int latency = 0;
    const auto reference = sing (512, {}, latency);
    ASSERT_GT (latency, 0) << "the demo voice sings the part in blocks of 512";
    ASSERT_GT (reference.getRMSLevel (0, 0, reference.getNumSamples()), 0.01f) << "and is heard";

    for (const auto& c : blockCases)
    {
        SCOPED_TRACE (juce::String ("blocks of ") + c.name);
        int caseLatency = 0;
        const auto audio = sing (c.prepared, c.sizes, caseLatency);
        ASSERT_EQ (caseLatency, latency);
        ASSERT_EQ (audio.getNumSamples(), reference.getNumSamples());
        ASSERT_EQ (audio.getNumChannels(), reference.getNumChannels());

        int differing = 0, first = -1;
        double error = 0.0, energy = 0.0;
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const double a = audio.getSample (0, i), r = reference.getSample (0, i);
            if (a != r && differing++ == 0)
                first = i;
            error += (a - r) * (a - r);
            energy += r * r;
        }
        EXPECT_EQ (differing, 0) << "first at " << (double) first / GetParam() << " s, error "
                                 << 10.0 * std::log10 (error / energy + 1e-30) << " dB below the voice";
        for (int ch = 1; ch < audio.getNumChannels(); ++ch)
            EXPECT_EQ (0, std::memcmp (audio.getReadPointer (ch), audio.getReadPointer (0), sizeof (float) * (size_t) audio.getNumSamples()));
    }
}

INSTANTIATE_TEST_SUITE_P (HostRates, DemoVoiceBlockSizes, ::testing::Values (44100.0, 48000.0),
                          [] (const auto& test) { return std::to_string ((int) test.param) + "Hz"; });
