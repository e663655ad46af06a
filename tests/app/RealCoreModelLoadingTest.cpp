/*
 * Tests the synthesis core and the code above it on model files that a writer makes during the
 * run, from the bare calls up to a rendered frame. Bytes go to the core for a handle,
 * loadModelData gathers handles into ModelData, and RenderResourceHandOver builds a resource from
 * that, which a test must wait for and adopt before reading it. From the loading tests on, a
 * MixedSynthesisCore stands between and counts live handles, so a leak shows as a count above zero
 * once the owners are gone. The expected frame grid is 32000 Hz with hops of 160 samples, which is
 * the 200 frames per second used in the size sums.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <mutex>

#include "engine/ModelDataLoader.h"
#include "engine/PreCompute.h"
#include "engine/RenderResourceHandOver.h"
#include "engine/SharedVocoderProvider.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/EngineTestSupport.h"
#include "tests/app/RealCoreSupport.h"
#include "tools/modelwriter/TimbreModelWriter.h"

namespace
{
using namespace Zel::SynthRT;
using namespace Zel::SynthRT::Resource;
using namespace LiravaTest;
namespace W = Tvk::Writer;

const ICoreModelCalls& realCore() { return getSynthesisCore(); }

// Passes a file image to one of the core's create calls as pointer and byte count. The callable
// picks the model type, so the same helper serves timing, pitch and vocoder models.
template <typename Create>
auto createFrom (const W::Bytes& bytes, Create&& create)
{
    // An empty container may return a non-null data pointer, so the empty case passes null with
    // size 0 explicitly and the core gets the same arguments each time.
    return create (bytes.empty() ? nullptr : bytes.data(), (std::int32_t) bytes.size());
}

/** A pitch model file at another frame grid than the audio path's. */
W::Bytes pitchModelWithHop (double hop)
{
    // Only the hop is changed after the networks have been built to fit each other, so a refusal
    // of this file comes from its grid and not from damaged contents.
    auto spec = W::consistentPitchNetworks (W::Fill::random, 9, 4);
    spec.sequence.config.hopSize = hop;
    return W::modelFile (W::networkPitchModel (spec), W::ContainerKind::PIT, 3);
}

