// The demo voice's designed models through the core: all three load, the timbre
// model's acoustic frames hold each phoneme's designed envelope where the phoneme
// sounds, the vowels' formant peaks sit where the formant figures put them and
// stay apart from each other, and the second-stage network turns the features
// into the synthesizer's parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/nn/ModelArena.h"
#include "core/nn/MemberKeys.h"
#include "core/nn/Network.h"
#include "core/nn/NetworkState.h"
#include "lirava_core.h"
#include "tools/modelwriter/DemoVoiceModels.h"
#include "tools/modelwriter/ModelFileWriter.h"

namespace
{
namespace Demo = Tvk::Writer::Demo;
using Tvk::Writer::Bytes;
using Tvk::Writer::ContainerKind;

// A frame lasts 0.005 s. The first test checks the same hop and sample rate in the loaded model,
// so the frame numbers used below depend on that test holding.
constexpr float period = 160.0f / 32000.0f;

Bytes fileOf (const picojson::value& root) { return Tvk::Writer::modelFile (root, ContainerKind::TMB, 11); }

// Holds a loaded timbre model for the length of a test. bytes is declared before handle because
// the handle's initialiser reads it, and the destructor body releases the handle while bytes is
// still alive. Pass it by reference, since a copy would release the same handle a second time.
struct Timbre
{
    Bytes bytes = fileOf (Demo::timbreModel());
    TvkTimbreModel* handle = Func_47a12a73 (bytes.data(), static_cast<std::int32_t> (bytes.size()));
    ~Timbre() { Func_2c6cd280 (handle); }
};

TvkPhonemeSegment segment (double start, double end, const std::string& name)
{
    TvkPhonemeSegment s {};
    s.startSec = start;
    s.endSec = end;
    // strncpy fills the rest of the field with zeros; a terminator is there only when the name is
    // shorter than the field.
    std::strncpy (s.phoneme, name.c_str(), sizeof (s.phoneme));
    s.value = -1;
    return s;
}

// Searches the designed phonemes by name. An unknown name throws, so a misspelt one ends the test
// instead of being measured against something else.
const Demo::DemoPhoneme& phoneme (const std::string& name)
{
    for (const auto& p : Demo::demoPhonemes())
        if (p.name == name)
            return p;
    throw std::runtime_error ("no demo phoneme " + name);
}

/** Acoustic frames of consecutive phonemes of the given lengths. */
struct Frames
{
    // Floats per frame as the model reports them, which makes it the step from one frame to the
    // next in data.
    std::int32_t dim = 0;
    std::vector<float> data;
    std::int32_t count = 0;

    // Lays the phonemes end to end from time 0: "sil" of 0.2 s and "aa" of 0.3 s become the
    // segments 0 to 0.2 and 0.2 to 0.5. The core is then asked for the frame count, the buffer is
    // sized to it, and a second call fills it.
    Frames (const Timbre& timbre, const std::vector<std::pair<std::string, double>>& phonemes)
    {
        std::vector<TvkPhonemeSegment> items;
        double t = 0.0;
        for (const auto& [name, length] : phonemes)
        {
            items.push_back (segment (t, t + length, name));
            t += length;
        }
        // The sequence only points at items, so items has to stay alive and unchanged through both
        // calls below.
        TvkSegmentSequence seq { items.data(), static_cast<std::int32_t> (items.size()) };
        TvkTimbreModelInfo info {};
        Func_34c88d60 (timbre.handle, &info);
        dim = info.dim;
        count = Func_b2d96da8 (timbre.handle, &seq);
        data.assign (static_cast<std::size_t> (count * dim), 0.0f);
        TvkFrameMatrix out { data.data(), count, dim };
        EXPECT_EQ (Func_133d38ab (timbre.handle, &seq, &out), 0);
        // Takes the count as it stands in out after the call, so the tests compare that and not
        // only the number asked for beforehand.
        count = out.frames;
    }

    /** The synthesizer's envelope (dB) that frame f's features stand for. */
    std::vector<float> envelope (std::int32_t f) const
    {
        std::vector<float> db;
        // A frame begins with seven other values; the envelope's features follow. They are turned
        // back into network parameters first and into dB second, so they can be compared with a
        // designed slice.
        for (std::int32_t i = 0; i < Demo::envelopeBins; ++i)
            db.push_back (Demo::envelopeDbOf (Demo::parameterForFeature (data[static_cast<std::size_t> (f * dim + 7 + i)])));
        return db;
    }

