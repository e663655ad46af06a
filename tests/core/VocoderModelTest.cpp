// Loading vocoder files: layer table, lags and latency, normalisers, header forms,
// and the files the loader must refuse.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/nn/vocoder/VocoderModel.h"
#include "lirava_core.h"
#include "tools/modelwriter/ModelFileWriter.h"
#include "tools/modelwriter/VocoderWriter.h"

namespace
{
using namespace Tvk::Writer;

// Releases the model through Model::destroy rather than delete. When loading throws, no pointer
// exists yet and nothing is left to release.
struct ModelDeleter
{
    void operator() (NVGen::Model* m) const { NVGen::Model::destroy (m); }
};
using ModelPtr = std::unique_ptr<NVGen::Model, ModelDeleter>;

// An exception from the loader passes straight through to the caller, which is what the refusal
// cases catch.
ModelPtr loadBytes (const Bytes& bytes)
{
    return ModelPtr (NVGen::Model::loadFromMemory (bytes.data(), static_cast<std::int32_t> (bytes.size())));
}

// Writes a JSON tree into the chosen container and loads the result. Tests can thus change the
// tree and the container independently of each other.
ModelPtr loadRoot (const picojson::value& root, ContainerKind kind = ContainerKind::plain)
{
    return loadBytes (modelFile (root, kind, 1234u));
}

// Path from the root to the hyper-parameters. It is used whole to remove the entire object and as
// the prefix of single members.
const MemberPath params { "config", "generator_params" };

// Works on a copy, so the shared prefix stays as it is. "kernel_size" becomes config,
// generator_params, kernel_size.
MemberPath param (const std::string& name)
{
    auto p = params;
    p.push_back (name);
    return p;
}

picojson::value number (double v) { return picojson::value (v); }

// Builds a JSON array of doubles, so a fraction such as 3.9 reaches the loader uncut.
picojson::value numbers (std::vector<double> v)
{
    picojson::array a;
    for (double x : v)
        a.emplace_back (x);
    return picojson::value (a);
}
} // namespace

// Checks the lags each layer adds up to and the total latency, in samples of the layer's own rate
// until the last stage brings them to the output rate.
TEST (VocoderModel, LatencyAndLagsFollowTheLayerTable)
{
    struct Case
    {
        const char* name;
        VocoderSpec spec;
        int latency;
        std::vector<int> sourceLags;
    };
    auto noSecond = realisticVocoderSpec();
    // Without second convolutions the three units of a stage add 3 + 9 + 15 = 27 instead of 36.
    // The stages then give 18 + 27 = 45, 45 x 4 + 2 + 27 = 209, 209 x 4 + 2 + 27 = 865 and 865 x 2
    // + 1 + 27 = 1758; the final 3 makes 1761.
    noSecond.withSecondConv = false;
    // Realistic: Lc = 3; stage 0: 3 x 5 + 3 = 18, units (3 + 3) + (9 + 3) + (15 + 3) = 36 -> 54;
    // stage 1: 54 x 4 + 2 + 36 = 254; stage 2: 254 x 4 + 2 + 36 = 1054; stage 3: 1054 x 2 + 1 + 36 = 2145; + 3.
    const std::vector<Case> cases = {
        { "realistic", realisticVocoderSpec(), 2148, { 3, 54, 254, 1054 } },
        { "realistic, one convolution per unit", noSecond, 1761, { 3, 45, 209, 865 } },
        { "small", smallVocoderSpec(), 536, { 1, 14, 64, 264 } },
    };
    // The small model follows the same sums with a lag of 1 for its first and last layers and 6
    // for the units of a stage: 1 x 5 + 3 + 6 = 14, then 64, 264 and 535, and 536 in all.
    for (const auto& c : cases)
    {
        auto m = loadRoot (vocoderModel (c.spec));
        EXPECT_EQ (m->latency, c.latency) << c.name;
        for (int s = 0; s < 4; ++s)
        {
            // A stage's source lag is the lag of the signal entering it, before the multiplication
            // by its factor. The value for stage 0 is therefore that of the layer ahead of it.
            EXPECT_EQ (m->upsampleLayers[s].sourceLag, c.sourceLags[static_cast<std::size_t> (s)]) << c.name << " stage " << s;
            // Half the factor, rounded up: 5 gives 3, 4 gives 2 and 2 gives 1. These are the
            // constants added after each multiplication in the sums above.
            EXPECT_EQ (m->upsampleLayers[s].offset, (c.spec.factors[static_cast<std::size_t> (s)] + 1) / 2) << c.name;
        }
    }

    auto m = loadRoot (vocoderModel (realisticVocoderSpec()));
    // Input lag over output lag is 6 / 3 = 2, 8 / 2 = 4 and 8 / 2 = 4, the later up-sampling
    // factors read backwards. A lag has to be a whole multiple of the stride to stay whole on the
    // slower side.
    const int inputLags[3] = { 6, 8, 8 }, outputLags[3] = { 3, 2, 2 }, delays[3] = { 1, 3, 3 };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (m->stridedLayers[i].inputLag, inputLags[i]) << i;
        EXPECT_EQ (m->stridedLayers[i].outputLag, outputLags[i]) << i;
        EXPECT_EQ (m->stridedLayers[i].delay, delays[i]) << i;
    }
    // The last unit of the last stage carries the lag of the whole stack, 3 less than the latency
    // of 2148, which the output layer adds.
    EXPECT_EQ (m->residualUnits[3][2].secondConv.outputLag, 2145);
    // The second unit of a stage contributes 9 + 3; this is the 9 of its dilated first
    // convolution.
    EXPECT_EQ (m->residualUnits[0][1].firstConv.delay, 9);
}