// Walks the chain in the order the core needs: the timing model turns notes into segments, the
// pitch model turns segments into rows, and a generator turns one row into a pitch. Both pitch
// model kinds read the same segments.
TEST (CoreSeamWiring, TimingAndPitchModelsAnswerThroughTheSeam)
{
    const auto& core = realCore();
    const auto timingBytes = W::modelFile (W::usableTimingModel (W::Fill::random, 16, 3, 2), W::ContainerKind::TMG, 4);
    auto* timing = createFrom (timingBytes, [&] (const void* p, std::int32_t n) { return core.createTimingModel (p, n); });
    ASSERT_NE (timing, nullptr);
    EXPECT_EQ (core.timingSingerCount (timing), 3);

    const auto notes = phrasedPart (2);
    Core::NoteSequence sequence { notes.data(), (std::int32_t) notes.size(), 2, 1, 0.0f };
    // Buffers belong to the caller: count first, allocate that many, then fill. The count inside
    // the struct is checked again afterwards, since the call takes the struct and could have
    // changed it.
    const auto count = core.countSegments (timing, sequence);
    ASSERT_GT (count, 0);
    std::vector<Core::PhonemeSegment> segments ((size_t) count);
    Core::SegmentSequence out { segments.data(), count };
    ASSERT_EQ (core.makeSegments (timing, sequence, out), 0);
    EXPECT_EQ (out.count, count);

    for (const auto kind : { PitchKind::ruleBased, PitchKind::network })
    {
        SCOPED_TRACE (kind == PitchKind::ruleBased ? "rule-based" : "network");
        const auto bytes = W::modelFile (RealModelFolder::pitchModel (kind), W::ContainerKind::PIT, 5);
        auto* pitch = createFrom (bytes, [&] (const void* p, std::int32_t n) { return core.createPitchModel (p, n); });
        ASSERT_NE (pitch, nullptr);

        Core::PitchModelInfo info;
        ASSERT_EQ (core.getPitchModelInfo (pitch, info), 0);
        EXPECT_EQ (info.sampleRate, 32000);
        EXPECT_EQ (info.hop, 160);
        EXPECT_GE (info.dim, 2);
        // The flag is what tells the two kinds apart through the seam: 1 for the rule-based model,
        // 0 for the network.
        EXPECT_EQ (info.isHeuristic, kind == PitchKind::ruleBased ? 1 : 0);

        if (kind == PitchKind::ruleBased) // the network model of the writer names no singers
        {
            EXPECT_EQ (info.singerCount, 2);
            // The length leaves out the terminator: "tenor" gives 5, so the call below is given 6.
            // The buffer is filled with 'x' beforehand, so the string compare passes only if the
            // core wrote the closing zero at index 5 itself.
            ASSERT_EQ (core.pitchSingerNameLength (pitch, 1), 5);
            char name[8] { 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x' };
            EXPECT_EQ (core.pitchSingerName (pitch, 1, name, 6), 0);
            EXPECT_STREQ (name, "tenor");
        }
        // Singer 99 exists in neither kind of model, and an index out of range answers -1 rather
        // than a length of 0.
        EXPECT_EQ (core.pitchSingerNameLength (pitch, 99), -1);

        const Core::SegmentSequence view { segments.data(), (std::int32_t) segments.size() };
        // 32000 / 160 gives 200 rows per second, so a last note ending at 2.5 s would make room
        // for 500 rows. This is the capacity offered to the core; matrix.frames may come back
        // lower but must not exceed it.
        const auto frames = (std::int32_t) (notes.back().endTime * 200.0);
        EXPECT_GE (core.countPitchFrames (pitch, view), 0);
        // Starting from NAN makes an unwritten value visible: the finite check below fails on any
        // entry the core claims to have filled but left alone. Rows past matrix.frames are not
        // looked at.
        std::vector<float> rows ((size_t) frames * (size_t) info.dim, NAN);
        Core::FrameMatrix matrix { rows.data(), frames, info.dim };
        ASSERT_EQ (core.makePitchFrames (pitch, view, matrix), 0);
        EXPECT_GT (matrix.frames, 0);
        EXPECT_LE (matrix.frames, frames);
        for (int i = 0; i < matrix.frames * info.dim; ++i)
            ASSERT_TRUE (std::isfinite (rows[(size_t) i])) << i;

        // The generator starts from a row of zeros. The vector is declared in the loop body and
        // outlives the generator, so the pointer in start stays valid as long as the generator
        // does.
        std::vector<float> zero ((size_t) info.dim, 0.0f);
        Core::PitchFrameInput start;
        start.frame = zero.data();
        auto* generator = core.createPitchGenerator (pitch, start);
        ASSERT_NE (generator, nullptr);
        EXPECT_GE (core.pitchGeneratorDelay (generator), 0);
        Core::PitchFrameInput step;
        // Row offsets count floats, not rows: with 400 frames of 3 columns the middle row is 200
        // and starts at float 600. A row from the middle is certain to be one the core filled.
        step.frame = rows.data() + (size_t) (matrix.frames / 2) * (size_t) info.dim;
        Core::PitchFrameOutput result;
        // Set to NAN so that a step which returns 0 without writing a pitch still fails the finite
        // check.
        result.pitchCents = NAN;
        EXPECT_EQ (core.pitchGeneratorStep (generator, step, result), 0);
        EXPECT_TRUE (std::isfinite (result.pitchCents));

        // The generator goes before the pitch model it was made from. Both are made anew in each
        // pass, while the timing model serves both passes and is destroyed after the loop.
        core.destroyPitchGenerator (generator);
        core.destroyPitchModel (pitch);
    }
    core.destroyTimingModel (timing);

    // Null handles fail; destroying null is allowed.
    Core::PitchFrameInput in;
    Core::PitchFrameOutput result;
    EXPECT_EQ (core.pitchGeneratorDelay (nullptr), -1);
    EXPECT_EQ (core.pitchGeneratorStep (nullptr, in, result), -1);
    EXPECT_EQ (core.timingSingerCount (nullptr), -1);
    Core::PitchModelInfo info;
    EXPECT_EQ (core.getPitchModelInfo (nullptr, info), -1);
    core.destroyTimingModel (nullptr);
    core.destroyPitchModel (nullptr);
    core.destroyPitchGenerator (nullptr);
    core.destroyVocoder (nullptr);
}

// Each kind of model file must load when whole and give a null handle when damaged, without an
// exception reaching the test.
TEST (CoreSeamWiring, VocoderFilesLoadAndDamagedModelFilesGiveNoHandle)
{
    const auto& core = realCore();
    const auto vocoderBytes = W::modelFile (W::vocoderModel (W::smallVocoderSpec()), W::ContainerKind::HNV, 6);
    auto* vocoder = createFrom (vocoderBytes, [&] (const void* p, std::int32_t n) { return core.createVocoder (p, n); });
    ASSERT_NE (vocoder, nullptr);
    core.destroyVocoder (vocoder);

    const auto timingBytes = W::modelFile (W::usableTimingModel (W::Fill::random, 8, 2, 2), W::ContainerKind::TMG, 4);
    const auto pitchBytes = W::modelFile (RealModelFolder::pitchModel (PitchKind::network), W::ContainerKind::PIT, 5);
    const struct
    {
        std::string name;
        W::Bytes bytes;
        // Creates a handle, destroys it at once and reports whether there was one. Damaged bytes
        // make it destroy null, which the core allows, and the later comparison looks only at the
        // pointer's value.
        std::function<bool (const W::Bytes&)> loads;
    } kinds[] = {
        { "timing", timingBytes, [&] (const W::Bytes& b) {
             auto* h = createFrom (b, [&] (const void* p, std::int32_t n) { return core.createTimingModel (p, n); });
             core.destroyTimingModel (h);
             return h != nullptr;
         } },
        { "pitch", pitchBytes, [&] (const W::Bytes& b) {
             auto* h = createFrom (b, [&] (const void* p, std::int32_t n) { return core.createPitchModel (p, n); });
             core.destroyPitchModel (h);
             return h != nullptr;
         } },
        { "vocoder", vocoderBytes, [&] (const W::Bytes& b) {
             auto* h = createFrom (b, [&] (const void* p, std::int32_t n) { return core.createVocoder (p, n); });
             core.destroyVocoder (h);
             return h != nullptr;
         } },
    };
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE (kind.name);
        // The whole file has to load first. Otherwise a core that refused everything would pass
        // the damaged cases below.
        EXPECT_TRUE (kind.loads (kind.bytes));
        const struct
        {
            // The list is rebuilt for each kind because two entries depend on it: the half file is
            // cut from that kind's own bytes, and the foreign file is the pitch model for "timing"
            // and the timing model for the other two.
            const char* what;
            W::Bytes bytes;
        } damaged[] = {
            { "empty", {} },
            { "cut in half", W::truncated (kind.bytes, kind.bytes.size() / 2) },
            { "container header only", W::tinyFile (15) },
            { "not a model", W::Bytes { 'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!', '!', '!', '!', '!' } },
            { "another model's file", kind.name == "timing" ? pitchBytes : timingBytes },
        };
        for (const auto& d : damaged)
            EXPECT_FALSE (kind.loads (d.bytes)) << d.what;
    }
    // Index 0 is the timing entry, so that entry has to stay first in kinds.
    for (const auto& d : W::damagedTimingModels (W::usableTimingModel (W::Fill::random, 8, 2, 2)))
        EXPECT_FALSE (kinds[0].loads (d.file)) << d.label;
}

