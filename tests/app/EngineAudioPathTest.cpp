// The engine's audio path per block without a plug-in around it: a scripted frontend, the singing
// scripted core, and the engine's supplier, resampler, effect chain, crossfade, gain and gate.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>

#include "engine/SynthRTEngine.h"
#include "tests/app/AudioTestSupport.h"
#include "tools/testsupport/RealtimeGuard.h"
#include "tools/testsupport/ScriptedFrontend.h"
#include "tools/testsupport/SingingResource.h"

namespace
{
using Parameter = Zel::EngineAudioPath::Parameter;

struct PathRig
{
    explicit PathRig (double rate = 48000.0, int block = 480, bool withPart = true)
    {
        {
            const std::lock_guard<std::recursive_timed_mutex> guard (engine.getLock());
            engine.prepareAudio (rate, block);
        }
        if (withPart)
        {
            EXPECT_TRUE (engine.getHandOver().offerResource (LiravaTest::makeSingingPart (core, 4000, [] (int) { return 0.0f; })));
        }
        engine.isPlaying = true;
    }

    /** One block; the real-time rules must hold inside it. */
    void block (float* a, float* b, int n)
    {
        const auto counts = LiravaTest::countRealtimeViolations ([&]
        {
            engine.adoptNewRenderResource();
            engine.audioPath.selectSingerStyle();
            engine.audioPath.processBlock (a, b, n);
        });
        EXPECT_TRUE (counts.isClean()) << counts;
    }

    LiravaTest::SingingCore core;
    LiravaTest::ScriptedFrontend frontend;
    Zel::SynthRTEngine engine { frontend, core };
};
} // namespace

TEST (EngineAudioPath, PresenceZeroLeavesTheResampledVoiceUntouched)
{
    // Two identical paths: one pulls the resampler alone (the dry voice), the other runs the whole block,
    // which fades the voice in over its first milliseconds as the transport starts.
    PathRig whole, dry;
    whole.frontend.set (Parameter::presence, 0.0f);
    dry.engine.adoptNewRenderResource();
    std::vector<float> a (480), b (480), reference (480);
    const int fade = (int) std::lround (Zel::EngineAudioPath::fadeInSeconds * 48000.0);
    for (int k = 0; k < 50; ++k)
    {
        whole.block (a.data(), b.data(), 480);
        dry.engine.resampler.pull (reference.data(), 480);
        for (int i = 0; i < 480; ++i)
        {
            const float faded = k == 0 && i < fade ? (float) i / (float) fade : 1.0f;
            ASSERT_EQ (a[(size_t) i], reference[(size_t) i] * faded) << k << " " << i;
            ASSERT_EQ (b[(size_t) i], a[(size_t) i]);
        }
    }
    EXPECT_GT (*std::max_element (a.begin(), a.end()), 0.3f);

    // With presence the chain's processing is mixed in.
    whole.frontend.set (Parameter::presence, 100.0f);
    double difference = 0.0;
    for (int k = 0; k < 50; ++k)
    {
        whole.block (a.data(), nullptr, 480);
        dry.engine.resampler.pull (reference.data(), 480);
        for (int i = 0; i < 480; ++i)
            difference = std::max (difference, (double) std::abs (a[(size_t) i] - reference[(size_t) i]));
    }
    EXPECT_GT (difference, 0.01);
}

TEST (EngineAudioPath, WithoutFramesOrPreparationBothChannelsAreCleared)
{
    struct Case { const char* what; bool part; bool prepared; };
    for (const auto& c : { Case { "no resource", false, true }, Case { "frames but no work buffer", true, false } })
    {
        LiravaTest::SingingCore core;
        LiravaTest::ScriptedFrontend frontend;
        Zel::SynthRTEngine engine (frontend, core);
        if (c.prepared)
        {
            const std::lock_guard<std::recursive_timed_mutex> guard (engine.getLock());
            engine.prepareAudio (48000.0, 256);
        }
        if (c.part)
        {
            ASSERT_TRUE (engine.getHandOver().offerResource (LiravaTest::makeSingingPart (core, 100, [] (int) { return 0.0f; })));
        }
        engine.adoptNewRenderResource();
        std::vector<float> a (256, 0.7f), b (256, -0.7f);
        engine.audioPath.processBlock (a.data(), b.data(), 256);
        for (int i = 0; i < 256; ++i)
        {
            ASSERT_EQ (a[(size_t) i], 0.0f) << c.what;
            ASSERT_EQ (b[(size_t) i], 0.0f) << c.what;
        }
        EXPECT_EQ (core.script.steps, 0) << c.what;
    }

    // A resource whose pre-computed data is empty counts as no frames.
    PathRig rig (48000.0, 256, false);
    auto empty = LiravaTest::makeSingingPart (rig.core, 0, [] (int) { return 0.0f; });
    ASSERT_TRUE (rig.engine.getHandOver().offerResource (empty));
    std::vector<float> a (256, 0.7f);
    rig.block (a.data(), nullptr, 256);
    EXPECT_EQ (*std::max_element (a.begin(), a.end()), 0.0f);
    EXPECT_FALSE (rig.engine.audioResourceHasFrames());
}