TEST (VocoderModel, RealisticShapeHoldsAboutOnePointFourFiveMillionParameters)
{
    const auto spec = realisticVocoderSpec();
    // This count comes from the spec alone; the checks after it read the shape back from the
    // loaded model.
    EXPECT_EQ (vocoderParameterCount (spec), 1447777);
    auto m = loadRoot (vocoderModel (spec));
    EXPECT_EQ (m->conditioningChannels, 20);
    EXPECT_EQ (m->hiddenChannels, 256);
    // The widths fit a stack that halves at each of four stages, 256 down to 16, and doubles at
    // each of three strided layers, 16 up to 128.
    EXPECT_EQ (m->upsampleLayers[0].inChannels, 256);
    EXPECT_EQ (m->upsampleLayers[3].outChannels, 16);
    EXPECT_EQ (m->stridedLayers[0].inChannels, 16);
    EXPECT_EQ (m->stridedLayers[2].outChannels, 128);
    EXPECT_EQ (m->sampleRate, 32000);
    // The hop is the product of the up-sampling factors, 5 x 4 x 4 x 2 = 160, so a frame of
    // conditioning yields 160 samples.
    EXPECT_EQ (m->hopSize, 160);
}

TEST (VocoderModel, NormalisersFromTheFileOrTheDefaults)
{
    VocoderWeights w;
    auto withStats = loadRoot (vocoderModel (smallVocoderSpec(), &w));
    // Stops the test here on a wrong width, because the normaliser below works in place on an
    // array of four floats.
    ASSERT_EQ (withStats->conditioningSize, 4);
    float frame[4] = { 1.0f, -2.0f, 0.5f, 3.0f };
    NVGen::Model::normalizeConditioning (*withStats, frame);
    // A second copy of the input, needed because normalizeConditioning overwrites the frame.
    const float raw[4] = { 1.0f, -2.0f, 0.5f, 3.0f };
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (frame[i], (raw[i] - w.mean[static_cast<std::size_t> (i)]) / w.std[static_cast<std::size_t> (i)]);

    auto spec = smallVocoderSpec();
    // The built-in statistics need 20 channels. A file with 4 channels and no normaliser is
    // refused, as the damaged-file cases check.
    spec.conditioningChannels = 20;
    spec.withNormalizer = false;
    auto defaults = loadRoot (vocoderModel (spec));
    ASSERT_EQ (defaults->conditioningSize, 20);
    // Exact comparison is fine for stored constants that go through no arithmetic. Index 19 is the
    // last channel, so a table cut short would show.
    EXPECT_EQ (defaults->conditioningMean[0], -6.12825155f);
    EXPECT_EQ (defaults->conditioningStd[19], 4.46564293f);
    EXPECT_EQ (defaults->conditioningMean[16], -9.50389862f);
}

