// f0 (resynthesis) model files through the C entry points: what a good file
// gives, and refusal of damaged or unusable ones without leaking.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/nn/MemberKeys.h"
#include "core/render/ResynthesisModel.h"
#include "lirava_core.h"
#include "tests/core/AllocationCounter.h"
#include "tools/modelwriter/ModelFileWriter.h"
#include "tools/modelwriter/ResynthesisModelWriter.h"

namespace
{
namespace W = Tvk::Writer;
namespace K = Tvk::ResynthesisModelKeys;

// Releases a model through the C entry point instead of delete, also when a failed ASSERT leaves
// the test early.
struct ModelDeleter
{
    void operator() (TvkResynthesisModel* m) const noexcept { Func_a1214ffe (m); }
};
using ModelPtr = std::unique_ptr<TvkResynthesisModel, ModelDeleter>;

ModelPtr load (const W::Bytes& file)
{
    // The entry point takes a signed 32-bit byte count, hence the cast. A refused file comes back
    // as an empty pointer.
    return ModelPtr (Func_4e22ccf5 (file.data(), static_cast<std::int32_t> (file.size())));
}

W::Bytes fileOf (const picojson::value& root, W::ContainerKind kind = W::ContainerKind::plain)
{
    return W::modelFile (root, kind, 7);
}
} // namespace