    // Same path as envelope(), but the values start after the envelope's bins: at 7 + envelopeBins
    // within the frame.
    std::vector<float> aperiodicity (std::int32_t f) const
    {
        std::vector<float> db;
        for (std::int32_t i = 0; i < Demo::aperiodicityBins; ++i)
            db.push_back (Demo::aperiodicityDbOf (
                Demo::parameterForFeature (data[static_cast<std::size_t> (f * dim + 7 + Demo::envelopeBins + i)])));
        return db;
    }

    // Cuts down to the frame that holds the time. As a float, period is a hair under 0.005, so
    // whole multiples don't fall into the frame before: 0.2 s gives 40 and 1.4 s gives 280.
    static std::int32_t frameAt (double seconds) { return static_cast<std::int32_t> (seconds / period); }
};

// Decodes count values of a designed slice, starting at from, to dB. A slice already holds
// parameters, so the step back from features that Frames needs is left out here.
std::vector<float> decoded (const std::vector<float>& slice, std::int32_t from, std::int32_t count, float (*decode) (float))
{
    std::vector<float> db;
    for (std::int32_t i = 0; i < count; ++i)
        db.push_back (decode (slice[static_cast<std::size_t> (from + i)]));
    return db;
}

// Largest absolute difference at one index. The length is taken from a, so b must be at least as
// long; an empty a gives 0.
float maxDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float m = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i)
        m = std::max (m, std::abs (a[i] - b[i]));
    return m;
}

/** Frequencies of the local maxima of an envelope, lowest first; ripples below any sung
    fundamental do not count. */
std::vector<float> peaksHz (const std::vector<float>& db)
{
    std::vector<float> peaks;
    // The first and last bins are left out because they lack a neighbour on one side. The
    // comparison is strict on the left only, so a flat top counts once: 1, 3, 3, 2 has a single
    // peak, at its first 3.
    for (std::int32_t i = 1; i + 1 < static_cast<std::int32_t> (db.size()); ++i)
        if (Demo::binHz (i, static_cast<std::int32_t> (db.size())) > 150.0f && db[static_cast<std::size_t> (i)] > db[static_cast<std::size_t> (i - 1)] && db[static_cast<std::size_t> (i)] >= db[static_cast<std::size_t> (i + 1)])
            peaks.push_back (Demo::binHz (i, static_cast<std::int32_t> (db.size())));
    return peaks;
}

TEST (DemoVoiceModels, AllThreeModelsLoadWithTheSizesTheEngineReads)
{
    const auto timing = fileOf (Demo::timingModel());
    auto* timingModel = Func_4cd84bb7 (timing.data(), static_cast<std::int32_t> (timing.size()));
    ASSERT_NE (timingModel, nullptr);
    // Starts at 0 so that the 1 expected below can only have come from the call.
    std::int32_t timingSingers = 0;
    EXPECT_EQ (Func_ab21a6d2 (timingModel, &timingSingers), 0);
    EXPECT_EQ (timingSingers, 1);
    Func_7b0b2f07 (timingModel);

    const auto pitch = fileOf (Demo::pitchModel());
    auto* pitchModel = Func_5fd62874 (pitch.data(), static_cast<std::int32_t> (pitch.size()));
    ASSERT_NE (pitchModel, nullptr);
    Func_68617beb (pitchModel);

    const Timbre timbre;
    ASSERT_NE (timbre.handle, nullptr);
    TvkTimbreModelInfo info {};
    EXPECT_EQ (Func_34c88d60 (timbre.handle, &info), 0);
    EXPECT_EQ (info.engineType, 0);
    EXPECT_EQ (info.sampleRate, 32000);
    EXPECT_EQ (info.hop, 160);
    EXPECT_EQ (info.singerCount, 1);
    // The seven leading values that Frames skips, then the features; a change to this layout must
    // be carried into the offsets there.
    EXPECT_EQ (info.dim, 7 + Demo::featureCount);
    const auto nameLength = Func_31c06042 (timbre.handle, 0);
    ASSERT_EQ (nameLength, static_cast<std::int32_t> (Demo::timbreSinger().size()));
}

