// A rendering engine or pitch generator that keeps its state aside, runs on, and goes back to it must
// then give the same bits as one that never ran the frames in between; and the frames said to
// silence the next call must make it render exact zeros from any state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "lirava_core.h"
#include "tests/core/RenderEngineFixtures.h"
#include "tests/core/PitchTestSupport.h"
#include "tests/core/SungRenderSupport.h"
#include "tests/core/TimingTestSupport.h"
#include "tools/modelwriter/DemoVoiceModels.h"
#include "tools/modelwriter/ModelFileWriter.h"
#include "tools/modelwriter/PitchModelWriter.h"

namespace
{
namespace W = Tvk::Writer;
namespace Demo = Tvk::Writer::Demo;

struct TimbreDeleter
{
    // A unique_ptr calls its deleter for a non-null pointer alone, so a load that returned null
    // needs no check here.
    void operator() (TvkTimbreModel* m) const { Func_2c6cd280 (m); }
};
using TimbrePtr = std::unique_ptr<TvkTimbreModel, TimbreDeleter>;
using EnginePtr = std::unique_ptr<TvkRenderEngine, SungRender::EngineDeleter>;

// Comparing the bits is stricter than comparing the floats: 0.0f and -0.0f count as different, and
// a NaN matches another with the same bits. memcpy reads the bits without breaking the aliasing
// rules.
std::uint32_t bitsOf (float x)
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof (b));
    return b;
}

/** The demo voice's acoustic frames and sung pitch for a part of notes and rests. */
struct DemoPart
{
    // The steps depend on one another: the timing model turns notes into segments, and both the
    // timbre and the pitch model work from those same segments, so frame f means the same moment
    // in acoustic and in pitch. The checks here are EXPECT ones because a fatal ASSERT returns
    // from its function, which GoogleTest does not support in a constructor.
    DemoPart()
    {
        using TimingTest::rest;
        using TimingTest::sung;
        const TimingTest::Model timing (Demo::timingModel());
        // Rests stand before, between and after the sung notes, so the tests can keep state both
        // in silence and inside a note.
        const auto notes = TimingTest::makeNotes ({ rest (0.0, 0.3), sung (0.3, 0.9, -900.0f, { "l", "aa" }),
                                                    sung (0.9, 1.4, -400.0f, { "m", "iy" }), rest (1.4, 2.2),
                                                    sung (2.2, 2.8, -200.0f, { "uw" }), rest (2.8, 3.2) });
        bool timed = false;
        auto segments = timing.segments (TimingTest::sequenceOf (notes, 0, true), &timed);
        EXPECT_TRUE (timed);

        const auto bytes = W::modelFile (Demo::timbreModel(), W::ContainerKind::TMB, 5);
        timbre.reset (Func_47a12a73 (bytes.data(), static_cast<std::int32_t> (bytes.size())));
        EXPECT_NE (timbre, nullptr);
        Func_34c88d60 (timbre.get(), &info);
        TvkSegmentSequence sequence { segments.data(), static_cast<std::int32_t> (segments.size()) };
        // The frame count has to be known before the buffer is sized, and info.dim must have been
        // filled in by then. The matrix then lends that buffer to the call that writes the
        // acoustic frames.
        frames = Func_b2d96da8 (timbre.get(), &sequence);
        acoustic.assign (static_cast<std::size_t> (frames) * static_cast<std::size_t> (info.dim), 0.0f);
        TvkFrameMatrix matrix { acoustic.data(), frames, info.dim };
        EXPECT_EQ (Func_133d38ab (timbre.get(), &sequence, &matrix), 0);

        pitchModel = PitchTest::load (Demo::pitchModel());
        pitchFrames = PitchTest::predict (pitchModel.get(), segments);
        // A generator carries state from step to step, so the frames go through it once, in order,
        // and the results are stored. The engine tests can then ask for the pitch of any frame,
        // repeatedly, and get the same value.
        const auto generator = PitchTest::generator (pitchModel.get(), 0);
        for (std::int32_t f = 0; f < frames; ++f)
            pitch.push_back (PitchTest::step (generator.get(), pitchFrames.frame (f)).pitchCents);
    }