TEST (ResynthesisModelFile, LoadsRangeAnalysesBoundsAndNetwork)
{
    struct Case
    {
        const char* name;
        W::ContainerKind kind;
        bool single;
        W::Encoding bounds;
        int analyses;
    };
    // The cases vary the container, the encoding of the bounds and the way the analyses are stored
    // together. A single analysis member must load to the same lists of one entry as a list would.
    const Case cases[] = {
        { "plain, list of one", W::ContainerKind::plain, false, W::Encoding::f32, 1 },
        { "container, list of two", W::ContainerKind::PIT, false, W::Encoding::array, 2 },
        { "single analysis member", W::ContainerKind::TMB, true, W::Encoding::f32, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto spec = W::smallF0ModelSpec();
        spec.lowCents = -3600.0;
        spec.highCents = 2400.0;
        spec.singleAnalysis = c.single;
        spec.boundsEncoding = c.bounds;
        // The spec already holds one analysis of 16 bands, so this one becomes index 1. Its band
        // count, window and bounds all differ from the first, which would show up any mixing of
        // the two groups.
        if (c.analyses == 2)
        {
            W::F0AnalysisSpec second;
            second.fftSize = 512;
            second.windowLength = 400;
            second.hop = 80;
            second.bands = 8;
            second.lower = -80.0f;
            second.upper = 10.0f;
            spec.analyses.push_back (second);
        }
        const auto model = load (fileOf (W::f0Model (spec), c.kind));
        // The checks below dereference the model, so a failed load has to end the test here.
        ASSERT_NE (model, nullptr);
        EXPECT_FLOAT_EQ (model->pitchRange.lowCents, -3600.0f);
        EXPECT_FLOAT_EQ (model->pitchRange.highCents, 2400.0f);
        ASSERT_EQ (model->mels.size(), static_cast<std::size_t> (c.analyses));
        // Bounds are kept per analysis, in the same order as mels, as a pair of lower and upper
        // vectors with one value per band. The sizes must hold before index 1 is read further
        // down.
        ASSERT_EQ (model->ranges.size(), static_cast<std::size_t> (c.analyses));
        EXPECT_EQ (model->mels[0].hop, 160);
        EXPECT_EQ (model->mels[0].bandCount, 16);
        EXPECT_EQ (model->ranges[0].first, std::vector<float> (16, -100.0f));
        EXPECT_EQ (model->ranges[0].second, std::vector<float> (16, 0.0f));
        if (c.analyses == 2)
        {
            EXPECT_EQ (model->mels[1].windowLength, 400);
            EXPECT_EQ (model->ranges[1].first, std::vector<float> (8, -80.0f));
            EXPECT_EQ (model->ranges[1].second, std::vector<float> (8, 10.0f));
        }
        EXPECT_EQ (model->outputCount(), 2);
        // The network input is the sum of the bands of all analyses: 16 + 8 = 24 with two, 16 with
        // one.
        EXPECT_EQ (model->network.inputWidth, c.analyses == 2 ? 24 : 16);
        EXPECT_GT (model->arena.used(), 0);
    }
}

TEST (ResynthesisModelFile, DamagedOrUnusableFilesGiveNullWithoutLeaking)
{
    // The edited cases all start from this const root. The member helpers return the changed root,
    // so damage made for one case does not reach the next.
    const auto good = W::f0Model (W::smallF0ModelSpec());
    const auto text = picojson::value ("wrong type");
    const auto number = picojson::value (3.0);
    // Pairs the two bound lists without checking their lengths, so that uneven ones can be built.
    // Each list holds one array per analysis, which is what bands makes.
    const auto boundsOf = [] (picojson::array lower, picojson::array upper) {
        return picojson::value (picojson::array { picojson::value (lower), picojson::value (upper) });
    };
    const auto bands = [] (int n, float v) { return W::encodeFloats (std::vector<float> (static_cast<std::size_t> (n), v), W::Encoding::array); };
    auto withBigWindow = W::smallF0ModelSpec();
    withBigWindow.analyses[0].windowLength = 2048; // longer than the transform
    auto withOddTransform = W::smallF0ModelSpec();
    // 1000 lies between the powers of two 512 and 1024.
    withOddTransform.analyses[0].fftSize = 1000;
    auto withZeroHop = W::smallF0ModelSpec();
    withZeroHop.analyses[0].hop = 0;
    auto withoutAnalyses = W::smallF0ModelSpec();
    withoutAnalyses.analyses.clear();
    auto withoutHeads = W::smallF0ModelSpec();
    // One head of width zero leaves the network section in place but gives it no outputs.
    withoutHeads.network.headWidths = { 0 };

    struct Case
    {
        const char* name;
        W::Bytes file;
    };
    // The cases follow the structure of a file: raw bytes, the root, the pitch range, the
    // analyses, their bounds and the network. The last four are built from a changed spec instead
    // of an edited root, so their members are present and only the values are unusable. A new
    // required member would need a missing and a wrong-type case here.
    const Case cases[] = {
        { "empty", {} },
        { "fifteen bytes", W::tinyFile (15, W::ContainerKind::PIT) },
        { "not JSON", W::Bytes { 'n', 'o', 't', ' ', 'j', 's', 'o', 'n', '{', '{', '{', '{', '{', '{', '{', '{' } },
        { "root not an object", fileOf (picojson::value (picojson::array {})) },
        { "truncated", W::truncated (fileOf (good), fileOf (good).size() / 2) },
        { "no pitch range", fileOf (W::withoutMember (good, { K::pitchRange() })) },
        { "pitch range not an object", fileOf (W::withMember (good, { K::pitchRange() }, number)) },
        { "low cents missing", fileOf (W::withoutMember (good, { K::pitchRange(), K::lowCents() })) },
        { "high cents not a number", fileOf (W::withMember (good, { K::pitchRange(), K::highCents() }, text)) },
        { "analysis not an object", fileOf (W::withMember (good, { K::mels(), "0" }, number)) },
        { "no analysis at all", fileOf (W::withoutMember (good, { K::mels() })) },
        { "analysis member of the wrong type", fileOf (W::withMember (good, { K::mels(), "0", Tvk::MelConfigKeys::hop() }, text)) },
        { "empty analysis list", fileOf (W::f0Model (withoutAnalyses)) },
        { "no bounds", fileOf (W::withoutMember (good, { K::ranges() })) },
        { "bounds not an array", fileOf (W::withMember (good, { K::ranges() }, number)) },
        { "one bound array", fileOf (W::withMember (good, { K::ranges() }, picojson::value (picojson::array { picojson::value (picojson::array {}) }))) },
        { "lower bounds not an array", fileOf (W::withMember (good, { K::ranges(), "0" }, number)) },
        { "fewer upper than lower bounds", fileOf (W::withMember (good, { K::ranges() }, boundsOf ({ bands (16, 0.0f) }, {}))) },
        { "bounds shorter than the bands", fileOf (W::withMember (good, { K::ranges() }, boundsOf ({ bands (15, 0.0f) }, { bands (15, 1.0f) }))) },
        { "no network", fileOf (W::withoutMember (good, { K::network() })) },
        { "network not an object", fileOf (W::withMember (good, { K::network() }, text)) },
        { "window longer than the transform", fileOf (W::f0Model (withBigWindow)) },
        { "transform not a power of two", fileOf (W::f0Model (withOddTransform)) },
        { "zero hop", fileOf (W::f0Model (withZeroHop)) },
        { "network without output", fileOf (W::f0Model (withoutHeads)) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Opened after the case's file has been built, so that only the load is counted.
        AllocationCounter::Scope scope;
        // An empty vector may return a null data pointer. The literal supplies a non-null one, so
        // this case tests a size of zero and not a null argument.
        const auto* data = c.file.empty() ? reinterpret_cast<const std::uint8_t*> ("") : c.file.data();
        EXPECT_EQ (Func_4e22ccf5 (data, static_cast<std::int32_t> (c.file.size())), nullptr);
        // The loader may allocate before it finds the damage, so the counts need not be zero, but
        // they must match.
        EXPECT_EQ (scope.allocations(), scope.frees());
    }
}

TEST (ResynthesisModelFile, ANetworkOfTheWrongInputWidthIsRefused)
{
    // The network must take exactly the analysed bands of every group.
    auto root = W::f0Model (W::smallF0ModelSpec());
    auto spec = W::smallF0ModelSpec().network;
    // The analysis yields 16 bands. A network built for 15 is consistent in itself, so the refusal
    // has to come from comparing it with the analysis.
    spec.inputGroupWidths = { 15 };
    root = W::withMember (root, { K::network() }, picojson::value (W::networkSection (spec)));
    EXPECT_EQ (load (fileOf (root)), nullptr);
}

TEST (ResynthesisModelFile, BadArgumentsGiveNullAndDestroyAcceptsNull)
{
    // A good file, so that the negative count below is the only thing wrong with that call.
    const auto file = fileOf (W::f0Model (W::smallF0ModelSpec()));
    EXPECT_EQ (Func_4e22ccf5 (nullptr, 100), nullptr);
    EXPECT_EQ (Func_4e22ccf5 (file.data(), -1), nullptr);
    // A unique_ptr does not call its deleter for null, so this path needs a direct call. Returning
    // from it is the whole check.
    Func_a1214ffe (nullptr);
}
