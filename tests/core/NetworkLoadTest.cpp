/*
 * Checks that Network::load turns a JSON section into the right tables and tap matrices, and that
 * it throws on damaged ones. Sections are built in memory from a NetworkSpec, altered by path
 * through withMember, withoutMember or withShortPayload, and loaded into a fresh net and arena.
 * The early tests compare loaded fields with numbers worked out by hand, the table of damages
 * expects a given message for each, and the last test walks a whole section and also runs frames
 * on whatever still loads. A state is created only after a load succeeded, since its rings are
 * sized from the loaded net.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/nn/JsonMembers.h"
#include "core/nn/MemberKeys.h"
#include "core/nn/Network.h"
#include "core/nn/NetworkState.h"
#include "tools/modelwriter/ModelFileWriter.h"
#include "tools/modelwriter/NetworkWriter.h"

namespace
{
using namespace Tvk::Writer;

// Copies a raw table into a vector so that EXPECT_EQ compares and prints it whole. The count has
// to come from the same net as the pointer, because nothing here can check the table's length; a
// count of 0 gives an empty vector.
std::vector<std::int32_t> list (const std::int32_t* values, std::int32_t count)
{
    return std::vector<std::int32_t> (values, values + count);
}

// The path helpers work on a picojson::value while load takes an object, so this converts between
// them. It returns a copy, which in the calls below is a temporary gone once load has returned:
// later checks can only read what the net and its arena keep.
picojson::object loadable (const picojson::value& root) { return root.get<picojson::object>(); }

void load (Tvk::Network& net, const picojson::object& section, Tvk::Arena& arena)
{
    Tvk::Network::load (net, section, arena, false);
}

// Each row lists one entry for the input convolution followed by one per dilated layer, so every
// table has layerCount + 1 entries.
TEST (NetworkLoad, SpansAndDelays)
{
    struct Row
    {
        const char* mode;
        std::int32_t inputTaps, kernelSize;
        std::vector<std::int32_t> dilations;
        // A layer's span is (kernelSize - 1) * dilation + 1, and the input's is inputTaps. The
        // remaining span starts at the total and drops by span - 1 per stage: 2 taps, kernel 3 and
        // dilations 1, 2, 4 give 2 + 2 + 4 + 8 = 16, then 15, 13, 9. A centred delay is half of
        // span - 1 rounded down, so spans 4, 4, 10 give 1, 1, 4 and the running sums 1, 2, 6.
        // Causal delays are all 0.
        std::vector<std::int32_t> spans, remaining, delays, cumulative;
    };
    const Row rows[] = {
        { "centred", 2, 3, { 1, 2, 4 }, { 2, 3, 5, 9 }, { 16, 15, 13, 9 }, { 0, 1, 2, 4 }, { 0, 1, 3, 7 } },
        { "causal", 2, 3, { 1, 2, 4 }, { 2, 3, 5, 9 }, { 16, 15, 13, 9 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 } },
        { "centred", 5, 2, {}, { 5 }, { 5 }, { 2 }, { 2 } },
        { "causal", 5, 2, {}, { 5 }, { 5 }, { 0 }, { 0 } },
        { "centred", 1, 1, { 3, 5 }, { 1, 1, 1 }, { 1, 1, 1 }, { 0, 0, 0 }, { 0, 0, 0 } },
        { "centred", 4, 4, { 1, 3 }, { 4, 4, 10 }, { 16, 13, 10 }, { 1, 1, 4 }, { 1, 2, 6 } },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::string (row.mode) + " taps " + std::to_string (row.inputTaps));
        NetworkSpec spec;
        spec.mode = row.mode;
        spec.inputTaps = row.inputTaps;
        spec.kernelSize = row.kernelSize;
        spec.dilations = row.dilations;
        spec.dilationEncoding = row.dilations.empty() ? Encoding::array : Encoding::s32;
        // The arena is declared before the net that loads into it, so it is destroyed after the
        // net.
        Tvk::Arena arena (4 << 20);
        Tvk::Network net;
        load (net, networkSection (spec), arena);
        const auto stages = net.layerCount + 1;
        EXPECT_EQ (net.layerCount, static_cast<std::int32_t> (row.dilations.size()));
        EXPECT_EQ (list (net.layerSpans, stages), row.spans);
        EXPECT_EQ (list (net.remainingSpans, stages), row.remaining);
        EXPECT_EQ (list (net.layerDelays, stages), row.delays);
        EXPECT_EQ (list (net.cumulativeDelays, stages), row.cumulative);

        // Every ring is deep enough for what the steps read from it.
        Tvk::NetworkState state;
        net.createState (state, arena);
        // The input ring needs inputTaps frames, the current one included. A layer's oldest tap
        // lies (kernelSize - 1) * dilation frames back, so its ring needs one frame more than
        // that, hence GT below: kernel 3 with dilation 4 looks back 8 frames and needs at least 9.
        EXPECT_GE (state.input.depth, net.inputTaps);
        for (std::int32_t i = 0; i < net.layerCount; ++i)
            EXPECT_GT (state.layerRings[i].depth, (net.kernelSize - 1) * net.dilations[i]);
        // Only centred nets delay the skip signals, to line early layers up with the last one.
        // With cumulative delays 0, 1, 3, 7 the first layer's skip waits 7 - 1 = 6 frames, so its
        // ring must hold at least 7.
        if (net.mode == Tvk::Network::centred)
            for (std::int32_t i = 0; i < net.layerCount; ++i)
                EXPECT_GT (state.skipRings[i].depth, net.cumulativeDelays[net.layerCount] - net.cumulativeDelays[i + 1]);
    }
}

TEST (NetworkLoad, HeaderForms)
{
    NetworkSpec spec;
    spec.inputGroupWidths = { 5, 5, 5 };
    spec.headWidths = { 2, 3, 1 };
    // A negative width must load as 0, which is checked below together with the empty embedding
    // matrix.
    spec.conditioningWidth = -4;
    auto root = picojson::value (networkSection (spec));
    // A count as a one-element array, a width list as one number for every group.
    root = withMember (root, { "header", "group_count" }, picojson::value (picojson::array { picojson::value (3.0) }));
    // One number stands for the width of each group and its fraction is dropped: 5.9 becomes 5,
    // and three groups of 5 make an input width of 15.
    root = withMember (root, { "header", "input_size" }, picojson::value (5.9));
    // The writer leaves out the layers' conditioning members: with conditioning 0 and no embeddings none is read.

    Tvk::Arena arena (4 << 20);
    Tvk::Network net;
    load (net, loadable (root), arena);
    EXPECT_EQ (net.groupCount, 3);
    EXPECT_EQ (list (net.inputGroupWidths, 3), (std::vector<std::int32_t> { 5, 5, 5 }));
    EXPECT_EQ (net.inputWidth, 15);
    EXPECT_EQ (list (net.headWidths, 3), (std::vector<std::int32_t> { 2, 3, 1 }));
    // Offsets are the running sum of the widths before each head: widths 2, 3, 1 start at 0, 2 and
    // 5.
    EXPECT_EQ (list (net.headOffsets, 3), (std::vector<std::int32_t> { 0, 2, 5 }));
    EXPECT_EQ (net.conditioningWidth, 0);
    EXPECT_EQ (net.embeddings.cols, 0);
    EXPECT_EQ (net.embeddings.data, nullptr);
    // The spec sets no activation, so these three are what the writer's defaults must map to.
    EXPECT_EQ (net.convActivation, Tvk::Network::tanh);
    EXPECT_EQ (net.denseActivation, Tvk::Network::leakyRelu);
    EXPECT_EQ (net.outputActivation, Tvk::Network::identity);
    // Each head keeps its own bias.
    for (int g = 0; g < 3; ++g)
        EXPECT_EQ (net.headBiases[g].rows, net.headWidths[g]) << g;
}

TEST (NetworkLoad, TapsAndBiasesLandWhereTheStepsReadThem)
{
    // outputs 1, inputs 1, taps 3 with [a, b, c]: c is matrix 0 (the newest frame).
    picojson::object object;
    object[Tvk::NetworkKeys::weights()] = encodeFloats ({ 1.0f, 2.0f, 3.0f }, Encoding::array);
    object[Tvk::NetworkKeys::bias()] = encodeFloats ({ 0.5f, 9.0f }, Encoding::f32);
    Tvk::Arena arena (1 << 20);
    Tvk::Network net;
    // The matrices are loaded directly here rather than through Network::load, so the test selects
    // the kernels itself before multiply is handed them.
    Tvk::KernelTable::selectForCpu (net.kernels);
    Tvk::DenseMatrix bias;
    auto** taps = net.loadTapMatrices (arena, object, &bias, Tvk::Network::BiasRule::read, 1, 1, 3, "probe");
    // Only the first input is 1, so each product returns the single weight of its matrix: 3, 2, 1
    // for matrices 0, 1, 2, the reverse of the order in the file.
    const float one[32] = { 1.0f };
    for (int m = 0; m < 3; ++m)
    {
        float y[32] = {};
        taps[m]->multiply (net.kernels, one, 1, 1, y);
        EXPECT_EQ (y[0], 3.0f - m) << "matrix " << m;
    }
    // Fatal, because the next lines read the bias data and would have nothing to read if no row
    // was loaded.
    ASSERT_EQ (bias.rows, 1);
    EXPECT_EQ (bias.cols, 1);
    EXPECT_EQ (bias.data[0], 0.5f); // longer payloads: the rest is ignored

    // The same object, bias included, goes through the other two rules: refuse must throw because
    // a bias is present, while ignore must accept it although there is no matrix to put it in.
    EXPECT_THROW (net.loadTapMatrices (arena, object, nullptr, Tvk::Network::BiasRule::refuse, 1, 1, 3, "probe"),
                  Tvk::LoadError);
    EXPECT_NO_THROW (net.loadTapMatrices (arena, object, nullptr, Tvk::Network::BiasRule::ignore, 1, 1, 3, "probe"));
}

/** Damage applied to a good section, and a part of the message it must give. */
struct Damage
{
    const char* name;
    NetworkSpec spec;
    // A plain function pointer, so the lambdas in the table cannot capture; each gets the good
    // section and returns an altered copy, leaving the original usable.
    picojson::value (*apply) (const picojson::value&);
    // Searched for as a substring, so it need only hold the part that tells this failure from
    // others.
    const char* message;
};