TEST (VocoderModel, HeaderFormsAndContainers)
{
    const auto root = vocoderModel (smallVocoderSpec());

    // A one-element array reads like the number; 3.9 truncates to 3.
    auto m = loadRoot (withMember (root, param ("kernel_size"), numbers ({ 3.9 })));
    EXPECT_EQ (m->kernelSize, 3);
    EXPECT_EQ (m->secondKernelSize, 3);

    // Without the second-kernel member every second convolution gets the kernel K.
    auto spec = smallVocoderSpec();
    // The second convolutions are present in the file, but the member that gives their kernel size
    // is left out.
    spec.withSecondConv = true;
    spec.writeSecondKernelSize = false;
    auto second = loadRoot (vocoderModel (spec));
    EXPECT_TRUE (second->residualUnits[2][1].hasSecond);
    EXPECT_EQ (second->residualUnits[2][1].secondConv.kernelSize, 3);

    // The same tree in each tagged container must give the plain file's latency, 536 for the small
    // model.
    for (const auto kind : { ContainerKind::HNV, ContainerKind::TMB, ContainerKind::PNV })
        EXPECT_EQ (loadRoot (root, kind)->latency, 536) << containerName (kind);
}

TEST (VocoderModel, DamagedFilesGiveNoHandle)
{
    const auto spec = smallVocoderSpec();
    const auto root = vocoderModel (spec);
    // The undamaged file every case departs from. It must load at the end of the test, which shows
    // that the refusals come from the damage and not from the fixture.
    const auto good = modelFile (root, ContainerKind::plain, 1);
    auto stringValue = [] (const char* s) { return picojson::value (std::string (s)); };

    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    // Each case breaks one rule and keeps the others where it can. Factors 20, 2, 2, 2 and 5, 4, 8
    // still multiply to 160, so the limit of 16 and the count of four must refuse them; 5, 4, 2, 2
    // is well formed but gives 80. The kernel 11 is one above twice the factor 5.
    std::vector<Case> cases = {
        { "empty", {} },
        { "15 bytes", tinyFile (15, ContainerKind::HNV) },
        { "tagged header only", truncated (modelFile (root, ContainerKind::HNV, 5), 16) },
        { "untagged 16 bytes", truncated (good, 16) },
        { "cut in half", truncated (good, good.size() / 2) },
        { "root is an array", modelFile (numbers ({ 1 }), ContainerKind::plain, 1) },
        { "no config", modelFile (withoutMember (root, { "config" }), ContainerKind::plain, 1) },
        { "no hyper-parameters", modelFile (withoutMember (root, params), ContainerKind::plain, 1) },
        { "no network", modelFile (withoutMember (root, { "generator" }), ContainerKind::plain, 1) },
        { "hidden channels 128", modelFile (withMember (root, param ("channels"), number (128)), ContainerKind::plain, 1) },
        { "factors multiply to 80", modelFile (withMember (root, param ("upsample_scales"), numbers ({ 5, 4, 2, 2 })), ContainerKind::plain, 1) },
        { "factor above 16", modelFile (withMember (root, param ("upsample_scales"), numbers ({ 20, 2, 2, 2 })), ContainerKind::plain, 1) },
        { "three factors", modelFile (withMember (root, param ("upsample_scales"), numbers ({ 5, 4, 8 })), ContainerKind::plain, 1) },
        { "up-sampling kernel above twice the factor", modelFile (withMember (root, param ("upsample_kernel_sizes"), numbers ({ 11, 4, 4, 2 })), ContainerKind::plain, 1) },
        { "spare integers as text", modelFile (withMember (root, param ("spare_ints"), stringValue ("x")), ContainerKind::plain, 1) },
        { "two dilations", modelFile (withMember (root, param ("resblock_dilations"), picojson::value (picojson::array { numbers ({ 1, 2 }) })), ContainerKind::plain, 1) },
        { "zero dilation", modelFile (withMember (root, param ("resblock_dilations"), picojson::value (picojson::array { numbers ({ 1, 0, 2 }) })), ContainerKind::plain, 1) },
        { "negative kernel", modelFile (withMember (root, param ("kernel_size"), number (-3)), ContainerKind::plain, 1) },
        { "kernel as text", modelFile (withMember (root, param ("kernel_size"), stringValue ("3")), ContainerKind::plain, 1) },
        { "huge conditioning width", modelFile (withMember (root, param ("aux_channels"), number (1e12)), ContainerKind::plain, 1) },
        { "two strided layers", modelFile (withoutMember (root, { "generator", "downsamples", "2" }), ContainerKind::plain, 1) },
        { "three up-sampling layers", modelFile (withoutMember (root, { "generator", "upsamples", "3" }), ContainerKind::plain, 1) },
        { "two units in a stage", modelFile (withoutMember (root, { "generator", "resblocks", "1", "2" }), ContainerKind::plain, 1) },
        { "unit without first convolution", modelFile (withoutMember (root, { "generator", "resblocks", "0", "0", "conv1" }), ContainerKind::plain, 1) },
        { "layer without bias", modelFile (withoutMember (root, { "generator", "aux_conv", "bias" }), ContainerKind::plain, 1) },
        { "layer without weight", modelFile (withoutMember (root, { "generator", "output_conv", "weight" }), ContainerKind::plain, 1) },
        { "short weight", modelFile (withShortPayload (root, { "generator", "upsamples", "2", "weight" }), ContainerKind::plain, 1) },
        { "short bias", modelFile (withShortPayload (root, { "generator", "input_conv", "bias" }), ContainerKind::plain, 1) },
        { "weight of another tag", modelFile (withMember (root, { "generator", "input_conv", "weight" }, stringValue ("*S32AAAA")), ContainerKind::plain, 1) },
        { "weight array with text", modelFile (withMember (root, { "generator", "input_conv", "weight" }, picojson::value (picojson::array (48, stringValue ("a")))), ContainerKind::plain, 1) },
        { "mean not F32", modelFile (withMember (root, { "stats", "mean" }, stringValue ("*F16AAAA")), ContainerKind::plain, 1) },
        { "short deviation", modelFile (withShortPayload (root, { "stats", "scale" }), ContainerKind::plain, 1) },
        { "normaliser not an object", modelFile (withMember (root, { "stats" }, number (1)), ContainerKind::plain, 1) },
        { "no normaliser with 4 channels", modelFile (withoutMember (root, { "stats" }), ContainerKind::plain, 1) },
    };
    {
        // The small model has one convolution per unit, so this adds the member. A member of the
        // wrong type must be refused and not be read as absent.
        auto big = root;
        // The second convolution of a unit named but given as a number.
        cases.push_back ({ "second convolution not an object",
                           modelFile (withMember (big, { "generator", "resblocks", "0", "0", "conv2" }, number (1)), ContainerKind::plain, 1) });
    }

    // Both ways in are tried on the same bytes: the C++ loader reports a refusal by throwing, the
    // C function by returning null, so no exception may cross that border.
    for (const auto& c : cases)
    {
        EXPECT_THROW (loadBytes (c.bytes), std::exception) << c.name;
        // An empty vector may return any pointer from data(), so null is passed explicitly to keep
        // the empty case the same everywhere.
        const auto* data = c.bytes.empty() ? nullptr : c.bytes.data();
        EXPECT_EQ (Func_0ecc5890 (data, static_cast<int32_t> (c.bytes.size())), nullptr) << c.name;
    }

    // A negative size must be refused even though the data behind the pointer is good, and a null
    // pointer even though the size is positive.
    EXPECT_EQ (Func_0ecc5890 (good.data(), -1), nullptr);
    EXPECT_EQ (Func_0ecc5890 (nullptr, 100), nullptr);
    auto* handle = Func_0ecc5890 (good.data(), static_cast<int32_t> (good.size()));
    ASSERT_NE (handle, nullptr);
    Func_2c8b9800 (handle);
    // A null handle must be accepted and do nothing harmful.
    Func_2c8b9800 (nullptr);
}

