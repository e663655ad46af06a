// What the built plug-in renders through the test host with the demo voice: a render begins with the
// audio of the position it starts at, whatever was played before it; a relocation or a restart
// replays nothing that was still in flight; and a render after the wait for the voice is the same,
// sample for sample, however long the voice took to be ready.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/app/DemoVoiceHostSupport.h"
#include "tests/core/PitchEstimate.h"

namespace
{
using namespace Lirava::TestHost;
using namespace DemoVoiceHost;

constexpr double rate = 48000.0;
constexpr int blockSize = 64;

struct DemoVoiceRenders : SessionTest
{
    /** A host whose plug-in sings the part; blockDelay slows every block of the wait down. */
    std::unique_ptr<Vst3TestHost> readyHost (std::chrono::microseconds blockDelay = {})
    {
        auto host = std::make_unique<Vst3TestHost>();
        juce::String error;
        EXPECT_TRUE (host->load (LIRAVA_VST3_BUNDLE, rate, blockSize, error)) << error;
        host->setPart (hostPart());
        EXPECT_TRUE (host->attach());
        host->notifySequenceChanged();
        if (blockDelay.count() > 0)
            host->setBlockWrapper ([blockDelay] (const std::function<void()>& block) {
                std::this_thread::sleep_for (blockDelay);
                block();
            });
        EXPECT_GT (waitUntilSinging (*host), 0) << "the demo voice sings the part";
        host->setBlockWrapper ({});
        return host;
    }

    static std::vector<float> channel0 (const juce::AudioBuffer<float>& audio, double from, double to)
    {
        const auto a = std::min (audio.getNumSamples(), (int) std::lround (from * rate));
        const auto b = std::min (audio.getNumSamples(), (int) std::lround (to * rate));
        return { audio.getReadPointer (0) + a, audio.getReadPointer (0) + b };
    }

    static float peak (const std::vector<float>& x)
    {
        float m = 0.0f;
        for (const auto v : x)
            m = std::max (m, std::abs (v));
        return m;
    }

    /** The largest step between neighbouring samples. */
    static float largestStep (const std::vector<float>& x)
    {
        float m = 0.0f;
        for (size_t i = 1; i < x.size(); ++i)
            m = std::max (m, std::abs (x[i] - x[i - 1]));
        return m;
    }

    static double centsFrom (double hz, double midi) { return PitchEstimate::centsOff (hz, (midi - 69.0) * 100.0); }
};

TEST_F (DemoVoiceRenders, TheFileBeginsAtItsRestAndIsTheSameRunToRun)
{
    // The wait plays the voice inside the first note; the render then starts at the rest before it.
    // A second instance is slow while it waits, so its voice is ready at another point of the wait.
    const auto first = readyHost()->render (partSeconds, 0.0, {});
    const auto second = readyHost (std::chrono::microseconds (700))->render (partSeconds, 0.0, {});

    const auto opening = channel0 (first, 0.0, 0.03);
    const auto sung = channel0 (first, firstSung().begin + 0.2, firstSung().end);
    ASSERT_GT (peak (sung), 0.05f);
    EXPECT_EQ (opening.front(), 0.0f);
    EXPECT_LT (peak (opening), 0.1f * peak (sung)) << "nothing of the first note rings in the opening rest";

    ASSERT_EQ (first.getNumSamples(), second.getNumSamples());
    for (int i = 0; i < first.getNumSamples(); ++i)
        ASSERT_EQ (first.getSample (0, i), second.getSample (0, i)) << "sample " << i << " (" << i / rate << " s)";
}

TEST_F (DemoVoiceRenders, ARelocationOrARestartReplaysNothingInFlight)
{
    auto host = readyHost();
    const auto& low = part()[1];  // 57
    const auto& high = part()[4]; // 64

    struct Case { const char* what; double before; double at; double midi; };
    const Case cases[] = {
        { "from one note into another", low.begin + 0.3, high.begin + 0.3, high.midi },
        { "back again", high.begin + 0.3, low.begin + 0.3, low.midi },
        { "after a stop", -1.0, high.begin + 0.3, high.midi },
        { "from a note into the middle of a rest", low.begin + 0.3, 2.75, -1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        host->render (0.3, c.before, {});
        const auto after = host->render (0.3, c.at, {});
        const auto start = channel0 (after, 0.0, 0.05);
        const auto steady = channel0 (after, 0.1, 0.3);
        EXPECT_LT (std::abs (start.front()), 1e-3f) << "no step from what played before";
        if (c.midi < 0.0)
        {
            EXPECT_LT (peak (channel0 (after, 0.0, 0.3)), 2e-3f) << "the rest is silent from the first sample";
            continue;
        }
        // From the first milliseconds on it is the new note, and nothing steps more than the voice itself does.
        EXPECT_NEAR (centsFrom (PitchEstimate::fundamental (channel0 (after, 0.003, 0.023), rate), c.midi), 0.0, 30.0);
        EXPECT_LE (largestStep (start), 1.5f * largestStep (steady));
    }
}
} // namespace
