// The built .vst3 at rest, with the demo voice and with a voice of each vocoder kind: while the
// transport is stopped, inside a long rest between notes and past the part's end, the engine skips
// the core's calls (the facts it reports to the test program say how many frames); and an instance
// that takes the full path everywhere renders the same session with the same bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/app/DemoVoiceHostSupport.h"
#include "tests/app/KindVoicebank.h"
#include "tools/testsupport/EngineFactsProbe.h"

namespace
{
namespace DemoVoiceRestsSupport
{
using namespace Lirava::TestHost;
using namespace DemoVoiceHost;
namespace Probe = LiravaTest::EngineFactsProbe;

/** One stretch of the session: seconds rendered, playing from a place or stopped (negative). */
struct Stretch
{
    const char* name;
    double seconds, playFrom;
    bool mustSkip;
};

/** Stopped, the part (its long rest is 2.4 to 4.0 s), past its end, stopped, a restart in the rest. */
const std::vector<Stretch>& stretches()
{
    static const std::vector<Stretch> table {
        { "stopped", 1.0, -1.0, true },
        { "the first two notes", 2.2, 0.0, false },
        { "the long rest between notes", 1.2, 2.6, true },
        { "the last note and the rest after it", 1.4, 3.9, false },
        { "past the end of the part", 1.0, 5.6, true },
        { "stopped after the part", 1.0, -1.0, true },
        { "restarted inside the rest, into the last note", 1.6, 3.0, true },
    };
    return table;
}

struct Rendered
{
    std::vector<juce::AudioBuffer<float>> audio;
    std::vector<std::uint64_t> skipped;
};

/** The demo's part, or the same notes in the syllables the writer's voices know. */
HostPart partOfKind (int kind)
{
    if (kind == 0)
        return hostPart();
    auto notes = part();
    for (auto& n : notes)
        if (n.midi >= 0.0)
            n.phonemes = n.begin < 1.0 ? "a" : "k a";
    return hostPart (notes);
}

Rendered renderSession (int kind, bool fullPath)
{
    Probe::askForFullPath (fullPath);
    Rendered r;
    {
        Vst3TestHost host;
        loadAndAttach (host, SessionTest::rate, partOfKind (kind));
        EXPECT_GT (waitUntilSinging (host), 0) << "the voice sings the part";
        for (const auto& s : stretches())
        {
            const auto before = Probe::last().framesSkipped;
            r.audio.push_back (host.render (s.seconds, s.playFrom, {}));
            r.skipped.push_back (Probe::last().framesSkipped - before);
        }
    }
    Probe::askForFullPath (false);
    return r;
}

/** The voicebank of the kind in private folders, the documents accepted. */
struct DemoVoiceRests : ::testing::TestWithParam<int>
{
    void SetUp() override
    {
        ASSERT_TRUE (buildReadsDemoDefinitions());
        ASSERT_NO_FATAL_FAILURE (LiravaTest::KindVoicebank::write (GetParam(), folders.voicebanks));
        juce::String error;
        ASSERT_TRUE (acceptDocumentsInOwnSettings (error)) << error;
    }

    LiravaTest::ScopedAppFolders folders;
};

TEST_P (DemoVoiceRests, TheBuiltPlugInSkipsTheCoreAtRestWithTheFullPathsBits)
{
    const auto blocksBefore = Probe::blocksBegun();
    const auto skipping = renderSession (GetParam(), false);
    ASSERT_GT (Probe::blocksBegun(), blocksBefore) << "the plug-in's engine reports to the test program";
    const auto full = renderSession (GetParam(), true);
    ASSERT_EQ (skipping.audio.size(), stretches().size());
    ASSERT_EQ (full.audio.size(), stretches().size());

    for (size_t k = 0; k < stretches().size(); ++k)
    {
        const auto& s = stretches()[k];
        SCOPED_TRACE (s.name);
        if (s.mustSkip)
        {
            EXPECT_GT (skipping.skipped[k], 0u) << "no frame skipped";
        }
        EXPECT_EQ (full.skipped[k], 0u) << "the full path skips nothing";

        const auto& a = skipping.audio[k];
        const auto& b = full.audio[k];
        ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
            {
                std::uint32_t x, y;
                const float u = a.getSample (c, i), v = b.getSample (c, i);
                std::memcpy (&x, &u, 4);
                std::memcpy (&y, &v, 4);
                ASSERT_EQ (x, y) << "channel " << c << ", sample " << i << " (" << i / SessionTest::rate << " s): " << u
                                 << " skipping, " << v << " on the full path";
            }
    }
    // The writer's voices (random weights) sing more quietly than the demo voice.
    const float sung = GetParam() == 0 ? 0.05f : 0.01f;
    EXPECT_GT (skipping.audio[3].getMagnitude (0, 0, skipping.audio[3].getNumSamples()), sung) << "the last note is sung";
}

INSTANTIATE_TEST_SUITE_P (EngineKinds, DemoVoiceRests, ::testing::Values (0, 1, 2),
                          [] (const ::testing::TestParamInfo<int>& test) { return "Kind" + std::to_string (test.param); });
} // namespace DemoVoiceRestsSupport
} // namespace