// Takes a double so that an integer literal, as in number (1), becomes a JSON number without a
// choice among picojson's constructors.
picojson::value number (double v) { return picojson::value (v); }
picojson::value text (const std::string& s) { return picojson::value (s); }

// Turns on the optional parts, conditioning, embeddings and the global term, and uses two groups,
// so that the damages have a second head, stack and width to remove.
NetworkSpec conditionedSpec()
{
    NetworkSpec spec;
    spec.conditioningWidth = 2;
    spec.embeddingWidth = 2;
    spec.embeddingCount = 3;
    spec.globalConditioning = true;
    spec.inputGroupWidths = { 2, 1 };
    spec.headWidths = { 2, 1 };
    return spec;
}

std::vector<Damage> damages()
{
    const NetworkSpec plain;
    const auto cond = conditionedSpec();
    // Rows use the plain spec unless the member they damage exists only with conditioning or a
    // second group. Some values are wrong only in their place: leaky_relu is accepted for the
    // dense layers but not for the output. HugeDilation gives two dilations of 2^30, which each
    // fit a 32-bit signed integer while their sum, 2^31, is one past its maximum. A new row needs
    // a path that the chosen spec really writes.
    return {
        { "NoHeader", plain, [] (const picojson::value& r) { return withoutMember (r, { "header" }); }, "Missing member" },
        { "HeaderNotObject", plain, [] (const picojson::value& r) { return withMember (r, { "header" }, number (1)); }, "is<object>()" },
        { "UnknownMode", plain, [] (const picojson::value& r) { return withMember (r, { "header", "mode" }, text (keyOf ("sideways"))); }, "unknown value" },
        { "ModeNotString", plain, [] (const picojson::value& r) { return withMember (r, { "header", "mode" }, number (0)); }, "is<std::string>()" },
        { "UnknownConvActivation", plain, [] (const picojson::value& r) { return withMember (r, { "header", "conv_activation" }, text (keyOf ("sigmoid"))); }, "unknown value" },
        { "LeakyReluAsOutputActivation", plain, [] (const picojson::value& r) { return withMember (r, { "header", "output_activation" }, text (keyOf ("leaky_relu"))); }, "unknown value" },
        { "GlobalFlagAsNumber", plain, [] (const picojson::value& r) { return withMember (r, { "header", "use_global_conditioning" }, number (1)); }, "is<bool>()" },
        { "CountAsText", plain, [] (const picojson::value& r) { return withMember (r, { "header", "group_count" }, text ("1")); }, "is<double>()" },
        { "EmptyCountArray", plain, [] (const picojson::value& r) { return withMember (r, { "header", "group_count" }, picojson::value (picojson::array {})); }, "missing" },
        { "NoGroups", plain, [] (const picojson::value& r) { return withMember (r, { "header", "group_count" }, number (0)); }, "below 1" },
        { "NoInputTaps", plain, [] (const picojson::value& r) { return withMember (r, { "header", "input_taps" }, number (0)); }, "below 1" },
        { "NoKernelTaps", plain, [] (const picojson::value& r) { return withMember (r, { "header", "kernel_size" }, number (0)); }, "below 1" },
        { "NoChannels", plain, [] (const picojson::value& r) { return withMember (r, { "header", "channels" }, number (0)); }, "below 1" },
        { "NegativeDenseWidth", plain, [] (const picojson::value& r) { return withMember (r, { "header", "dense_size" }, number (-2)); }, "below 1" },
        { "NoDenseLayers", plain, [] (const picojson::value& r) { return withMember (r, { "header", "dense_layer_count" }, number (0)); }, "below 1" },
        { "ZeroDilation", plain, [] (const picojson::value& r) { return withMember (r, { "header", "dilations" }, encodeInts ({ 1, 0 }, Encoding::array)); }, "below 1" },
        { "HugeDilation", plain, [] (const picojson::value& r) { return withMember (r, { "header", "dilations" }, encodeInts ({ 1 << 30, 1 << 30 }, Encoding::s32)); }, "too" },
        { "NoDilations", plain, [] (const picojson::value& r) { return withoutMember (r, { "header", "dilations" }); }, "Missing member" },
        { "LayersShort", plain, [] (const picojson::value& r) { return withoutMember (r, { "layers", "1" }); }, "missing" },
        { "LayerNotObject", plain, [] (const picojson::value& r) { return withMember (r, { "layers", "0" }, number (3)); }, "is<object>()" },
        { "LayerWeightsShort", plain, [] (const picojson::value& r) { return withShortPayload (r, { "layers", "1", "conv", "weight" }); }, "expected at least" },
        { "LayerWeightsMissing", plain, [] (const picojson::value& r) { return withoutMember (r, { "layers", "0", "conv", "weight" }); }, "Missing member" },
        { "LayerWeightsOtherTag", plain, [] (const picojson::value& r) { return withMember (r, { "layers", "0", "conv", "weight" }, text ("*X32AAAAAA==")); }, "expected" },
        { "LayerWeightsNumber", plain, [] (const picojson::value& r) { return withMember (r, { "layers", "0", "conv", "weight" }, number (0.5)); }, "expected" },
        { "BadBase64", plain, [] (const picojson::value& r) { return withMember (r, { "input_conv", "weight" }, text ("*F32AAAAAA")); }, "" },
        { "LayerBiasShort", plain, [] (const picojson::value& r) { return withShortPayload (r, { "layers", "0", "conv", "bias" }); }, "expected at least" },
        { "SkipWithBias", plain, [] (const picojson::value& r) { return withMember (r, { "layers", "0", "skip", "bias" }, encodeFloats (std::vector<float> (5, 0.0f), Encoding::array)); }, "takes no bias" },
        { "InputConvShort", plain, [] (const picojson::value& r) { return withShortPayload (r, { "input_conv", "weight" }); }, "expected at least" },
        { "DenseStackShort", plain, [] (const picojson::value& r) { return withoutMember (r, { "dense_stacks", "0", "1" }); }, "missing" },
        { "DenseStacksMissing", plain, [] (const picojson::value& r) { return withoutMember (r, { "dense_stacks" }); }, "Missing member" },
        { "DenseLayerNotObject", plain, [] (const picojson::value& r) { return withMember (r, { "dense_stacks", "0", "0", "dense" }, picojson::value (picojson::array {})); }, "is<object>()" },
        { "HeadListNotArray", plain, [] (const picojson::value& r) { return withMember (r, { "header", "heads" }, number (1)); }, "is<array>()" },
        { "HeadOutputsEmpty", plain, [] (const picojson::value& r) { return withMember (r, { "head_outputs" }, picojson::value (picojson::array {})); }, "missing" },
        { "HeadBiasShort", plain, [] (const picojson::value& r) { return withShortPayload (r, { "head_outputs", "0", "bias" }); }, "expected at least" },
        { "HeadWidthZero", plain, [] (const picojson::value& r) { return withMember (r, { "header", "output_size" }, number (0)); }, "below 1" },
        { "HeadWidthsShort", cond, [] (const picojson::value& r) { return withoutMember (r, { "header", "output_size", "1" }); }, "missing" },
        { "GroupWidthsShort", cond, [] (const picojson::value& r) { return withoutMember (r, { "header", "input_size", "1" }); }, "missing" },
        { "SecondHeadMissing", cond, [] (const picojson::value& r) { return withoutMember (r, { "head_outputs", "1" }); }, "missing" },
        { "SecondStackMissing", cond, [] (const picojson::value& r) { return withoutMember (r, { "dense_stacks", "1" }); }, "missing" },
        { "EmbeddingsShort", cond, [] (const picojson::value& r) { return withShortPayload (r, { "embedding" }); }, "expected at least" },
        { "EmbeddingsMissing", cond, [] (const picojson::value& r) { return withoutMember (r, { "embedding" }); }, "Missing member" },
        { "NoEmbeddingVectors", cond, [] (const picojson::value& r) { return withMember (r, { "header", "embedding_count" }, number (0)); }, "below 1" },
        { "ConditioningMissing", cond, [] (const picojson::value& r) { return withoutMember (r, { "layers", "1", "conditioning" }); }, "Missing member" },
        { "ConditioningShort", cond, [] (const picojson::value& r) { return withShortPayload (r, { "layers", "0", "conditioning", "weight" }); }, "expected at least" },
        { "GlobalConditioningMissing", cond, [] (const picojson::value& r) { return withoutMember (r, { "global_conditioning" }); }, "Missing member" },
        { "GlobalConditioningShort", cond, [] (const picojson::value& r) { return withShortPayload (r, { "global_conditioning", "weight" }); }, "expected at least" },
    };
}