    // The index wraps, so a test may run past the end of the part: one case goes up to frame 939
    // and simply starts the part again. The pointer refers into acoustic and is valid as long as
    // this object lives. It needs f >= 0 and a part that isn't empty.
    const float* frame (std::int32_t f) const { return acoustic.data() + static_cast<std::size_t> (f % frames) * static_cast<std::size_t> (info.dim); }

    EnginePtr makeEngine() const
    {
        // The warm-up frame is all zeros and identical for each engine made here, so two engines
        // start from the same input and can be compared bit for bit. Both locals live until the
        // creating call has returned.
        const std::vector<float> zero (static_cast<std::size_t> (info.dim), 0.0f);
        TvkRenderFrameInput warm {};
        warm.frame = zero.data();
        warm.blendSinger = -1;
        return EnginePtr (Func_6b47c126 (timbre.get(), nullptr, &warm));
    }

    /** Frame f of the part with controls varied by f, into out (512 floats). */
    void render (TvkRenderEngine* engine, std::int32_t f, float* out, float formant = 0.0f) const
    {
        // Value-initialising the struct zeroes the fields not set below, so nothing indeterminate
        // can make two engines differ. The pitch index wraps just as frame() does, which keeps
        // pitch and features together.
        TvkRenderFrameInput in {};
        in.frame = frame (f);
        in.pitchCents = pitch[static_cast<std::size_t> (f % frames)];
        in.blendSinger = -1;
        in.formant = formant;
        in.air = 0.3f;
        // A fatal assertion leaves this method alone: the test that called it carries on with its
        // next statement, with the failure recorded.
        ASSERT_EQ (Func_92864e29 (engine, &in, out), 0) << "frame " << f;
    }

    TimbrePtr timbre;
    TvkTimbreModelInfo info {};
    std::int32_t frames = 0;
    std::vector<float> acoustic;
    PitchTest::ModelPtr pitchModel;
    PitchTest::Frames pitchFrames;
    std::vector<float> pitch;
};

const DemoPart& demoPart()
{
    // Built on first use and then shared, since running three models is needed just once. The
    // tests get a const reference and make their own engines, so no state passes between them
    // through it.
    static const DemoPart part;
    return part;
}