/** Model data loaded through the real core (timbre scripted); every handle counted. */
struct RealModelLoading : ::testing::Test
{
    // Declared before core, whose constructor takes it: members are built in declaration order and
    // destroyed in reverse, so the scripted core outlives its wrapper.
    FakeSynthesisCore scripted;
    MixedSynthesisCore core { scripted };
    RealModelFolder models;

    // Runs after the test body's locals are gone but before the fixture's members are destroyed,
    // so loaded data has been released and the counter can still be read.
    void TearDown() override { EXPECT_EQ (core.live.load(), 0) << "every core handle is released"; }
};

// Loads one voicebank that names its own vocoder file and one that needs none, and checks which
// vocoder fields are filled in each case.
TEST_F (RealModelLoading, LoadsTimingPitchAndTheVoicebanksOwnVocoder)
{
    models.writeText ("vocoded.vtbr", "TIMBRE dim=3 engine=1");
    auto data = loadModelData (models.selection ("vocoded.vtbr", "voice.vhnv"), core);
    ASSERT_TRUE (isComplete (*data));
    EXPECT_NE (data->vocoderModel, nullptr) << "the voicebank's own vocoder file";
    EXPECT_EQ (data->sharedVocoderModel, nullptr);
    EXPECT_EQ (data->pitchInfo.sampleRate, 32000);
    EXPECT_EQ (data->pitchInfo.hop, 160);
    EXPECT_EQ (data->config.timingSinger, 1);
    // A complete load with its own vocoder holds six core handles at once. A change in what
    // ModelData owns has to change this number too.
    EXPECT_EQ (core.live.load(), 6);
    data.reset();

    RealModelFolder ruleBased (PitchKind::ruleBased);
    data = loadModelData (ruleBased.selection(), core);
    ASSERT_TRUE (isComplete (*data));
    // The ids are the singers' positions in the model file: "tenor" is 1 here and is also the name
    // the core gives for index 1.
    EXPECT_EQ (data->pitchSingerIds, (std::map<std::string, std::int32_t> { { "alto", 0 }, { "tenor", 1 } }));
    EXPECT_EQ (data->pitchSingerCount, 2);
    EXPECT_EQ (data->vocoderModel, nullptr) << "engine type 0 reads no vocoder";
}

