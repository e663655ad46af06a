// The rendering engine through the C interface: creation of every vocoder
// kind, latency, one frame at a time, and what damaged models do at creation.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/nn/kernels/CpuFeatures.h"
#include "core/nn/vocoder/VocoderGenerator.h"
#include "core/nn/vocoder/VocoderHandle.h"
#include "core/nn/vocoder/VocoderModel.h"
#include "tests/core/AllocationCounter.h"
#include "tests/core/RenderEngineFixtures.h"
#include "tools/modelwriter/TimbreModelWriter.h"

namespace
{
using namespace RenderFixtures;

// Offset of the second plane inside the 512-float output buffer. A frame fills only the first 160
// slots of a plane, so 96 slots lie between the end of one plane's samples and the start of the
// next plane.
constexpr int kPlane = 256;

// The C call takes the address of a handle pointer, hence the local slot. Slot and warm-up input
// both end with this function, so the engine cannot rely on their addresses later. The result may
// be null, and it is up to the caller to check it.
EnginePtr createEngine (const Tvk::TimbreModel& model, Tvk_VocoderHandle* vocoder, const std::vector<float>& warmUpFrame)
{
    const auto warmUp = input (warmUpFrame, 0.0f);
    Tvk_VocoderHandle* const slot = vocoder;
    return EnginePtr (Func_6b47c126 (&model, &slot, &warmUp));
}

/** Renders frames 0 ... count - 1; each frame's samples are the two planes summed. */
std::vector<float> render (TvkRenderEngine* engine, const Tvk::TimbreModel& model, int count,
                           const std::function<void (int, TvkRenderFrameInput&)>& adjust = {})
{
    const int width = frameWidth (model);
    std::vector<float> samples;
    // The buffer starts at 7 and is reused for all frames, so a sample the engine failed to write
    // would show up as a stale value in the result.
    std::vector<float> out (512, 7.0f);
    for (int t = 0; t < count; ++t)
    {
        // The input refers to the frame by pointer, so the frame needs a name and must live until
        // the render call has returned.
        const auto frame = voicedFrame (width, t);
        auto in = input (frame, 200.0f * std::sin (0.02f * static_cast<float> (t)));
        // Runs after the input is filled, so whatever it sets overrides the defaults for this
        // frame only; the next frame starts from a fresh input.
        if (adjust)
            adjust (t, in);
        // An EXPECT rather than an ASSERT: a failed frame is reported but its samples are still
        // appended. The result therefore always holds count * 160 samples, which the callers'
        // sample arithmetic depends on.
        EXPECT_EQ (Func_92864e29 (engine, &in, out.data()), 0);
        for (int i = 0; i < 160; ++i)
            samples.push_back (out[static_cast<std::size_t> (i)] + out[static_cast<std::size_t> (kPlane + i)]);
    }
    return samples;
}

std::unique_ptr<Tvk::TimbreModel> modelOfKind (int kind)
{
    return kind == 1 ? kindOneModel() : kindTwoModel();
}

// Compares exactly, without tolerance, because callers look for the very first sample a control
// touches. Only the common length is compared, so -1 means equal up to the shorter vector, not
// equal sizes. A NaN on either side counts as a difference.
int firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    for (std::size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        if (a[i] != b[i])
            return static_cast<int> (i);
    return -1;
}
} // namespace

TEST (RenderEngine, VocoderKindsRenderFiniteDeterministicSound)
{
    auto vocoder = makeVocoder();
    ASSERT_NE (vocoder, nullptr);
    for (const int kind : { 1, 2 })
    {
        SCOPED_TRACE ("kind " + std::to_string (kind));
        const auto model = modelOfKind (kind);
        const auto warm = voicedFrame (frameWidth (*model), 0);
        auto first = createEngine (*model, vocoder.get(), warm);
        auto second = createEngine (*model, vocoder.get(), warm);
        ASSERT_NE (first, nullptr);
        ASSERT_NE (second, nullptr);
        // The two engines share one vocoder handle and render one after the other, not
        // interleaved. Equal results thus also show that the first run left nothing behind in the
        // handle that changes the second.
        const auto a = render (first.get(), *model, 60);
        const auto b = render (second.get(), *model, 60);
        EXPECT_EQ (a, b);
        double energy = 0.0;
        for (const float v : a)
        {
            ASSERT_TRUE (std::isfinite (v));
            energy += static_cast<double> (v) * v;
        }
        // Guards the checks above: two all-zero renders would be finite and equal as well.
        EXPECT_GT (energy, 0.0);
    }
}