TEST (VocoderModel, RandomByteDamageNeverCrashes)
{
    // Bytes changed anywhere in a plain or tagged file: a model or a clean refusal.
    auto spec = smallVocoderSpec();
    spec.encoding = Encoding::array; // number text: damage lands in numbers, names and syntax alike
    const auto root = vocoderModel (spec);
    // Fixed non-zero start for the xorshift generator below: a state of zero would stay zero for
    // good. The fixed seed makes a failing round repeatable.
    std::uint32_t state = 2463534242u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    int refused = 0, damagedCopies = 0;
    for (const auto kind : { ContainerKind::plain, ContainerKind::HNV })
    {
        const auto file = modelFile (root, kind, 99u);
        for (int round = 0; round < 8; ++round)
        {
            auto damaged = file;
            // Three draws may hit the same place or write the byte already there, so a change
            // isn't certain in general. The count of changed copies below checks it for this seed.
            for (int k = 0; k < 3; ++k)
                damaged[next() % damaged.size()] = static_cast<std::uint8_t> (next());
            damagedCopies += damaged != file ? 1 : 0;
            // Damage can land where the file still reads as a valid model, for instance in a digit
            // of a weight. Such a handle counts as success and has to be released.
            if (auto* handle = Func_0ecc5890 (damaged.data(), static_cast<int32_t> (damaged.size())))
                Func_2c8b9800 (handle);
            else
                ++refused;
        }
    }
    // Two containers with eight rounds each make 16 copies.
    EXPECT_EQ (damagedCopies, 16) << "every round changed the file";
    EXPECT_GT (refused, 0);
}