TEST_F (RealModelLoading, TimbreModelFilesGiveTheirSingersDecoderGroupsAndVocoder)
{
    // Wraps the real core, so timbre files are really parsed here instead of scripted. It has its
    // own counter, which the fixture's TearDown does not read, so this test checks it after each
    // part.
    MixedSynthesisCore realTimbre { realCore() };
    for (const int type : { 0, 1, 2 })
    {
        SCOPED_TRACE (type);
        const auto spec = W::consistentTimbreModel (type, W::Fill::random, 3);
        auto data = loadModelData (models.selection (models.writeRealTimbre (type), "voice.vhnv"), realTimbre);
        ASSERT_NE (data->timbreModel, nullptr);
        EXPECT_EQ (data->timbreInfo.sampleRate, 32000);
        EXPECT_EQ (data->timbreInfo.hop, 160);
        EXPECT_EQ (data->timbreInfo.engineType, type);
        EXPECT_EQ (data->timbreInfo.leadColumns, 7);
        // A timbre row holds 7 leading columns and then the model's features, so this is the least
        // width that fits; spec is built only to supply the feature count.
        EXPECT_GE (data->timbreInfo.dim, 7 + spec.featureCount);
        EXPECT_EQ (data->timbreSingerIds, (std::map<std::string, std::int32_t> { { "alto", 0 }, { "tenor", 1 } }));
        EXPECT_EQ (data->timbreSingerCount, 2);
        EXPECT_EQ (data->config.defaultSingerId, 0);
        EXPECT_EQ (data->vocoderModel != nullptr, type != 0) << "the own vocoder file is read only for the types that use one";

        ASSERT_EQ (data->decoderGroups.size(), 2u);
        for (int g = 0; g < 2; ++g)
        {
            // The expected statistics differ per group, so swapped groups would show: group 0 has
            // mean -1200 and deviation 250, group 1 has -1100 and 260.
            EXPECT_FLOAT_EQ (data->decoderGroups[(size_t) g].pitchMean, -1200.0f + 100.0f * (float) g);
            EXPECT_FLOAT_EQ (data->decoderGroups[(size_t) g].pitchStd, 250.0f + 10.0f * (float) g);
            EXPECT_EQ (data->decoderGroups[(size_t) g].icon.getWidth(), 4);
        }
        // Released inside the pass so that the count can be checked for each engine type, and a
        // leak is reported under the type that caused it.
        data.reset();
        EXPECT_EQ (realTimbre.live.load(), 0);
    }

    // A timbre model on another frame grid than the audio path's is refused with the reason.
    {
        auto unfit = W::consistentTimbreModel (1, W::Fill::random, 3);
        // A hop of 320 gives 100 frames per second instead of 200, so the file is sound in itself
        // but its rows could not line up with the engine's.
        unfit.config.hopSize = 320;
        models.write ("unfit.vtbr", W::modelFile (W::timbreModel (unfit), W::ContainerKind::TBR, 8));
        try
        {
            loadModelData (models.selection ("unfit.vtbr", "voice.vhnv"), realTimbre);
            // Reached only when nothing was thrown. It records the failure without throwing, so
            // the catch block is skipped and the handle count below is still checked.
            ADD_FAILURE() << "loaded";
        }
        catch (const std::exception& e)
        {
            EXPECT_STREQ (e.what(), "The timbre model runs at 32000 Hz with hops of 320 samples; the engine renders at 32000 Hz with hops of 160 samples.");
        }
        EXPECT_EQ (realTimbre.live.load(), 0);
    }

    // A damaged timbre file leaves the data without a timbre model, and without what depends on it.
    const auto spec = W::consistentTimbreModel (1, W::Fill::random, 3);
    for (const auto& damaged : W::damagedTimbreModels (spec))
    {
        // Each damaged file replaces the one before under the same name. The vocoder file beside
        // it stays whole, so a null vocoderModel comes from the lost timbre model and not from its
        // own file.
        models.write ("real.vtbr", damaged.file);
        const auto data = loadModelData (models.selection ("real.vtbr", "voice.vhnv"), realTimbre);
        EXPECT_EQ (data->timbreModel, nullptr) << damaged.label;
        EXPECT_EQ (data->vocoderModel, nullptr) << damaged.label;
        EXPECT_TRUE (data->decoderGroups.empty()) << damaged.label;
    }
    EXPECT_EQ (realTimbre.live.load(), 0);
}