TEST (RenderEngine, VocoderKindsLeaveTheRestOfTheSecondPlaneUntouchedAndClearItsFirstHop)
{
    auto vocoder = makeVocoder();
    for (const int kind : { 1, 2 })
    {
        SCOPED_TRACE ("kind " + std::to_string (kind));
        const auto model = modelOfKind (kind);
        const auto frame = voicedFrame (frameWidth (*model), 3);
        auto engine = createEngine (*model, vocoder.get(), frame);
        ASSERT_NE (engine, nullptr);
        // The fill value tells the outcomes apart: 0 in the second plane means the engine cleared
        // the slot, 7 means it never wrote there. A buffer of zeros could not show the difference.
        std::vector<float> out (512, 7.0f);
        const auto in = input (frame);
        ASSERT_EQ (Func_92864e29 (engine.get(), &in, out.data()), 0);
        for (int i = 0; i < 160; ++i)
            ASSERT_EQ (out[static_cast<std::size_t> (kPlane + i)], 0.0f) << i;
        // Slots 160 to 255 of the plane lie past the hop and must keep their old content. With the
        // first hop cleared, the sum of planes taken by render equals the first plane alone for
        // these kinds.
        for (int i = 160; i < 256; ++i)
            ASSERT_EQ (out[static_cast<std::size_t> (kPlane + i)], 7.0f) << i;
    }
}

TEST (RenderEngine, LatencyIsTheVocodersPlusTheNetworksLookAhead)
{
    auto vocoder = makeVocoder();
    const int vocoderLatency = vocoder->model->latency;
    {
        // Kind 1: the first stage looks ahead by its centred layers (taps 3, dilations 1 and 2: 1 + 1 + 2 frames).
        const auto model = kindOneModel();
        auto engine = createEngine (*model, vocoder.get(), voicedFrame (frameWidth (*model), 0));
        ASSERT_NE (engine, nullptr);
        // A centred layer of 3 taps looks ahead by its dilation. The input layer gives 1 and the
        // dilated ones 1 and 2, so 4 frames of 160 samples add 640 to the vocoder's own latency.
        EXPECT_EQ (Func_a5e8ddbb (engine.get()), vocoderLatency + 4 * 160);
    }
    {
        KindOneShape causal;
        // Causal layers read only the present and the past, so the first stage adds no frames and
        // the vocoder's latency remains alone.
        causal.firstStageMode = "causal";
        const auto model = kindOneModel (causal);
        auto engine = createEngine (*model, vocoder.get(), voicedFrame (frameWidth (*model), 0));
        ASSERT_NE (engine, nullptr);
        EXPECT_EQ (Func_a5e8ddbb (engine.get()), vocoderLatency);
    }
    {
        // Kind 2: the second block network's look-ahead in 160-sample frames, even when the model's hop differs.
        auto model = kindTwoModel();
        // Separates the two possible units: 4 frames of 160 give 640 samples, while 4 hops of 128
        // would give 512.
        model->config.hopSize = 128;
        auto engine = createEngine (*model, vocoder.get(), voicedFrame (frameWidth (*model), 0));
        ASSERT_NE (engine, nullptr);
        EXPECT_EQ (Func_a5e8ddbb (engine.get()), vocoderLatency + 4 * 160);
    }
    // The error value is negative so that it cannot be mistaken for a latency of zero.
    EXPECT_EQ (Func_a5e8ddbb (nullptr), -1);
}

TEST (RenderEngine, KindOneAirReachesTheVocoderAfterTheFirstStagesLookAhead)
{
    // Air enters only through the delayed controls, so its first effect on the output marks the delay.
    // The vocoder reads the whole conditioning, pitch included, so the aperiodicity reaches it.
    auto vocoder = makeVocoder (17);
    const auto model = kindOneModel();
    const auto warm = voicedFrame (frameWidth (*model), 0);
    auto plain = createEngine (*model, vocoder.get(), warm);
    auto airy = createEngine (*model, vocoder.get(), warm);
    const int onset = 10;
    const auto a = render (plain.get(), *model, 30);
    // Both runs get the same frames and pitch, and air stays at 0 up to frame 9. Any difference
    // can then come only from the air that starts at frame 10.
    const auto b = render (airy.get(), *model, 30, [&] (int t, TvkRenderFrameInput& in) { in.air = t >= onset ? 0.8f : 0.0f; });
    const int sample = firstDifference (a, b);
    ASSERT_GE (sample, 0);

    // The vocoder alone: how many calls a changed conditioning frame takes to reach its output.
    int vocoderFrames = -1;
    {
        // Two generators on the same model, fed alike, stay in step sample for sample. The first
        // call where their outputs part therefore measures the vocoder's own delay, which the
        // engine test has to add to the first stage's.
        auto* g = NVGen::Generator::create (vocoder->model);
        auto* h = NVGen::Generator::create (vocoder->model);
        std::vector<float> c (17, 0.1f), d (17, 0.1f), x (160), y (160);
        const float f0 = 220.0f;
        for (int t = 0; t < 12 && vocoderFrames < 0; ++t)
        {
            // Three identical calls come first so that both generators have run before the change.
            // The new value stays in place for the later calls, so a delayed reaction is still
            // caught within the twelve.
            if (t == 3)
                d[10] = 2.0f;
            NVGen::FrameBlock bc { 1, &f0, c.data() }, bd { 1, &f0, d.data() };
            NVGen::SampleBlock sx { 160, x.data() }, sy { 160, y.data() };
            NVGen::Generator::synthesize (*g, bc, sx);
            NVGen::Generator::synthesize (*h, bd, sy);
            // Counts calls after the change: 0 means the changed frame is already heard in its own
            // call. A value of 0 or more also ends the loop.
            if (x != y)
                vocoderFrames = t - 3;
        }
        // The generators are raw pointers, so they are destroyed before the assertion below, which
        // would leave the test function early on failure.
        NVGen::Generator::destroy (g);
        NVGen::Generator::destroy (h);
    }
    ASSERT_GE (vocoderFrames, 0);
    // Integer division turns the sample into its frame. With a vocoder delay of 0, the first
    // difference must lie in samples 2240 to 2399, that is in frame 10 + 4 = 14.
    EXPECT_EQ (sample / 160, onset + 4 + vocoderFrames);
}