TEST (KeptState, ARenderingEngineBackAtItsKeptStateRendersWhatItWouldHaveWithoutTheFramesBetween)
{
    const auto& part = demoPart();
    // The length keeps the first case within a single pass of the part: it renders 0 to 329,
    // strays to 70 to 189, then compares 330 to 629, give or take a wrap at the very end.
    ASSERT_GT (part.frames, 600);
    struct Case
    {
        // keptAt is the number of frames rendered before keeping, and so also the index of the
        // first frame compared. The detour covers betweenFrom up to betweenFrom + framesBetween -
        // 1; for the mid-note case that is 200 to 236.
        const char* name;
        std::int32_t keptAt, framesBetween, betweenFrom;
        float betweenFormant;
    };
    // Kept in a rest, in the middle of a note and right at the start; what runs between is other
    // frames of the part (sung ones among them) with another formant, so every piece of state moves.
    const Case cases[] = {
        { "kept in the rest between notes", 330, 120, 70, 0.2f },
        { "kept mid-note, sung frames between", 120, 37, 200, -0.25f },
        { "kept before the first frame", 0, 64, 100, 0.1f },
        { "kept after a whole part, one frame between", 640, 1, 150, 0.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both engines get the same calls except for the detour, which kept alone makes. Any
        // difference afterwards therefore comes from state that wasn't put back.
        const auto kept = part.makeEngine(), straight = part.makeEngine();
        ASSERT_NE (kept, nullptr);
        ASSERT_NE (straight, nullptr);
        float a[512], b[512];
        for (std::int32_t f = 0; f < c.keptAt; ++f)
        {
            part.render (kept.get(), f, a);
            part.render (straight.get(), f, b);
        }
        // With 0 as its second argument the call keeps the current state, and with 1 it goes back
        // to it. The detour has to lie between the two calls for the test to mean anything.
        ASSERT_EQ (Func_3e91c4d7 (kept.get(), 0), 0);
        for (std::int32_t f = 0; f < c.framesBetween; ++f)
            part.render (kept.get(), c.betweenFrom + f, a, c.betweenFormant);
        ASSERT_EQ (Func_3e91c4d7 (kept.get(), 1), 0);

        // Two silent engines would also agree bit for bit, so the summed squares show that the
        // comparison covered real sound. The 300 frames give a difference hidden in slowly moving
        // state time to surface.
        double energy = 0.0;
        for (std::int32_t f = c.keptAt; f < c.keptAt + 300; ++f)
        {
            part.render (kept.get(), f, a);
            part.render (straight.get(), f, b);
            // One hop in each plane; the rest of the buffer is not the engine's.
            for (int i = 0; i < 512; ++i)
                if (i % 256 < SungRender::hop)
                {
                    ASSERT_EQ (bitsOf (a[i]), bitsOf (b[i])) << "frame " << f << " value " << i << ": " << a[i] << " against " << b[i];
                    energy += (double) a[i] * a[i];
                }
        }
        EXPECT_GT (energy, 1e-3) << "the frames compared are sung";
    }
}

TEST (KeptState, AVocoderKindsEngineBackAtItsKeptStateRendersWhatItWouldHaveWithoutTheFramesBetween)
{
    using namespace RenderFixtures;
    auto vocoder = makeVocoder();
    ASSERT_NE (vocoder, nullptr);
    struct Case
    {
        const char* name;
        std::int32_t keptAt, framesBetween, betweenFrom;
        float betweenPitch, betweenFormant, betweenAir;
    };
    // What runs between is other sung frames at another pitch, formant and air, so the generator's
    // rings, noise, phase and filter all move away from where they were kept.
    const Case cases[] = {
        { "kept after a few frames, many between", 40, 90, 300, 700.0f, 0.2f, 0.8f },
        { "kept before the first frame", 0, 25, 120, -500.0f, -0.3f, 0.5f },
        { "kept late, one frame between", 150, 1, 20, 300.0f, 0.0f, 0.0f },
    };
    for (const int kind : { 1, 2 })
    {
        const auto model = kind == 1 ? kindOneModel() : kindTwoModel();
        const int width = frameWidth (*model);
        const std::vector<float> warmFrame (static_cast<std::size_t> (width), 0.0f);
        const auto warmUp = input (warmFrame);
        // The engine takes an array of vocoder handles, and the address of this one pointer serves
        // as an array of one. The lambda captures it by reference, so it must outlive the calls to
        // make.
        Tvk_VocoderHandle* const slot = vocoder.get();
        const auto make = [&] { return RenderFixtures::EnginePtr (Func_6b47c126 (model.get(), &slot, &warmUp)); };
        const auto render = [&] (TvkRenderEngine* engine, int t, float* out, float pitch, float formant, float air) {
            // The input struct carries a plain pointer to its features, so the frame is held in a
            // named local until the render call is done.
            const auto frame = voicedFrame (width, t);
            auto in = input (frame, pitch);
            in.formant = formant;
            in.air = air;
            ASSERT_EQ (Func_92864e29 (engine, &in, out), 0) << "frame " << t;
        };
        // The pitch depends on t alone, so both engines get the same value for the same frame,
        // whatever ran before. It swings 200 cents either way: 0 at t = 0 and close to 200 at t =
        // 79, where the sine's argument is 1.58.
        const auto pitchAt = [] (int t) { return 200.0f * std::sin (0.02f * static_cast<float> (t)); };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string ("kind ") + std::to_string (kind) + ", " + c.name);
            const auto kept = make(), straight = make();
            ASSERT_NE (kept, nullptr);
            ASSERT_NE (straight, nullptr);
            // Going back with nothing kept is refused. The same engine is compared with straight
            // further down, so the refused call must also leave its state as it was.
            EXPECT_EQ (Func_3e91c4d7 (kept.get(), 1), -1) << "nothing kept yet";
            float a[512], b[512];
            for (int t = 0; t < c.keptAt; ++t)
            {
                render (kept.get(), t, a, pitchAt (t), 0.0f, 0.1f);
                render (straight.get(), t, b, pitchAt (t), 0.0f, 0.1f);
            }
            ASSERT_EQ (Func_3e91c4d7 (kept.get(), 0), 0);
            // In the first case the engine has rendered 0 to 39, strays through 300 to 389 at 700
            // cents, and after going back is compared on 40 to 159.
            for (int t = 0; t < c.framesBetween; ++t)
                render (kept.get(), c.betweenFrom + t, a, c.betweenPitch, c.betweenFormant, c.betweenAir);
            ASSERT_EQ (Func_3e91c4d7 (kept.get(), 1), 0);

            double energy = 0.0;
            for (int t = c.keptAt; t < c.keptAt + 120; ++t)
            {
                render (kept.get(), t, a, pitchAt (t), 0.0f, 0.1f);
                render (straight.get(), t, b, pitchAt (t), 0.0f, 0.1f);
                for (int i = 0; i < 512; ++i)
                    if (i % 256 < 160)
                    {
                        ASSERT_EQ (bitsOf (a[i]), bitsOf (b[i])) << "frame " << t << " value " << i << ": " << a[i] << " against " << b[i];
                        energy += (double) a[i] * a[i];
                    }
            }
            // The kind-2 fixture's envelope is far down (-100 to -20 dB); only all zeros would prove nothing.
            EXPECT_GT (energy, 0.0) << "the frames compared sound";
        }
    }
}

