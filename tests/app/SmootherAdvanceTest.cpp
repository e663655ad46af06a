// The shortcuts of the audio path at rest step their smoothers and followers in closed form: a glide
// that has fallen into a short cycle is run only through the remainder, a follower of silence that
// holds its value is not run at all. Both must leave the bits that running every sample leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/EnvelopeFollower.h"
#include "engine/SecondOrderSmoother.h"

namespace
{
namespace SmootherAdvance
{
template <typename T>
bool sameBytes (const T& a, const T& b)
{
    return std::memcmp (&a, &b, sizeof (T)) == 0;
}

struct Glide
{
    const char* name;
    float rate;
    float from, to;
    bool flushDenormals;
    bool endsInShortCycle = true;
};

const std::vector<Glide>& glides()
{
    static const std::vector<Glide> table {
        { "output gain to -300 dB at 48000 Hz", 48000.0f, 0.0f, -300.0f, true },
        { "output gain back to 0 dB at 44100 Hz: a cycle too long to look for", 44100.0f, -300.0f, 0.0f, true, false },
        { "output gain to +12 dB at 96000 Hz", 96000.0f, -3.0f, 12.0f, true },
        { "presence mix to 0.316 at 32000 Hz", 32000.0f, 1.0f, 0.31622776f, true },
        { "presence mix to 0 at 22050 Hz, denormals kept", 22050.0f, 1.0f, 0.0f, false },
    };
    return table;
}

TEST (SmootherAdvance, AdvancingGivesTheStateOfRunningEverySample)
{
    for (const auto& g : glides())
    {
        const juce::ScopedNoDenormals flush;
        if (! g.flushDenormals)
            juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);
        Zel::SecondOrderSmoother smoother;
        smoother.prepareForOutput (g.rate);
        for (int i = 0; i < 2000; ++i)
            smoother.process (g.from);

        // From the start of the glide, through its middle, to long after it has come to its end.
        bool cycled = false;
        for (const int n : { 1, 7, 64, 512, 4096, 60000, 250000, 4096, 3, 1000 })
        {
            auto ran = smoother;
            for (int i = 0; i < n; ++i)
                ran.process (g.to);
            smoother.advance (g.to, n);
            ASSERT_TRUE (sameBytes (smoother, ran)) << g.name << ": after " << n << " samples more";

            auto probe = smoother;
            for (int k = 1; k <= Zel::SecondOrderSmoother::longestCycle && ! cycled; ++k)
            {
                probe.process (g.to);
                cycled = sameBytes (probe, smoother);
            }
        }
        // What makes the shortcut pay: most glides end in a cycle it can find.
        EXPECT_EQ (cycled, g.endsInShortCycle) << g.name << ": no cycle of at most " << Zel::SecondOrderSmoother::longestCycle << " samples";
        if (! g.flushDenormals)
            juce::FloatVectorOperations::disableDenormalisedNumberSupport (true);
    }
}

TEST (SmootherAdvance, AFollowerHeldBySilenceStaysWhereRunningLeavesIt)
{
    const juce::ScopedNoDenormals flush;
    struct Case
    {
        const char* name;
        float level;
        int samplesOfSilence;
        bool held;
    };
    const Case cases[] = {
        { "just after a note", 0.3f, 10, false },
        { "half a second into the release", 0.3f, 16000, false },
        { "long after the release", 0.3f, 400000, true },
        { "never sounded", 0.0f, 0, true },
    };
    for (const auto& c : cases)
    {
        Zel::EnvelopeFollower follower;
        follower.prepare (32000.0f, 0.001f, 0.02f, true);
        for (int i = 0; i < 500; ++i)
            follower.process (c.level);
        for (int i = 0; i < c.samplesOfSilence; ++i)
            follower.process (0.0f);

        EXPECT_EQ (follower.isHeldBy (0.0f), c.held) << c.name;
        if (follower.isHeldBy (0.0f))
        {
            auto ran = follower;
            for (int i = 0; i < 100000; ++i)
                ran.process (0.0f);
            EXPECT_TRUE (sameBytes (ran, follower)) << c.name;
        }
        EXPECT_FALSE (follower.isHeldBy (0.5f)) << c.name;
    }
}
} // namespace SmootherAdvance
} // namespace