TEST (RenderEngine, KindTwoPowerGainFollowsTheLatency)
{
    // With an unconditioned first block network the power control reaches only the output gain,
    // which waits for the engine's latency before it moves.
    auto vocoder = makeVocoder();
    KindTwoShape shape;
    // If the first block network were conditioned, the control could alter the sound through the
    // network as well, and the first difference would no longer mark the gain's delay.
    shape.conditionFirstBlockNetwork = false;
    const auto model = kindTwoModel (shape);
    const auto warm = voicedFrame (frameWidth (*model), 0);
    auto steady = createEngine (*model, vocoder.get(), warm);
    auto louder = createEngine (*model, vocoder.get(), warm);
    ASSERT_NE (steady, nullptr);
    const int latency = Func_a5e8ddbb (steady.get());
    const int onset = 5;
    // Runs six frames beyond onset plus whole latency frames, so the change itself and a stretch
    // after it are both inside the render.
    const int frames = onset + latency / 160 + 6;
    const auto a = render (steady.get(), *model, frames);
    const auto b = render (louder.get(), *model, frames, [&] (int t, TvkRenderFrameInput& in) { in.control = t >= onset ? -1.0f : 0.3f; });
    // Exact to the sample, not just to the frame: the gain must move at sample 800 + latency, and
    // every sample before it must match bit for bit.
    EXPECT_EQ (firstDifference (a, b), onset * 160 + latency);

    // Long after the change the gain has settled at 10^(-2.5 m) with m = -0.12 for control -1 (o = 0.5 keeps u inside [0, 1]).
    const std::size_t late = a.size() - 10;
    // Dividing the two renders cancels the shared waveform and leaves the gain: 10^(-2.5 * -0.12)
    // = 10^0.3, about 1.995. A sample near zero would make the quotient meaningless, so the check
    // is skipped there.
    if (std::fabs (a[late]) > 1e-6f)
        EXPECT_NEAR (b[late] / a[late], std::pow (10.0f, 0.3f), 0.02f);
}

TEST (RenderEngine, KindTwoPowerGainIsBoundedWhateverTheDilatedNetworkSays)
{
    auto vocoder = makeVocoder();
    // Biases far outside the usual range push the network's output to both extremes, so an
    // unlimited exponent would show up as huge or non-finite samples.
    for (const float o : { 40.0f, -40.0f })
    {
        SCOPED_TRACE (o);
        KindTwoShape wild;
        wild.dilatedOutputBias = o;
        KindTwoShape calm;
        const auto wildModel = kindTwoModel (wild);
        const auto calmModel = kindTwoModel (calm);
        auto w = createEngine (*wildModel, vocoder.get(), voicedFrame (frameWidth (*wildModel), 0));
        auto c = createEngine (*calmModel, vocoder.get(), voicedFrame (frameWidth (*calmModel), 0));
        const auto a = render (w.get(), *wildModel, 40);
        const auto b = render (c.get(), *calmModel, 40);
        double peakWild = 0.0, peakCalm = 0.0;
        for (std::size_t i = 0; i < a.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (a[i]));
            peakWild = std::max (peakWild, std::fabs (static_cast<double> (a[i])));
            peakCalm = std::max (peakCalm, std::fabs (static_cast<double> (b[i])));
        }
        // The bound is relative to the calm model because the absolute level depends on the
        // fixture. The 1e-3 minimum keeps the limit at 0.1 or more should the calm render be
        // almost silent.
        EXPECT_LT (peakWild, 100.0 * std::max (peakCalm, 1e-3));
    }
}