TEST (DemoVoiceModels, FramesHoldTheEnvelopeOfThePhonemeUnderThem)
{
    const Timbre timbre;
    ASSERT_NE (timbre.handle, nullptr);
    // Long enough that the middle of each phoneme is clear of the cross-fades.
    const Frames frames (timbre, { { "sil", 0.2 }, { "aa", 0.3 }, { "s", 0.2 }, { "iy", 0.3 }, { "m", 0.2 }, { "sil", 0.2 } });
    // The lengths add up to 1.4 s, hence 280 frames.
    ASSERT_EQ (frames.count, Frames::frameAt (1.4));

    struct Case
    {
        const char* name;
        double middle;
    };
    // The times are the midpoints of the phonemes above: "aa" runs from 0.2 to 0.5, so 0.35, which
    // is frame 70.
    for (const auto& c : std::vector<Case> { { "sil", 0.1 }, { "aa", 0.35 }, { "s", 0.6 }, { "iy", 0.85 }, { "m", 1.1 }, { "sil", 1.3 } })
    {
        SCOPED_TRACE (c.name);
        const auto slice = Demo::parameterSlice (phoneme (c.name), 0.0f);
        const auto f = Frames::frameAt (c.middle);
        EXPECT_LT (maxDifference (frames.envelope (f), decoded (slice, 0, Demo::envelopeBins, Demo::envelopeDbOf)), 0.5f);
        EXPECT_LT (maxDifference (frames.aperiodicity (f), decoded (slice, Demo::envelopeBins, Demo::aperiodicityBins, Demo::aperiodicityDbOf)), 0.5f);
    }
}

TEST (DemoVoiceModels, NeighbouringPhonemesCrossFadeWithinAFewFrames)
{
    const Timbre timbre;
    ASSERT_NE (timbre.handle, nullptr);
    const Frames frames (timbre, { { "sil", 0.2 }, { "aa", 0.3 }, { "sil", 0.2 } });
    const auto aa = decoded (Demo::parameterSlice (phoneme ("aa"), 0.0f), 0, Demo::envelopeBins, Demo::envelopeDbOf);
    const auto silence = decoded (Demo::parameterSlice (phoneme ("sil"), 0.0f), 0, Demo::envelopeBins, Demo::envelopeDbOf);
    // Frame 40, where "aa" begins. The five frames to either side used below are 25 ms.
    const auto onset = Frames::frameAt (0.2);
    // Settled five frames either side of the boundary, in between on it.
    EXPECT_LT (maxDifference (frames.envelope (onset - 5), silence), 0.5f);
    EXPECT_LT (maxDifference (frames.envelope (onset + 5), aa), 0.5f);
    // Being more than 10 dB from both neighbours shows a blend; a hard switch at the boundary
    // would match one of the two.
    EXPECT_GT (maxDifference (frames.envelope (onset), silence), 10.0f);
    EXPECT_GT (maxDifference (frames.envelope (onset), aa), 10.0f);
}

TEST (DemoVoiceModels, DiphthongsGlideFromTheirFirstToTheirSecondQuality)
{
    const Timbre timbre;
    ASSERT_NE (timbre.handle, nullptr);
    const Frames frames (timbre, { { "sil", 0.2 }, { "ay", 0.6 }, { "sil", 0.2 } });
    const auto& ay = phoneme ("ay");
    const auto start = decoded (Demo::parameterSlice (ay, 0.0f), 0, Demo::envelopeBins, Demo::envelopeDbOf);
    const auto end = decoded (Demo::parameterSlice (ay, 1.0f), 0, Demo::envelopeBins, Demo::envelopeDbOf);
    // "ay" runs from 0.2 to 0.8, so the two samples lie one sixth and five sixths of the way
    // through. Both still have to be within 1 dB of an end quality, which leaves the glide to the
    // stretch between them.
    const auto early = frames.envelope (Frames::frameAt (0.3));
    const auto late = frames.envelope (Frames::frameAt (0.7));
    EXPECT_LT (maxDifference (early, start), 1.0f);
    EXPECT_LT (maxDifference (late, end), 1.0f);
    // Without this, the two checks above would also pass for a phoneme whose two qualities are
    // alike.
    EXPECT_GT (maxDifference (early, late), 10.0f);
}