TEST (NetworkLoad, DamagedSectionsFailCleanly)
{
    for (const auto& damage : damages())
    {
        SCOPED_TRACE (damage.name);
        // Each damage runs with weights as JSON arrays and again as f16 payloads, so length and
        // type checks are exercised for both forms.
        for (const auto encoding : { Encoding::array, Encoding::f16 })
        {
            auto spec = damage.spec;
            spec.encoding = encoding;
            const auto good = picojson::value (networkSection (spec));
            {
                Tvk::Arena arena (4 << 20);
                Tvk::Network net;
                // The undamaged section has to load first; otherwise a failure further down could
                // come from the spec or encoding and not from the damage.
                ASSERT_NO_THROW (load (net, loadable (good), arena));
            }
            const auto bad = damage.apply (good);
            Tvk::Arena arena (4 << 20);
            Tvk::Network net;
            try
            {
                load (net, loadable (bad), arena);
                // Reached only when load did not throw. It records the failure and lets the loop
                // go on to the remaining damages.
                ADD_FAILURE() << "loaded";
            }
            catch (const std::exception& e)
            {
                // Any std::exception is accepted, since the expected texts include JSON type
                // checks such as is<object>() as well as the loader's own messages; the text
                // decides whether the right check fired.
                EXPECT_NE (std::string (e.what()).find (damage.message), std::string::npos) << e.what();
            }
        }
    }
}