TEST (RenderEngine, SilenceEnvelopeFadesMutesAndComesBack)
{
    struct Case
    {
        const char* what;
        float id, duration, offset;
        float first, last; // gain at sample 0 and sample 159
    };
    const float n = 160.0f;
    // Each fade takes two frames, and each frame covers half the range. In the first half sample
    // 159 has 1 - 0.5 * 159 / 160 = 0.503125, one step above the 0.5 where the second half begins,
    // so the joint has no jump. A duration of 1e6 keeps the end of the silence far away, so that
    // only the fade into it acts; a duration of 1 brings the rise near its end into play.
    const Case cases[] = {
        { "not silence", 1.0f, 5.0f, 0.5f, 1.0f, 1.0f },
        { "short silence", 0.0f, 0.2f, 0.15f, 1.0f, 1.0f },
        { "before the fade", 0.0f, 1e6f, 0.05f, 1.0f, 1.0f },
        { "first half of the fade", 0.0f, 1e6f, 0.0925f, 1.0f, 1.0f - 0.5f * 159.0f / n },
        { "second half of the fade", 0.0f, 1e6f, 0.095f, 0.5f, 0.5f - 0.5f * 159.0f / n },
        { "muted", 0.0f, 1e6f, 0.1f, 0.0f, 0.0f },
        { "muted deep inside", 0.0f, 1e6f, 500.0f, 0.0f, 0.0f },
        { "rising from silence", 0.0f, 1.0f, 0.9f, 0.0f, 0.5f * 159.0f / n },
        { "rising to full level", 0.0f, 1.0f, 0.906f, 0.5f, 0.5f + 0.5f * 159.0f / n },
        { "after the silence", 0.0f, 1.0f, 0.95f, 1.0f, 1.0f },
        { "id rounding to silence", 0.4f, 1e6f, 1.0f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_NEAR (Tvk::RenderEngine::silenceGain (c.id, c.duration, c.offset, 0, 160), c.first, 1e-6f);
        EXPECT_NEAR (Tvk::RenderEngine::silenceGain (c.id, c.duration, c.offset, 159, 160), c.last, 1e-6f);
    }

    // End to end: a long silence as the previous frame gives exact zeros.
    auto vocoder = makeVocoder();
    for (const int kind : { 1, 2 })
    {
        SCOPED_TRACE ("kind " + std::to_string (kind));
        const auto model = modelOfKind (kind);
        // An id of 0 marks the frame as silence. Slot 5 carries the duration and slot 6 the
        // offset; at 0.3 the offset is past the fade, which is complete at 0.1, and far from the
        // end.
        auto silence = voicedFrame (frameWidth (*model), 0, 0.0f);
        silence[5] = 1e6f;
        silence[6] = 0.3f;
        // Warming up with the silent frame makes it the previous frame of the very first call, so
        // the mute must already hold there without a fade.
        auto engine = createEngine (*model, vocoder.get(), silence);
        std::vector<float> out (512, 1.0f);
        const auto in = input (silence);
        ASSERT_EQ (Func_92864e29 (engine.get(), &in, out.data()), 0);
        for (int i = 0; i < 160; ++i)
            ASSERT_EQ (out[static_cast<std::size_t> (i)] + out[static_cast<std::size_t> (kPlane + i)], 0.0f) << i;
    }
}

TEST (RenderEngine, EnvelopeWarpFollowsTheAllPassAxis)
{
    const int n = 32;
    std::vector<float> x (n), scratch (n);
    // A quadratic is chosen because cubic interpolation reproduces it without error. Any deviation
    // then comes from the warped positions and not from the interpolation.
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t> (i)] = static_cast<float> (i * i) * 0.1f;
    const auto original = x;

    // Zero warp would sample every position exactly.
    Tvk::RenderEngine::warpEnvelope (x.data(), n, 0.0f, scratch.data());
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR (x[static_cast<std::size_t> (i)], original[static_cast<std::size_t> (i)], 1e-4f);

    // 0.3: value i comes from position (2 atan(-0.3 sin w / (1 + 0.3 cos w)) + w) n / pi; a quadratic is
    // reproduced exactly by the cubic wherever its four points lie inside.
    x = original;
    Tvk::RenderEngine::warpEnvelope (x.data(), n, 0.3f, scratch.data());
    // Worked example for i = 16: w is pi / 2, p = (pi / 2 - 2 atan 0.3) * 32 / pi, about 10.06, so
    // the slot takes about 10.1 instead of its original 25.6. A positive warp reads from lower
    // positions and so moves the envelope upwards.
    for (int i = 2; i < n - 2; ++i)
    {
        const double w = i * 3.14159265358979323846 / n;
        const double p = (2.0 * std::atan (-0.3 * std::sin (w) / (1.0 + 0.3 * std::cos (w))) + w) * n / 3.14159265358979323846;
        // The cubic needs one point below p and two above it. With n = 32 that holds for p from 1
        // to 29; outside, the ends influence the result and the quadratic is no longer reproduced.
        if (p < 1.0 || p > n - 3)
            continue;
        EXPECT_NEAR (x[static_cast<std::size_t> (i)], 0.1 * p * p, 2e-3) << i;
    }

    // Cepstral warp: zero warp is the identity; a warp changes the coefficients.
    std::vector<float> c { 1.0f, 0.5f, -0.25f, 0.125f, 0.0f, 0.0f }, s2 (12);
    auto same = c;
    Tvk::RenderEngine::warpCepstrum (same.data(), 6, 0.0f, s2.data());
    // Exact equality, whereas the envelope at zero warp is allowed a rounding error of 1e-4.
    EXPECT_EQ (same, c);
    auto warped = c;
    Tvk::RenderEngine::warpCepstrum (warped.data(), 6, 0.3f, s2.data());
    EXPECT_NE (warped, c);
    // The sum is 1 + 0.15 - 0.0225 + 0.003375 = 1.130875. The last two coefficients are zero and
    // add nothing.
    EXPECT_NEAR (warped[0], 1.0f + 0.3f * 0.5f - 0.09f * 0.25f + 0.027f * 0.125f, 1e-5f); // c0 + sum alpha^m c_m
}