TEST (EngineAudioPath, GateAndStoppedTransportSilenceTheOutput)
{
    PathRig rig;
    std::vector<float> a (480), b (480);
    for (int k = 0; k < 20; ++k)
        rig.block (a.data(), b.data(), 480);
    EXPECT_GT (*std::max_element (a.begin(), a.end()), 0.3f);

    rig.frontend.allowed = false;
    rig.block (a.data(), b.data(), 480);
    EXPECT_EQ (*std::max_element (a.begin(), a.end()), 0.0f);
    EXPECT_EQ (*std::max_element (b.begin(), b.end()), 0.0f);
    EXPECT_GT (rig.engine.frameSupplier.getEnvelopeLevel(), 0.1f) << "the supplier still renders";

    // Stopped with KeepVoicing off, the output gain glides to -300 dB.
    rig.frontend.allowed = true;
    rig.frontend.set (Parameter::keepVoicing, 0.0f);
    rig.engine.isPlaying = false;
    for (int k = 0; k < 10; ++k)
        rig.block (a.data(), b.data(), 480);
    EXPECT_LT (*std::max_element (a.begin(), a.end()), 1e-6f);
}

TEST (EngineAudioPath, FramesFollowTheHostPositionAcrossBlocks)
{
    // A part whose pitch steps by a semitone every 100 frames: the position picks the note sung.
    PathRig rig (48000.0, 480, false);
    ASSERT_TRUE (rig.engine.getHandOver().offerResource (
        LiravaTest::makeSingingPart (rig.core, 1000, [] (int f) { return (float) (f / 100) * 100.0f; })));
    std::vector<float> out (48000), b (480);
    rig.engine.positionSeconds = 2.0; // frame 400: 400 cents
    for (int k = 0; k < 100; ++k)
    {
        rig.block (out.data() + k * 480, b.data(), 480);
        rig.engine.positionSeconds += 0.01;
    }
    // Frames 400..599 over the second: the last half second sings frame 500 on, 500 cents.
    const double hz = LiravaTest::crossingFrequency (out.data(), 26400, 48000, 48000.0);
    EXPECT_NEAR (hz, 440.0 * std::pow (2.0, 500.0 / 1200.0), 2.0);
}

TEST (EngineAudioPath, AJumpOfTheTransportStartsAfreshAndAVaryingPlaySpeedDoesNot)
{
    // A part of two notes: 0 cents for its first five seconds, 700 cents after.
    PathRig rig (48000.0, 480, false);
    ASSERT_TRUE (rig.engine.getHandOver().offerResource (
        LiravaTest::makeSingingPart (rig.core, 2000, [] (int f) { return f < 1000 ? 0.0f : 700.0f; })));
    rig.engine.latencySamples = 960; // what the run-ahead covers after a jump
    std::vector<float> out (480), b (480);
    const auto steps = [&] (float before) {
        float m = std::abs (out[0] - before);
        for (size_t i = 1; i < out.size(); ++i)
            m = std::max (m, std::abs (out[i] - out[i - 1]));
        return m;
    };

    // The transport starts: the block fades in from nothing.
    rig.engine.positionSeconds = 1.0;
    rig.block (out.data(), b.data(), 480);
    EXPECT_EQ (out[0], 0.0f);
    EXPECT_GT (*std::max_element (out.begin(), out.end()), 0.3f);

    // Playing on at normal, double and half speed, and a block whose time did not move: never afresh
    // (no fade from nothing), the voice goes on without a step larger than the sine's own.
    rig.engine.positionSeconds += 0.01;
    float last = out.back();
    rig.block (out.data(), b.data(), 480);
    const float ownStep = steps (last);
    const double speeds[] = { 1.0, 2.0, 2.0, 0.5, 0.5, 0.0, 1.0, 1.0 };
    for (const double speed : speeds)
    {
        SCOPED_TRACE (speed);
        last = out.back();
        rig.engine.positionSeconds += speed * 0.01;
        rig.block (out.data(), b.data(), 480);
        EXPECT_NE (out[0], 0.0f);
        EXPECT_LE (steps (last), 1.2f * ownStep);
    }

    // A jump into the second note: the old note is gone from the first block on, faded in anew.
    rig.engine.positionSeconds = 6.0;
    std::vector<float> jumped (4800);
    for (int k = 0; k < 10; ++k)
    {
        rig.block (jumped.data() + k * 480, b.data(), 480);
        rig.engine.positionSeconds += 0.01;
    }
    EXPECT_EQ (jumped[0], 0.0f);
    EXPECT_NEAR (LiravaTest::crossingFrequency (jumped.data(), 144, 4800, 48000.0), 440.0 * std::pow (2.0, 700.0 / 1200.0), 3.0);
}