// Separates two outcomes. A file the core cannot read gives incomplete data without an exception,
// while a missing file or a wrong frame grid throws a message for the user. Neither may leave a
// handle behind.
TEST_F (RealModelLoading, DamagedMissingAndUnfitModelFiles)
{
    const auto pitchHalf = [] (RealModelFolder& m) {
        const auto bytes = W::readFile (m.path ("voice.vpit").toStdString());
        m.write ("voice.vpit", W::truncated (bytes, bytes.size() / 2));
    };
    const struct
    {
        const char* name;
        std::function<void (RealModelFolder&)> damage;
        juce::String thrown;   ///< empty: loads without an error, incomplete
        juce::String timbre;
        juce::String vocoder;
    } cases[] = {
        { "cut pitch model", pitchHalf, {}, "voice.vtbr", {} },
        { "timing model of another kind", [] (RealModelFolder& m) { m.write ("voice.vtmg", W::readFile (m.path ("voice.vpit").toStdString())); }, {}, "voice.vtbr", {} },
        { "cut vocoder of its own", [] (RealModelFolder& m) {
             m.writeText ("vocoded.vtbr", "TIMBRE dim=3 engine=1");
             m.write ("voice.vhnv", W::tinyFile (12, W::ContainerKind::HNV));
         }, {}, "vocoded.vtbr", "voice.vhnv" },
        { "missing timing model", [] (RealModelFolder& m) { m.folder.getChildFile ("voice.vtmg").deleteFile(); },
          "The file '%FOLDER%/voice.vtmg' was not found.", "voice.vtbr", {} },
        { "pitch model at another hop", [] (RealModelFolder& m) { m.write ("voice.vpit", pitchModelWithHop (320)); },
          "The pitch model runs at 32000 Hz with hops of 320 samples; the engine renders at 32000 Hz with hops of 160 samples.", "voice.vtbr", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh folder for each case keeps one case's damage out of the next. Its path is known
        // only now, which is why the expected text carries %FOLDER% and is completed at the
        // comparison.
        RealModelFolder broken;
        c.damage (broken);
        const auto selection = broken.selection (c.timbre, c.vocoder);
        if (c.thrown.isEmpty())
        {
            // Declared outside the macro, which runs its statement in a block of its own; the
            // checks below need the result after that block has ended.
            std::unique_ptr<ModelData> data;
            EXPECT_NO_THROW (data = loadModelData (selection, core));
            ASSERT_NE (data, nullptr);
            EXPECT_FALSE (isComplete (*data));
        }
        else
        {
            try
            {
                loadModelData (selection, core);
                ADD_FAILURE() << "loaded";
            }
            catch (const std::exception& e)
            {
                EXPECT_EQ (juce::String (e.what()), c.thrown.replace ("%FOLDER%", broken.folder.getFullPathName()));
            }
        }
        // The data of a case that loaded lived in the inner block and is already destroyed here,
        // so zero is the right count for both outcomes.
        EXPECT_EQ (core.live.load(), 0) << "the handles made so far are released";
    }
}

/** The engine's resource road on the real core: requests, pool thread, audio-thread adoption. */
struct RealCoreBuildJob : ::testing::Test
{
    // Collects build results so that a test can wait for them from another thread. The result is
    // stored before built goes up, so whoever sees the higher count also finds the result in the
    // list.
    struct Listener final : RenderResourceHandOver::Listener
    {
        std::atomic<int> built { 0 };
        std::mutex lock;
        std::vector<RenderResourceBuildResult> results;
        bool isRenderResourceSwapAllowed() const override { return true; }
        void notifyRenderResourceBuildFinished (const RenderResourceBuildResult& r) override
        {
            const std::lock_guard<std::mutex> g (lock);
            results.push_back (r);
            ++built;
        }
        // Returns a copy made under the lock, so a later build cannot change it in the caller's
        // hands. Call it only after built has risen, since an empty list has no last element.
        RenderResourceBuildResult last()
        {
            const std::lock_guard<std::mutex> g (lock);
            return results.back();
        }
    };

    FakeSynthesisCore scripted;
    MixedSynthesisCore core { scripted };
    RealModelFolder models;
    std::recursive_timed_mutex engineLock;
    Listener listener;
    // Declared last because its constructor takes the lock, the listener and the core, which must
    // exist before it and outlive it.
    std::unique_ptr<RenderResourceHandOver> handOver = std::make_unique<RenderResourceHandOver> (engineLock, listener, [] {}, core);

    void TearDown() override
    {
        // The hand-over holds resources, and these hold core handles, so it has to go before the
        // count is read.
        handOver.reset();
        EXPECT_EQ (core.live.load(), 0) << "every core handle is released";
    }

    void request (const VoicebankSelection& selection, const std::vector<TvkNote>& notes)
    {
        // Read before the request is made: a quick build could otherwise finish first and be
        // counted as old, and the wait would never see a rise.
        const auto before = listener.built.load();
        handOver->requestRenderResource ({}, selection, hostSequence (notes), notes);
        // Both conditions are needed. The listener may be told while the job is still in the pool,
        // so the wait also runs until no job is left there.
        ASSERT_TRUE (waitUntil ([&] { return listener.built.load() > before && handOver->getBuilder().getNumJobs() == 0; }));
    }
};

// Builds one good resource, then lets several builds fail, and checks after each that the audio
// thread's resource is the same one with the same rows.
TEST_F (RealCoreBuildJob, FailedBuildsLeaveThePreviousResourceSinging)
{
    const auto notes = phrasedPart (10);
    request (models.selection(), notes);
    EXPECT_EQ (listener.last().errorText, juce::String());
    ASSERT_TRUE (handOver->adoptNewRenderResource());
    handOver->handleAsyncUpdate();
    const auto singing = handOver->getAudioThreadResource();
    ASSERT_NE (singing, nullptr);
    ASSERT_FALSE (singing->isPlaceholder);
    ASSERT_TRUE (isComplete (*singing->modelData));
    // A copy, not a reference, so that later comparisons would notice a failed build writing into
    // the rows in use.
    const auto frames = singing->preComputeData->pitchFrames;
    ASSERT_EQ (frames.size(), (size_t) (notes.back().endTime * 200.0) * (size_t) singing->modelData->pitchInfo.dim);
    // The baseline for the failures below. The count must come back to this value and not to zero,
    // because the singing resource keeps its own handles.
    const auto liveWhileSinging = core.live.load();

    const auto cutPitch = [] (RealModelFolder& m) {
        const auto bytes = W::readFile (m.path ("voice.vpit").toStdString());
        m.write ("voice.vpit", W::truncated (bytes, bytes.size() / 3));
    };
    const struct
    {
        const char* name;
        std::function<void (RealModelFolder&)> damage;
        // The last case leaves its files whole, so the singer number 5 alone makes that build
        // fail. The other cases ask for singer 1 and fail through their files.
        int timingSinger;
        juce::String expected;
    } cases[] = {
        { "damaged pitch model", cutPitch, 1, "The voicebank's models could not be loaded." },
        { "missing timing model", [] (RealModelFolder& m) { m.folder.getChildFile ("voice.vtmg").deleteFile(); }, 1,
          "The file '%FOLDER%/voice.vtmg' was not found." },
        { "pitch model at another hop", [] (RealModelFolder& m) { m.write ("voice.vpit", pitchModelWithHop (80)); }, 1,
          "The pitch model runs at 32000 Hz with hops of 80 samples; the engine renders at 32000 Hz with hops of 160 samples." },
        { "timing singer the model lacks", [] (RealModelFolder&) {}, 5, "Get exception from encoding process." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RealModelFolder broken;
        c.damage (broken);
        // Asks for another part than the one singing, so rows from this build could not pass for
        // the old ones.
        request (broken.selection ("voice.vtbr", {}, c.timingSinger), phrasedPart (12));
        EXPECT_EQ (listener.last().errorText, c.expected.replace ("%FOLDER%", broken.folder.getFullPathName()));

        EXPECT_FALSE (handOver->adoptNewRenderResource()) << "nothing was published";
        EXPECT_EQ (handOver->getAudioThreadResource(), singing);
        EXPECT_EQ (singing->preComputeData->pitchFrames, frames);
        // Polled instead of compared once, since the failed build may let go of its handles a
        // little after it has reported its end.
        EXPECT_TRUE (waitUntil ([&] { return core.live.load() == liveWhileSinging; })) << "the failed build's handles are released";
    }

    // The same models again after the failures: a fresh, complete resource.
    request (models.selection(), notes);
    EXPECT_EQ (listener.last().errorText, juce::String());
    ASSERT_TRUE (handOver->adoptNewRenderResource());
    handOver->handleAsyncUpdate();
    // The failures must not block later work: the new resource is a different object, yet the same
    // models and notes give exactly the same rows as the first time.
    EXPECT_NE (handOver->getAudioThreadResource(), singing);
    EXPECT_EQ (handOver->getAudioThreadResource()->preComputeData->pitchFrames, frames);
}
} // namespace

namespace
{
// Every model from the core: load, pre-compute, hand over, then one pitch step
// and one rendered frame on the pre-computed rows, as the audio thread makes them.
TEST (RealCoreEndToEnd, EveryEngineTypeLoadsPreComputesAndRendersAFrame)
{
    MixedSynthesisCore core { realCore() };
    for (const int type : { 0, 1, 2 })
    {
        SCOPED_TRACE (type);
        RealModelFolder models;
        const auto timbre = models.writeRealTimbre (type);
        std::recursive_timed_mutex engineLock;
        // Declared outside the inner block, as the lock is, so both outlive the hand-over that
        // uses them. The hand-over ends with that block, before the handles are counted.
        RealCoreBuildJob::Listener listener;
        {
            RenderResourceHandOver handOver (engineLock, listener, [] {}, core);
            const auto notes = phrasedPart (4);
            handOver.requestRenderResource ({}, models.selection (timbre, "voice.vhnv"), hostSequence (notes), notes);
            // The listener is new in each pass and one request is made, so exactly one result is
            // expected.
            ASSERT_TRUE (waitUntil ([&] { return listener.built.load() == 1 && handOver.getBuilder().getNumJobs() == 0; }));
            EXPECT_EQ (listener.last().errorText, juce::String());
            ASSERT_TRUE (handOver.adoptNewRenderResource());
            const auto resource = handOver.getAudioThreadResource();
            const auto& data = *resource->modelData;
            ASSERT_TRUE (isComplete (data));
            EXPECT_FALSE (core.isStandIn (data.renderingEngine)) << "the core's own rendering engine";
            EXPECT_GE (core.renderEngineLatency (data.renderingEngine), 0);

            const auto& frames = *resource->preComputeData;
            // Pitch and timbre rows share one frame count, so a frame index is valid in both
            // tables, though each has its own row width. A part ending at 3 s gives 600 rows in
            // each.
            const auto count = (size_t) (notes.back().endTime * 200.0);
            ASSERT_EQ (frames.pitchFrames.size(), count * (size_t) data.pitchInfo.dim);
            ASSERT_EQ (frames.timbreFrames.size(), count * (size_t) data.timbreInfo.dim);

            const auto f = count / 3; // inside the first phrase's notes
            Core::PitchFrameInput pitchIn;
            // With 600 frames f is 200, and a pitch row of 3 columns would then start at float
            // 600. The timbre row further down uses the same f with its own width.
            pitchIn.frame = frames.pitchFrames.data() + f * (size_t) data.pitchInfo.dim;
            Core::PitchFrameOutput pitchOut;
            ASSERT_EQ (core.pitchGeneratorStep (data.pitchGenerator, pitchIn, pitchOut), 0);
            EXPECT_TRUE (std::isfinite (pitchOut.pitchCents));

            Core::RenderFrameInput renderIn;
            renderIn.frame = frames.timbreFrames.data() + f * (size_t) data.timbreInfo.dim;
            // The pitch step's result feeds the renderer, so the step has to come first for the
            // same frame.
            renderIn.pitchCents = pitchOut.pitchCents;
            std::vector<float> out (512, NAN);
            ASSERT_EQ (core.renderFrame (data.renderingEngine, renderIn, out.data()), 0);
            // One frame yields 160 samples, the length of a hop. The buffer of 512 is read as two
            // halves of 256 with the samples at the start of each; the remaining 96 floats of a
            // half are not checked and may still be NAN.
            for (size_t i = 0; i < 160; ++i)
                ASSERT_TRUE (std::isfinite (out[i]) && std::isfinite (out[256 + i])) << i;
        }
        EXPECT_EQ (core.live.load(), 0) << "every core handle is released";
    }
}
} // namespace

namespace
{
struct RealSharedVocoder : AppTest
{
    MixedSynthesisCore core { realCore() };
    RealModelFolder models;

    void TearDown() override
    {
        // The provider keeps the shared vocoder beyond the data that used it, so it must be
        // deleted before the count can reach zero, and while the core is still there to take the
        // handle back.
        HNVModelProvider::deleteInstance();
        EXPECT_EQ (core.live.load(), 0) << "the provider released the shared vocoder";
    }
};

// Loads the same voicebank twice without naming a vocoder. Engine type 2 needs one, so both loads
// have to turn to the provider's shared file.
TEST_F (RealSharedVocoder, VoicebanksWithoutAVocoderShareTheOneFile)
{
    // The provider says where it looks for the file. The folder may not exist yet, so it is
    // created before the fixture's vocoder is copied there.
    const auto file = HNVModelProvider::getSharedVocoderFile();
    file.getParentDirectory().createDirectory();
    W::writeFile (file.getFullPathName().toStdString(), W::readFile (models.path ("voice.vhnv").toStdString()));

    const auto timbre = models.writeRealTimbre (2);
    const auto first = loadModelData (models.selection (timbre), core);
    file.deleteFile(); // read once: the second load does not look for it
    const auto second = loadModelData (models.selection (timbre), core);
    ASSERT_NE (first->sharedVocoderModel, nullptr);
    // Equal handles mean that one vocoder was created and shared, not that the file was loaded
    // twice. The voicebank's own vocoder field stays null, which keeps the two sources apart.
    EXPECT_EQ (first->sharedVocoderModel, second->sharedVocoderModel);
    EXPECT_EQ (first->vocoderModel, nullptr);
    EXPECT_TRUE (isComplete (*first));
    EXPECT_TRUE (isComplete (*second));
    EXPECT_FALSE (core.isStandIn (second->renderingEngine));
}
} // namespace