TEST (KeptState, APitchGeneratorBackAtItsKeptStateStepsAsIfTheStepsBetweenHadNotBeen)
{
    const auto& part = demoPart();
    struct Case
    {
        // The cases own their models, so a model outlives the generators made from it inside the
        // loop.
        const char* name;
        PitchTest::ModelPtr model;
        std::int32_t singer;
    };
    Case cases[] = {
        { "the demo's rule-based model, with vibrato", PitchTest::load (Demo::pitchModel()), 0 },
        { "a network model", PitchTest::load (W::networkPitchModel (W::consistentPitchNetworks (W::Fill::random, 9, 4))), 0 },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_NE (c.model, nullptr);
        const auto dim = PitchTest::info (c.model.get()).dim;
        // The frame width decides where the input comes from. Should another model have the demo's
        // width, the part's frames would still fit it.
        const bool demo = dim == part.pitchFrames.dim;
        // Frames of the part for the demo, seeded values of the model's width otherwise.
        std::vector<float> seeded;
        // A fixed seed makes the values the same on each run, and unsigned arithmetic wraps by
        // definition. The top 24 bits fit a float exactly and map to -1 up to just below 1:
        // 12582912 / 16777216 is 0.75, which becomes 0.5.
        std::uint32_t x = 12345u;
        for (int i = 0; i < 400 * dim; ++i)
        {
            x = x * 1664525u + 1013904223u;
            seeded.push_back ((float) (x >> 8) / 16777216.0f * 2.0f - 1.0f);
        }
        const auto frameAt = [&] (int f) {
            return demo ? part.pitchFrames.frame (f % part.pitchFrames.frames) : seeded.data() + (size_t) (f % 400) * (size_t) dim;
        };
        const auto kept = PitchTest::generator (c.model.get(), c.singer), straight = PitchTest::generator (c.model.get(), c.singer);
        ASSERT_NE (kept, nullptr);
        EXPECT_EQ (Func_5c07ab19 (kept.get(), 1), -1) << "nothing kept yet";
        for (int f = 0; f < 90; ++f)
        {
            PitchTest::step (kept.get(), frameAt (f), c.singer, 40.0f, 0.3f);
            PitchTest::step (straight.get(), frameAt (f), c.singer, 40.0f, 0.3f);
        }
        ASSERT_EQ (Func_5c07ab19 (kept.get(), 0), 0);
        // The detour uses other frames and other control values than the steps around it, so the
        // generator is driven well away from the kept state.
        for (int f = 0; f < 55; ++f)
            PitchTest::step (kept.get(), frameAt (200 + f), c.singer, 90.0f, 0.8f, 0.5f);
        ASSERT_EQ (Func_5c07ab19 (kept.get(), 1), 0);
        for (int f = 90; f < 300; ++f)
        {
            const auto a = PitchTest::step (kept.get(), frameAt (f), c.singer, 40.0f, 0.3f);
            const auto b = PitchTest::step (straight.get(), frameAt (f), c.singer, 40.0f, 0.3f);
            // The whole result is compared byte by byte, so a difference in a field other than the
            // pitch fails as well, though the message prints just the pitches.
            ASSERT_EQ (std::memcmp (&a, &b, sizeof (a)), 0) << "step " << f << ": " << a.pitchCents << " against " << b.pitchCents;
        }
    }
}