TEST (RenderEngine, RenderedFramesAllocateNothing)
{
    auto vocoder = makeVocoder();
    for (const int kind : { 1, 2 })
    {
        SCOPED_TRACE ("kind " + std::to_string (kind));
        const auto model = modelOfKind (kind);
        const int width = frameWidth (*model);
        auto engine = createEngine (*model, vocoder.get(), voicedFrame (width, 0));
        ASSERT_NE (engine, nullptr);
        std::vector<float> out (512);
        for (int t = 0; t < 40; ++t)
        {
            // Frames 0, 7, 14 and so on carry the silence id and the others id 1, so the check
            // covers changes between the two as well as steady sound.
            const auto frame = voicedFrame (width, t, t % 7 == 0 ? 0.0f : 1.0f);
            auto in = input (frame, 1500.0f);
            // Air, formant and blending are all switched on so that their code paths are also held
            // to the rule against allocation.
            in.air = 0.5f;
            in.formant = 0.2f;
            in.blendSinger = 1;
            in.blend = 0.3f;
            // Opened only after the frame and the input exist, since building the frame's vector
            // allocates. The count is read before the assertions, so that nothing they do is
            // included.
            AllocationCounter::Scope scope;
            const int result = Func_92864e29 (engine.get(), &in, out.data());
            // Frees count too: releasing memory during a frame is as unwelcome as taking it.
            const auto touched = scope.allocations() + scope.frees();
            ASSERT_EQ (result, 0);
            ASSERT_EQ (touched, 0) << "frame " << t;
            ASSERT_EQ (Func_a5e8ddbb (engine.get()) > 0, true);
        }
    }
}