TEST (NetworkLoad, ArenaTooSmallIsALoadFailure)
{
    NetworkSpec spec;
    spec.channels = 64;
    const auto section = networkSection (spec);
    // With 64 channels a layer's convolution has 128 x 64 = 8192 weights per kernel tap, or 32 KiB
    // at four bytes each, so two taps would already use up this 64 KiB arena.
    Tvk::Arena arena (64 << 10);
    Tvk::Network net;
    EXPECT_THROW (load (net, section, arena), std::runtime_error);
}
} // namespace

namespace
{
// Walks the tree depth first and records each member before its children; the root gets no entry.
// The path is one shared stack, pushed before and popped after each recursion, so out must receive
// copies. Array positions become decimal strings: {"a": [7, 8]} yields a, a/0 and a/1.
void collectPaths (const picojson::value& value, MemberPath& path, std::vector<MemberPath>& out)
{
    if (value.is<picojson::object>())
        for (const auto& [key, member] : value.get<picojson::object>())
        {
            path.push_back (key);
            out.push_back (path);
            collectPaths (member, path, out);
            path.pop_back();
        }
    else if (value.is<picojson::array>())
        for (std::size_t i = 0; i < value.get<picojson::array>().size(); ++i)
        {
            path.push_back (std::to_string (i));
            out.push_back (path);
            collectPaths (value.get<picojson::array>()[i], path, out);
            path.pop_back();
        }
}

// Every member of a full section dropped, given each other JSON type, or cut one element short: the load
// either succeeds (optional members) or throws; under the sanitizers nothing reads out of bounds.
TEST (NetworkLoad, EveryMemberDamagedInEveryWay)
{
    // Centred: the loader's paths are the same for both modes, and centred streams also run the skip rings.
    for (const char* mode : { "centred" })
    {
        auto spec = conditionedSpec();
        spec.mode = mode;
        spec.dilations = { 1, 3 };
        spec.dilationEncoding = Encoding::array;
        // Written as arrays, each weight is a JSON member of its own and gets its own path, so
        // single numbers inside the lists are damaged too.
        spec.encoding = Encoding::array;
        const auto good = picojson::value (networkSection (spec));
        std::vector<MemberPath> paths;
        MemberPath path;
        collectPaths (good, path, paths);
        // Guards against an empty walk, with which the loop over the paths would test nothing.
        ASSERT_GT (paths.size(), 50u);

        // One value of each other kind: null, bool, a negative number, a bare payload tag, an
        // empty array and an empty object. A path thus gets seven attempts, or eight if it can
        // also be cut short.
        const picojson::value replacements[] = { picojson::value(), picojson::value (true), picojson::value (-1.0),
                                                  picojson::value (std::string ("*F32")), picojson::value (picojson::array {}),
                                                  picojson::value (picojson::object {}) };
        int loaded = 0, refused = 0;
        // Loads the section and, if that works, streams five frames, so sizes that were accepted
        // are also used. Loader and state share the arena, and an exception from either counts as
        // refused.
        const auto attempt = [&] (const picojson::value& root) {
            Tvk::Arena arena (1 << 20);
            Tvk::Network net;
            try
            {
                load (net, root.get<picojson::object>(), arena);
                Tvk::NetworkState state;
                net.createState (state, arena);
                // Buffers are sized from the loaded net and not from the spec, because a damaged
                // header may load with other widths. The output length is the last head's offset
                // plus its width, room for all heads end to end.
                std::vector<float> frame (static_cast<std::size_t> (net.inputWidth), 0.5f), cond (static_cast<std::size_t> (net.conditioningWidth), 0.5f);
                std::vector<float> skip (static_cast<std::size_t> (net.skipWidth)), out (static_cast<std::size_t> (net.headOffsets[net.groupCount - 1] + net.headWidths[net.groupCount - 1]));
                for (int n = 0; n < 5; ++n)
                {
                    net.convStep (state, frame.data(), cond.data(), skip.data(), 0.5f, 0, net.embeddingCount - 1);
                    for (int g = 0; g < net.groupCount; ++g)
                        net.denseStep (state, skip.data(), g, out.data());
                }
                ++loaded;
            }
            catch (const std::exception&)
            {
                ++refused;
            }
        };
        attempt (good);
        // The attempt swallows exceptions, so an arena too small for the good section would refuse
        // everything and still satisfy the final count. This check rules that out.
        ASSERT_EQ (loaded, 1) << "the undamaged section must load in the arena given";
        for (const auto& p : paths)
        {
            attempt (withoutMember (good, p));
            for (const auto& replacement : replacements)
                attempt (withMember (good, p, replacement));
            // Follows the path from the root to the member it names, turning array positions back
            // into numbers with stoul. Each step exists because the paths were collected from this
            // same section, and the result refers into it without a copy.
            const auto& target = [&]() -> const picojson::value& {
                const picojson::value* v = &good;
                for (const auto& part : p)
                    v = v->is<picojson::array>() ? &v->get<picojson::array>()[std::stoul (part)] : &v->get<picojson::object>().at (part);
                return *v;
            }();
            // Only an array with at least one element can lose one.
            if (target.is<picojson::array>() && ! target.get<picojson::array>().empty())
                attempt (withShortPayload (good, p));
        }
        EXPECT_GT (refused, loaded) << mode;
    }
}
} // namespace