TEST (KeptState, OnlyWhatWasKeptIsRestoredAndNullIsRefused)
{
    const auto engine = demoPart().makeEngine();
    ASSERT_NE (engine, nullptr);
    EXPECT_EQ (Func_3e91c4d7 (engine.get(), 1), -1) << "nothing kept yet";
    EXPECT_EQ (Func_3e91c4d7 (nullptr, 0), -1);
    EXPECT_EQ (Func_5c07ab19 (nullptr, 0), -1);
    // A null frame gets 0, the same answer as a frame that does not silence the next call, whereas
    // the keeping functions report null as -1.
    EXPECT_EQ (Func_d7a2f640 (nullptr), 0);
}

TEST (KeptState, AFrameInsideALongSilenceMakesTheNextCallRenderExactZerosFromAnyState)
{
    struct Case
    {
        const char* name;
        // These go to places 0, 5 and 6 of the frame. For a duration of 2 s the silencing offsets
        // run from 0.1 up to but not including 1.9; for 0.2 s both limits meet at 0.1 and none is
        // left. Among the ids, -0.4 counts as silence and 0.5 does not.
        float id, duration, offset;
        bool silences;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The silence gain is 0 over a whole hop from 0.1 s into a silence to 0.1 s before its end.
    const Case cases[] = {
        { "deep inside a long silence", 0.0f, 1000000.0f, 1.0f, true },
        { "at 0.1 s into it", 0.0f, 2.0f, 0.1f, true },
        { "just before 0.1 s", 0.0f, 2.0f, 0.0999f, false },
        { "in its fade at 0.095 s", 0.0f, 2.0f, 0.095f, false },
        { "just before its last 0.1 s", 0.0f, 2.0f, 1.8999f, true },
        { "in its last 0.1 s", 0.0f, 2.0f, 1.9f, false },
        { "a silence of 0.2 s", 0.0f, 0.2f, 0.1f, false },
        { "a silence of no length (the all-zero frame)", 0.0f, 0.0f, 0.0f, false },
        { "a sung phoneme", 3.0f, 1000000.0f, 1.0f, false },
        { "a phoneme id of 0.5", 0.5f, 1000000.0f, 1.0f, false },
        { "a negative id near 0", -0.4f, 1000000.0f, 1.0f, true },
        { "an offset that is not a number", 0.0f, 1000000.0f, nan, false },
        { "a duration that is not a number", 0.0f, nan, 1.0f, false },
    };
    const auto& part = demoPart();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> frame (static_cast<std::size_t> (part.info.dim), 0.0f);
        // The features of a sung frame: only the lead values may decide.
        std::memcpy (frame.data(), part.frame (150), frame.size() * sizeof (float));
        frame[0] = c.id;
        frame[5] = c.duration;
        frame[6] = c.offset;
        // The answer comes from the frame alone, before an engine exists. Cases expected to give 0
        // stop after this check, as they promise nothing about the next call's output.
        EXPECT_EQ (Func_d7a2f640 (frame.data()), c.silences ? 1 : 0);
        if (! c.silences)
            continue;

        // From the middle of a loud note: the call after the frame gives zeros in both planes.
        const auto engine = part.makeEngine();
        float out[512];
        // Frames 0 to 149 bring the engine into the note, and the altered copy of frame 150 then
        // takes that frame's place.
        for (std::int32_t f = 0; f < 150; ++f)
            part.render (engine.get(), f, out);
        TvkRenderFrameInput in {};
        in.frame = frame.data();
        in.pitchCents = -900.0f;
        in.blendSinger = -1;
        ASSERT_EQ (Func_92864e29 (engine.get(), &in, out), 0);
        // The output lags its input by one call: the silencing frame goes in here, but its effect
        // shows in the next call. Sound is required now, so that the zeros afterwards can't come
        // from an engine that was already silent.
        double loud = 0.0;
        for (int i = 0; i < 160; ++i)
            loud += std::fabs (out[i]) + std::fabs (out[256 + i]);
        EXPECT_GT (loud, 0.0) << "the call that takes the frame still renders the note";
        // The next call is given a sung frame on purpose. Its zeros must then come from the frame
        // before it, not from the one just passed in.
        in.frame = part.frame (151);
        ASSERT_EQ (Func_92864e29 (engine.get(), &in, out), 0);
        for (int i = 0; i < 160; ++i)
        {
            ASSERT_EQ (out[i], 0.0f) << i;
            ASSERT_EQ (out[256 + i], 0.0f) << i;
        }
    }
}
} // namespace