TEST (DemoVoiceModels, VowelFormantPeaksSitAtTheirFiguresAndVowelsDiffer)
{
    const Timbre timbre;
    ASSERT_NE (timbre.handle, nullptr);
    const std::vector<std::string> vowels { "iy", "ih", "eh", "ae", "ah", "aa", "ao", "uh", "uw", "er" };
    std::vector<std::pair<std::string, double>> part { { "sil", 0.1 } };
    for (const auto& v : vowels)
        part.push_back ({ v, 0.2 });
    const Frames frames (timbre, part);

    std::vector<std::vector<float>> envelopes;
    for (std::size_t i = 0; i < vowels.size(); ++i)
    {
        SCOPED_TRACE (vowels[i]);
        const auto& v = phoneme (vowels[i]);
        // Vowel i begins at 0.1 + 0.2 i, after the opening silence, and is read at its middle: the
        // fourth, "ae", at 0.8 s, frame 160.
        const auto env = frames.envelope (Frames::frameAt (0.1 + 0.2 * static_cast<double> (i) + 0.1));
        envelopes.push_back (env);
        // The first peak is F1, and a peak lies near F2; within a bin and a half (bins are about
        // 60 Hz wide near F1, 100 Hz near F2).
        const auto peaks = peaksHz (env);
        // An assertion that ends the test, because front() on an empty list is undefined.
        ASSERT_FALSE (peaks.empty());
        EXPECT_NEAR (peaks.front(), v.start.f1, 110.0f);
        // Starts farther from F2 than a real peak could be, so the first peak replaces it.
        float nearestF2 = 1e9f;
        for (const auto p : peaks)
            if (std::abs (p - v.start.f2) < std::abs (nearestF2 - v.start.f2))
                nearestF2 = p;
        EXPECT_NEAR (nearestF2, v.start.f2, 200.0f);
        // Loud enough to hear, quiet enough for the synthesizer's limiter to leave alone.
        const float top = *std::max_element (env.begin(), env.end());
        EXPECT_NEAR (top, v.levelDb, 1.0f);
    }
    // Starting b after a compares a pair once and no vowel with itself. One bin more than 6 dB
    // apart is enough to tell two vowels apart.
    for (std::size_t a = 0; a < vowels.size(); ++a)
        for (std::size_t b = a + 1; b < vowels.size(); ++b)
            EXPECT_GT (maxDifference (envelopes[a], envelopes[b]), 6.0f) << vowels[a] << " and " << vowels[b];
}

TEST (DemoVoiceModels, SecondStageNetworkPassesFeaturesToTheParameterSlice)
{
    // The network as the core runs it, fed one frame's conditioning: the features, then pitch slots.
    const auto root = Demo::timbreModel().get<picojson::object>();
    // section refers into root, a copy taken out of the temporary model, so root must outlive its
    // use.
    const auto& section = root.at (Tvk::Writer::keyOf ("second_stage_network")).get<picojson::object>();
    Tvk::Arena arena (4 << 20);
    Tvk::Network net;
    Tvk::Network::load (net, section, arena, true);
    ASSERT_EQ (net.conditioningWidth, Demo::frameConditioning);
    ASSERT_EQ (net.headWidths[0], Demo::parameterCount);
    // One state serves the five phonemes in turn, so the match must hold whatever earlier steps
    // left in it.
    Tvk::NetworkState state;
    net.createState (state, arena);

    for (const auto* name : { "aa", "iy", "s", "sil", "br" })
    {
        SCOPED_TRACE (name);
        const auto slice = Demo::parameterSlice (phoneme (name), 0.0f);
        std::vector<float> conditioning;
        // Runs the designed parameters backwards into features, the form in which the network
        // receives them, so its output can be compared with the slice itself.
        for (const auto v : slice)
            conditioning.push_back (Demo::featureForParameter (v));
        conditioning.insert (conditioning.end(), { 0.3f, 1.0f, 0.3f }); // pitch slots: no weight
        std::vector<float> feedback (static_cast<std::size_t> (Demo::feedbackBands), 0.7f); // nor the feedback
        std::vector<float> skip (static_cast<std::size_t> (net.skipWidth));
        std::vector<float> out (static_cast<std::size_t> (Demo::parameterCount));
        // skip carries the result of convStep into denseStep, so the two have to run in this
        // order.
        net.convStep (state, feedback.data(), conditioning.data(), skip.data(), 0.0f, 0, -1);
        net.denseStep (state, skip.data(), 0, out.data());
        for (std::int32_t i = 0; i < Demo::featureCount; ++i)
            ASSERT_NEAR (out[static_cast<std::size_t> (i)], slice[static_cast<std::size_t> (i)], 2e-3f) << "value " << i;
        // Outputs past the features have no designed value and must stay at zero.
        for (std::int32_t i = Demo::featureCount; i < Demo::parameterCount; ++i)
            ASSERT_NEAR (out[static_cast<std::size_t> (i)], 0.0f, 1e-6f);
    }
}

TEST (DemoVoiceModels, FeatureMappingRoundTrips)
{
    // A step of 0.125 is exact in binary, so the loop reaches both ends, -1 and 1, without drift:
    // 17 values.
    for (float v = -1.0f; v <= 1.0f; v += 0.125f)
        EXPECT_NEAR (Demo::parameterForFeature (Demo::featureForParameter (v)), v, 1e-5f);
}
} // namespace