TEST (RenderEngine, DamagedModelsAndMissingPartsGiveNoEngine)
{
    auto vocoder = makeVocoder();
    // The handle itself must be valid, or the cases using it would pass merely because there was
    // no vocoder.
    auto wideVocoder = makeVocoder (20); // reads more conditioning than the fixtures make
    ASSERT_NE (wideVocoder, nullptr);
    // The kind selects the healthy fixture to start from, not the engine type under test; the last
    // case takes the kind 1 fixture and sets the type to 0. The two flags swap or remove the
    // vocoder and leave the model to the damage function.
    struct Case
    {
        const char* what;
        int kind;
        std::function<void (Tvk::TimbreModel&)> damage;
        bool useWideVocoder = false;
        bool noVocoder = false;
    };
    const Case cases[] = {
        { "unknown engine type", 1, [] (Tvk::TimbreModel& m) { m.engineType = 5; } },
        { "hop wider than an output plane", 1, [] (Tvk::TimbreModel& m) { m.config.hopSize = 300; } },
        { "zero hop", 2, [] (Tvk::TimbreModel& m) { m.config.hopSize = 0; } },
        { "kind 1 without its first stage", 1, [] (Tvk::TimbreModel& m) { m.hasFirstStageNetwork = 0; } },
        { "kind 1 without feature ranges", 1, [] (Tvk::TimbreModel& m) { m.featureRanges.clear(); } },
        { "kind 1 without feature layout", 1, [] (Tvk::TimbreModel& m) { m.featureLayout.resize (1); } },
        { "kind 1 step division 0", 1, [] (Tvk::TimbreModel& m) { m.stepDivision = 0; } },
        { "kind 1 range wider than the conditioning", 1, [] (Tvk::TimbreModel& m) { m.featureRanges[0] = range (40, 0.0f, 1.0f); } },
        { "kind 1 first stage reading more than a frame", 1, [] (Tvk::TimbreModel& m) { setFeatureCount (m, 4); } },
        { "kind 1 vocoder reading more conditioning", 1, [] (Tvk::TimbreModel&) {}, true },
        { "kind 1 without vocoder", 1, [] (Tvk::TimbreModel&) {}, false, true },
        { "kind 2 without vocoder", 2, [] (Tvk::TimbreModel&) {}, false, true },
        { "kind 2 with two feature ranges", 2, [] (Tvk::TimbreModel& m) { m.featureRanges.pop_back(); } },
        { "kind 2 ranges of two lengths", 2, [] (Tvk::TimbreModel& m) { m.featureRanges[1].second.pop_back(); } },
        { "kind 2 odd flow width", 2, [] (Tvk::TimbreModel& m) { m.waveNet.config.channels = 7; } },
        { "kind 2 flow wider than the decoder columns", 2, [] (Tvk::TimbreModel& m) { m.outerNet.config.outputChannels = 6; } },
        { "kind 2 too few features", 2, [] (Tvk::TimbreModel& m) { setFeatureCount (m, 20); } },
        { "kind 2 dilated network not loaded", 2, [] (Tvk::TimbreModel& m) { m.dilatedNet = Tvk::DilatedNetwork {}; } },
        { "kind 2 block network not loaded", 2, [] (Tvk::TimbreModel& m) { m.blockNetSecond = Tvk::BlockNetwork {}; } },
        { "kind 2 features wider than the second block network", 2, [] (Tvk::TimbreModel& m) { m.featureRanges[2] = range (9, 0.0f, 1.0f); } },
        { "kind 2 singer conditioning without room", 2, [] (Tvk::TimbreModel& m) { m.decoderMatrixRows = 6; } },
        { "kind 2 vocoder reading more conditioning", 2, [] (Tvk::TimbreModel& m) { m.featureRanges[2] = range (1, 0.0f, 1.0f); }, true },
        { "kind 0 (no synthesizer parts)", 1, [] (Tvk::TimbreModel& m) { m.engineType = 0; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto model = c.kind == 1 ? kindOneModel() : kindTwoModel();
        // The width is read before the damage, which may alter the very fields it depends on. The
        // 16 spare values leave room for a damaged model that expects a longer frame.
        const auto warm = voicedFrame (frameWidth (*model) + 16, 0);
        c.damage (*model);
        // Without a vocoder the slot holds null but its address is still passed. That is a
        // different refusal from the null slot address tried further down.
        Tvk_VocoderHandle* handle = c.noVocoder ? nullptr : (c.useWideVocoder ? wideVocoder.get() : vocoder.get());
        const auto warmUp = input (warm);
        EnginePtr engine (Func_6b47c126 (model.get(), &handle, &warmUp));
        EXPECT_EQ (engine, nullptr);
    }

    // Null arguments.
    const auto model = kindOneModel();
    const auto warm = voicedFrame (frameWidth (*model), 0);
    const auto warmUp = input (warm);
    Tvk_VocoderHandle* handle = vocoder.get();
    EXPECT_EQ (Func_6b47c126 (nullptr, &handle, &warmUp), nullptr);
    EXPECT_EQ (Func_6b47c126 (model.get(), nullptr, &warmUp), nullptr);
    EXPECT_EQ (Func_6b47c126 (model.get(), &handle, nullptr), nullptr);
    // A copy, so that warmUp keeps its frame pointer for the calls that follow.
    TvkRenderFrameInput noFrame = warmUp;
    noFrame.frame = nullptr;
    EXPECT_EQ (Func_6b47c126 (model.get(), &handle, &noFrame), nullptr);
    Func_0425ac3f (nullptr);

    // A handle that holds no model, and the handle a damaged vocoder file gives (none).
    Tvk::VocoderHandle empty;
    Tvk_VocoderHandle* emptySlot = &empty;
    const auto kindTwo = kindTwoModel();
    // Both kinds are tried, because each kind builds its own parts and must refuse the missing
    // vocoder model itself.
    for (const Tvk::TimbreModel* kindModel : { model.get(), kindTwo.get() })
    {
        const auto frame = voicedFrame (frameWidth (*kindModel), 0);
        const auto start = input (frame);
        EXPECT_EQ (Func_6b47c126 (kindModel, &emptySlot, &start), nullptr);
        const std::vector<std::uint8_t> garbage (64, 0x5a);
        Tvk_VocoderHandle* damaged = Func_0ecc5890 (garbage.data(), static_cast<std::int32_t> (garbage.size()));
        EXPECT_EQ (damaged, nullptr);
        EXPECT_EQ (Func_6b47c126 (kindModel, &damaged, &start), nullptr);
    }

    // The same model builds once undamaged; a failed frame call reports -1.
    EnginePtr engine (Func_6b47c126 (model.get(), &handle, &warmUp));
    ASSERT_NE (engine, nullptr);
    std::vector<float> out (512);
    // Each null argument is tried separately with the others valid. The good call at the end shows
    // that the refused ones left the engine able to render.
    EXPECT_EQ (Func_92864e29 (engine.get(), nullptr, out.data()), -1);
    EXPECT_EQ (Func_92864e29 (engine.get(), &warmUp, nullptr), -1);
    EXPECT_EQ (Func_92864e29 (nullptr, &warmUp, out.data()), -1);
    EXPECT_EQ (Func_92864e29 (engine.get(), &warmUp, out.data()), 0);
}

TEST (RenderEngine, CpuLevelMatchesTheKernelTier)
{
    const int level = Func_2b8131bb();
    const int tier = Tvk::CpuFeatures::current().tier();
    // The level counts down as the tier counts up: tier 0 gives 2, tier 1 gives 1, and tier 2 or
    // higher gives 0.
    EXPECT_EQ (level, tier == 0 ? 2 : (tier == 1 ? 1 : 0));
}

TEST (RenderEngine, OneVocoderServesSeveralEnginesAndOutlivesThem)
{
    // Declared before the engines, so it is destroyed after them; locals end in reverse order.
    auto vocoder = makeVocoder();
    const auto one = kindOneModel();
    const auto two = kindTwoModel();
    auto a = createEngine (*one, vocoder.get(), voicedFrame (frameWidth (*one), 0));
    auto b = createEngine (*two, vocoder.get(), voicedFrame (frameWidth (*two), 0));
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    const auto first = render (a.get(), *one, 10);
    // The first engine goes away before the second one renders. If it released the shared vocoder,
    // the second would be working with freed memory.
    a.reset();
    const auto second = render (b.get(), *two, 10);
    for (const float v : second)
        ASSERT_TRUE (std::isfinite (v));
    EXPECT_FALSE (first.empty());
}

TEST (RenderEngine, VocoderKindsRenderFromTimbreModelFiles)
{
    // Models written as files and loaded by the timbre-model call, not filled by hand.
    auto vocoder = makeVocoder();
    for (const int kind : { 1, 2 })
    {
        SCOPED_TRACE ("kind " + std::to_string (kind));
        auto spec = Tvk::Writer::consistentTimbreModel (kind);
        if (kind == 1)
        {
            // One frame per second-stage step: its feedback is the frame's whole part of the output.
            spec.stepDivision = 1.0;
            spec.featureLayout = std::vector<std::pair<std::string, double>> { { "log_spectrum", 8.0 }, { "aperiodicity", 3.0 } };
        }
        const auto bytes = Tvk::Writer::modelFile (Tvk::Writer::timbreModel (spec), Tvk::Writer::ContainerKind::plain, 3u);
        // The second function is the deleter. The model is declared ahead of the engine in this
        // scope, so the engine is destroyed first.
        std::unique_ptr<TvkTimbreModel, void (*) (TvkTimbreModel*)> model (
            Func_47a12a73 (bytes.data(), static_cast<std::int32_t> (bytes.size())), Func_2c6cd280);
        ASSERT_NE (model, nullptr);
        TvkTimbreModelInfo info {};
        ASSERT_EQ (Func_34c88d60 (model.get(), &info), 0);
        ASSERT_EQ (info.engineType, kind);
        // The width comes from the loaded file's own info rather than from the fixtures'
        // frameWidth.
        std::vector<float> frame (static_cast<std::size_t> (info.dim), 0.1f);
        frame[0] = 1.0f;
        const auto in = input (frame, 100.0f);
        Tvk_VocoderHandle* handle = vocoder.get();
        EnginePtr engine (Func_6b47c126 (model.get(), &handle, &in));
        ASSERT_NE (engine, nullptr);
        EXPECT_GT (Func_a5e8ddbb (engine.get()), 0);
        std::vector<float> out (512);
        // Summed over all thirty frames, because the latency can keep the first ones silent. The
        // same input serves every call, so the sound does not depend on changing frames.
        double energy = 0.0;
        for (int t = 0; t < 30; ++t)
        {
            ASSERT_EQ (Func_92864e29 (engine.get(), &in, out.data()), 0);
            for (int i = 0; i < 160; ++i)
            {
                ASSERT_TRUE (std::isfinite (out[static_cast<std::size_t> (i)]));
                energy += static_cast<double> (out[static_cast<std::size_t> (i)]) * out[static_cast<std::size_t> (i)];
            }
        }
        EXPECT_GT (energy, 0.0);
    }
}

namespace
{
/** A network of the given shape whose every output is value, whatever its input (zero weights). */
void constantNetwork (Tvk::Network& network, Tvk::Arena& arena, std::vector<std::int32_t> inputs, std::int32_t outputs,
                      float value, std::string mode, std::vector<std::int32_t> dilations, std::int32_t conditioning = 0)
{
    Tvk::Writer::NetworkSpec spec;
    spec.mode = std::move (mode);
    spec.inputGroupWidths = std::move (inputs);
    spec.inputTaps = 3;
    spec.dilations = std::move (dilations);
    spec.conditioningWidth = conditioning;
    spec.headWidths = { outputs };
    spec.fill = Tvk::Writer::Fill::zero;
    Tvk::Network::load (network, Tvk::Writer::networkSection (spec), arena, false);
    for (std::int32_t i = 0; i < outputs; ++i)
        network.headBiases[0].data[i] = value;
}
} // namespace

TEST (RenderEngine, DriverOverlapAddsHannChunksAndHandsBackTheDelayedControls)
{
    struct Case
    {
        int K;
        std::vector<float> gains; // output / value, frame by frame
        bool conditionAsSecondInput;
    };
    // K = 4: Hann 0, 0.5, 1, 0.5; chunk A at phase 0, chunk B at phase 2; phase 1 reads A[1] + B[3].
    const Case cases[] = {
        { 1, { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f }, false },
        { 4, { 0.0f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f }, false },
        { 4, { 0.0f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f }, true },
        { 2, { 0.0f, 1.0f, 1.0f, 1.0f }, true }, // Hann of two points 0, 1: A starts on phase 0, B on phase 1
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("K " + std::to_string (c.K));
        Tvk::Arena arena (1 << 22);
        Tvk::Network first, second;
        const int L = 3;
        const float value = 0.75f;
        constantNetwork (first, arena, { 5 + 2 }, 2, 0.1f, "centred", { 1, 2 }); // look-ahead 1 + 1 + 2 = 4
        // The first network's two outputs reach the second one either as a conditioning input of
        // width 2 or appended to its L inputs. The overlap-add must give the same gains both ways.
        // The second network delivers K frames of L values per run, 12 for K = 4.
        if (c.conditionAsSecondInput)
            constantNetwork (second, arena, { L }, L * c.K, value, "causal", { 1 }, 2);
        else
            constantNetwork (second, arena, { L + 2 }, L * c.K, value, "causal", { 1 });
        Tvk::VocoderDriver driver;
        Tvk::RenderEngine::setupDriverNetworks (driver, first, second, c.K, 5, arena);
        EXPECT_EQ (driver.lookAhead, 4);
        // A mask of 7 wraps the history over eight slots, enough for the present controls and the
        // four frames before them.
        EXPECT_EQ (driver.historyMask, 7);
        EXPECT_EQ (driver.partWidth, L);

        std::vector<float> features (5, 0.2f), out (L);
        for (std::size_t t = 0; t < c.gains.size(); ++t)
        {
            Tvk::FrameControls controls;
            // Starts at 100, not 0, so that the controls of frame 0 can be told from the default
            // ones handed back before the delay has filled.
            controls.pitchCents = 100.0f * static_cast<float> (t + 1);
            controls.singer = static_cast<std::int32_t> (t);
            Tvk::FrameControls delayed;
            Tvk::RenderEngine::runControlNetwork (driver, features.data(), controls, &delayed, out.data());
            for (int i = 0; i < L; ++i)
                EXPECT_NEAR (out[static_cast<std::size_t> (i)], c.gains[t] * value, 1e-6f) << "frame " << t;
            // Controls come back four frames late, in step with the look-ahead: frame 4 returns
            // the 100 of frame 0, frame 5 the 200 of frame 1.
            const float expectedPitch = t >= 4 ? 100.0f * static_cast<float> (t - 3) : 0.0f;
            EXPECT_EQ (delayed.pitchCents, expectedPitch) << "frame " << t;
        }
    }
}

TEST (RenderEngine, AirOnlyOnVowelFrames)
{
    // Ids 1 and 2 are vowels; 0, 3, an id past the table and a negative id are not.
    auto vocoder = makeVocoder (17);
    const auto model = kindOneModel();
    const int width = frameWidth (*model);
    // The value 1.4 rounds to 1 and so counts as a vowel. It is the one entry for which air must
    // change the sound.
    for (const float id : { 0.0f, 3.0f, 7.0f, -1.0f, 1.4f })
    {
        SCOPED_TRACE (id);
        auto plain = createEngine (*model, vocoder.get(), voicedFrame (width, 0, id));
        auto airy = createEngine (*model, vocoder.get(), voicedFrame (width, 0, id));
        std::vector<float> a, b, out (512);
        for (int t = 0; t < 20; ++t)
        {
            auto frame = voicedFrame (width, t, id);
            frame[5] = 0.15f; // short spans: no silence envelope
            auto in = input (frame);
            // The plain engine goes first, since the same input then gets its air raised for the
            // second engine. Swapping the order would give both the air.
            ASSERT_EQ (Func_92864e29 (plain.get(), &in, out.data()), 0);
            a.insert (a.end(), out.begin(), out.begin() + 160);
            in.air = 1.0f;
            ASSERT_EQ (Func_92864e29 (airy.get(), &in, out.data()), 0);
            b.insert (b.end(), out.begin(), out.begin() + 160);
        }
        EXPECT_GT (*std::max_element (a.begin(), a.end()), 1.0e-3f) << "silent renders would agree whatever the air";
        if (id == 1.4f)
            EXPECT_NE (a, b);
        else
            EXPECT_EQ (a, b);
    }
}
