/*
 * Builds a vocoder model from a file image in memory: the container is unwrapped, its JSON parsed,
 * the sizes checked, and the layers loaded into one arena. parse sets the order. Kernels are
 * chosen first because the layers are loaded for them, and validateHeader runs before its sizes
 * are used in arithmetic. Lags, output taps and fused weights follow once the layers they derive
 * from are in place. A file that fails a check throws, and loadFromMemory then frees the partly
 * built model.
 */
#include "core/nn/vocoder/VocoderModel.h"

#include <cstring>
#include <memory>

#include "core/nn/Base64.h"
#include "core/nn/JsonMembers.h"
#include "core/nn/MemberKeys.h"
#include "core/nn/ModelContainer.h"
#include "core/nn/ModelFile.h"
#include "core/nn/WeightEncoding.h"
#include "core/nn/kernels/HalfFloat.h"

namespace NVGen
{
namespace
{
    using Tvk::LoadError;
    using Tvk::Member;

    // Limits on what a file may ask for, applied in validateHeader before lags or buffer sizes are
    // worked out from the values.
    constexpr std::int32_t maxKernel = 64;
    constexpr std::int32_t maxDilation = 64;
    constexpr std::int32_t maxFactor = 16;

    // Used when the file has no normaliser. They fit only a model with as many conditioning
    // channels as there are values here; readNormalizer rejects others.
    const float defaultMeans[Model::defaultConditioningSize] = {
        -6.12825155f,  2.00805902f,   -0.0125058014f, 0.312589169f, 0.0620412938f, 0.286064386f,  -0.289681762f,
        0.196084306f,  -0.0409947895f, -0.0229260717f, -0.0884678885f, 0.0639693365f, -0.131703377f, 0.0908960998f,
        -0.0597004704f, 0.0508270375f, -9.50389862f,  -6.57116032f,  -5.59302235f,  -4.07846975f
    };
    // Divisors in normalizeConditioning, so none of them may be zero.
    const float defaultStds[Model::defaultConditioningSize] = {
        2.14276266f, 0.867353201f, 0.553065956f, 0.432434499f, 0.429700911f, 0.40189302f, 0.356160104f,
        0.319648653f, 0.268768609f, 0.23840493f, 0.221668869f, 0.20305413f, 0.203112483f, 0.194789946f,
        0.178547859f, 0.171385676f, 8.7878809f, 7.01406527f, 6.09614706f, 4.46564293f
    };

    // Rounds up for positive operands: 5 over 2 gives 3, 4 over 2 gives 2.
    std::int32_t ceilDiv (std::int32_t a, std::int32_t b) { return (a + b - 1) / b; }

    /** A number, or an array whose first element is a number; truncated toward zero. */
    std::int32_t readIntMember (const picojson::object& object, const Member& member)
    {
        const auto& value = Tvk::requireMember (object, member);
        if (value.is<picojson::array>())
        {
            // Elements after the first are ignored, so a list of equal sizes reads as one number.
            const auto& array = value.get<picojson::array>();
            if (array.empty())
                Tvk::failMember (member.label, "empty array where an integer is expected");
            return Tvk::truncateToInt32 (Tvk::getAs<double> (array.front(), member.label), member.label);
        }
        return Tvk::truncateToInt32 (Tvk::getAs<double> (value, member.label), member.label);
    }

    std::vector<std::int32_t> intArray (const picojson::value& value, const std::string& label)
    {
        // An empty array gives an empty list; validateHeader checks the lengths of the factors,
        // the kernel sizes and the first dilation row.
        std::vector<std::int32_t> out;
        for (const auto& element : Tvk::getAs<picojson::array> (value, label))
            out.push_back (Tvk::truncateToInt32 (Tvk::getAs<double> (element, label), label));
        return out;
    }

    std::vector<std::int32_t> readIntArrayMember (const picojson::object& object, const Member& member)
    {
        return intArray (Tvk::requireMember (object, member), member.label);
    }

    const picojson::object& element (const picojson::array& array, std::size_t index, const std::string& label)
    {
        // Checked before indexing, so a short list ends in a message with both numbers. Elements
        // beyond those asked for are not looked at.
        if (index >= array.size())
            Tvk::failMember (label, "has " + std::to_string (array.size()) + " elements, expected more than "
                                        + std::to_string (index));
        return Tvk::getAs<picojson::object> (array[index], label);
    }

    // Channel counts divisible by 16 get a block width of 16, others 0: 32 gives 16, 24 gives 0.
    std::int32_t blockWidthFor (std::int32_t channels) { return channels % 16 == 0 ? 16 : 0; }

    // One-sided reach of a centred kernel, the halving truncated before the dilation is applied:
    // kernel 3 with dilation 5 gives 5.
    std::int32_t halfSpan (const ConvLayer& layer) { return layer.kernelSize / 2 * layer.dilation; }

    const std::string& weightKey()
    {
        // Built on the first call and kept, so the reference returned stays valid for later
        // layers.
        static const std::string key = ModelKeys::weight();
        return key;
    }

    const std::string& biasKey()
    {
        static const std::string key = ModelKeys::bias();
        return key;
    }

    /** The normaliser vector: "*F32" text gives its floats, other text nothing. */
    std::vector<float> readStats (const picojson::object& normalizer, const Member& member)
    {
        const auto& text = Tvk::requireString (normalizer, member);
        // The empty result makes the size check in readNormalizer fail, since at least one
        // conditioning channel is required.
        if (text.compare (0, 4, "*F32") != 0)
            return {};
        return Tvk::decodeFloatArray (picojson::value (text), member.label);
    }
} // namespace

const float* Model::defaultMean() noexcept { return defaultMeans; }
const float* Model::defaultStd() noexcept { return defaultStds; }

// The caller owns the returned model and gives it back through destroy. Until release, the
// unique_ptr frees it if unwrapping or parsing throws.
Model* Model::loadFromMemory (const void* data, std::int32_t length)
{
    // Tested before the cast to an unsigned size, where -1 would turn into a huge length.
    if (length < 0)
        throw LoadError ("vocoder model: negative length");
    if (data == nullptr && length > 0)
        throw LoadError ("vocoder model: no data");

    std::unique_ptr<Model> model (new Model());
    const auto text = Tvk::unwrapModelContainer (static_cast<const std::uint8_t*> (data), static_cast<std::size_t> (length));
    model->parse (reinterpret_cast<const char*> (text.data()), text.size());
    // The rate and hop are fixed, not read from the file; validateHeader makes sure the
    // up-sampling factors multiply to the same 160.
    model->sampleRate = 32000;
    model->hopSize = 160;
    // The normaliser is known only after parse, which has also made its length equal to
    // conditioningChannels.
    model->conditioningSize = static_cast<std::int32_t> (model->conditioningMean.size());
    return model.release();
}

void Model::destroy (Model* model) noexcept
{
    delete model;
}

// Works in place on one frame, which must hold conditioningSize values. readNormalizer has refused
// zero deviations, so the division is defined.
void Model::normalizeConditioning (const Model& model, float* frame) noexcept
{
    for (std::int32_t i = 0; i < model.conditioningSize; ++i)
        frame[i] = (frame[i] - model.conditioningMean[static_cast<std::size_t> (i)])
                   / model.conditioningStd[static_cast<std::size_t> (i)];
}

void Model::parse (const char* text, std::size_t length)
{
    Tvk::KernelTable::selectForCpu (kernels);

    const auto root = Tvk::parseModelJson (text, length);
    const auto& config = Tvk::requireObject (root, LIRAVA_MEMBER (ModelKeys, config));
    const auto& params = Tvk::requireObject (config, LIRAVA_MEMBER (ModelKeys, hyperParameters));
    const auto& network = Tvk::requireObject (root, LIRAVA_MEMBER (ModelKeys, network));

    conditioningChannels = readIntMember (params, LIRAVA_MEMBER (ModelKeys, conditioningChannels));
    hiddenChannels = readIntMember (params, LIRAVA_MEMBER (ModelKeys, hiddenChannels));
    kernelSize = readIntMember (params, LIRAVA_MEMBER (ModelKeys, kernelSize));
    upsampleFactors = readIntArrayMember (params, LIRAVA_MEMBER (ModelKeys, upsampleFactors));
    upsampleKernelSizes = readIntArrayMember (params, LIRAVA_MEMBER (ModelKeys, upsampleKernelSizes));
    spareInts = readIntArrayMember (params, LIRAVA_MEMBER (ModelKeys, spareInts));
    {
        const Member member = LIRAVA_MEMBER (ModelKeys, dilationTable);
        for (const auto& row : Tvk::requireAs<picojson::array> (params, member))
            dilationTable.push_back (intArray (row, member.label));
    }
    const Member second = LIRAVA_MEMBER (ModelKeys, secondKernelSize);
    // Files without a second kernel size use the first one for both convolutions of a residual
    // unit.
    secondKernelSize = Tvk::findMember (params, second.key) != nullptr ? readIntMember (params, second) : kernelSize;

    // From here on the sizes are used for shifts, divisions and allocations without further tests.
    validateHeader();

    const std::int32_t H = hiddenChannels;
    ConvLayer::load (inputConv, Tvk::requireObject (network, LIRAVA_MEMBER (ModelKeys, inputConv)), weightKey(),
                     biasKey(), 1, featureChannels, 0.1f, kernelSize, 1, 1, 0, kernels, arena, kernelSize / 2, 16);
    ConvLayer::load (conditioningConv, Tvk::requireObject (network, LIRAVA_MEMBER (ModelKeys, conditioningConv)),
                     weightKey(), biasKey(), conditioningChannels, H, 0.1f, kernelSize, 1, 1, 0, kernels, arena, -1, 0);
    readStridedLayers (Tvk::requireAs<picojson::array> (network, LIRAVA_MEMBER (ModelKeys, stridedLayers)));
    readUpsamplingStack (Tvk::requireAs<picojson::array> (network, LIRAVA_MEMBER (ModelKeys, upsampleLayers)));
    readResidualStacks (Tvk::requireAs<picojson::array> (network, LIRAVA_MEMBER (ModelKeys, residualStacks)));

    const auto& output = Tvk::requireObject (network, LIRAVA_MEMBER (ModelKeys, outputConv));
    // Filled in by hand because the generator computes this layer itself at the end of runNetwork;
    // only its weights go through the layer loader.
    outputConv.inChannels = featureChannels;
    outputConv.outChannels = 1;
    outputConv.kernelSize = kernelSize;
    // Points into this model, so the model must stay at its address while the layer is in use.
    outputConv.kernels = &kernels;
    outputConv.delay = kernelSize / 2;
    ConvLayer::loadWeights (output, weightKey(), biasKey(), outputConv.taps, &outputConv.bias, featureChannels, 1,
                            kernelSize, kernels, arena, false, 0);

    // Needs the kernel sizes, strides and dilations of the loaded layers. The fused weights come
    // after the output taps, so they take arena room only once the required tables have theirs.
    computeLags (*this);
    fillOutputTaps();
    prepareFusedLayers();
    readNormalizer (root);
}

// Throws on the first value that does not fit. Sizes that the generator has fixed, such as the hop
// of 160 and the four stages, must match exactly or be covered by the lists.
void Model::validateHeader() const
{
    auto fail = [] (const std::string& what) { throw LoadError ("vocoder model: " + what); };
    if (conditioningChannels <= 0 || conditioningChannels > 4096)
        fail ("conditioning channels " + std::to_string (conditioningChannels) + " out of range");
    if (hiddenChannels != requiredHiddenChannels)
        fail ("hidden channels must be " + std::to_string (requiredHiddenChannels) + ", not "
              + std::to_string (hiddenChannels));
    if (kernelSize <= 0 || kernelSize > maxKernel || secondKernelSize <= 0 || secondKernelSize > maxKernel)
        fail ("kernel sizes must lie in 1.." + std::to_string (maxKernel));
    // Longer lists pass, and their extra entries go unused.
    if (upsampleFactors.size() < stageCount || upsampleKernelSizes.size() < stageCount)
        fail ("expected four up-sampling factors and kernel sizes");
    std::int32_t product = 1;
    for (std::int32_t s = 0; s < stageCount; ++s)
    {
        const std::int32_t u = upsampleFactors[static_cast<std::size_t> (s)];
        const std::int32_t k = upsampleKernelSizes[static_cast<std::size_t> (s)];
        if (u <= 0 || u > maxFactor)
            fail ("up-sampling factor " + std::to_string (u) + " outside 1.." + std::to_string (maxFactor));
        // A kernel of at most twice the factor means an up-sampled row draws on no more than two
        // source rows.
        if (k <= 0 || k > 2 * u)
            fail ("up-sampling kernel " + std::to_string (k) + " outside 1..2 x factor");
        // Four factors of at most 16 multiply to 65536 at most, so the product cannot overflow.
        product *= u;
    }
    if (product != 160)
        fail ("up-sampling factors multiply to " + std::to_string (product) + ", not the hop of 160");
    // The first row serves all four stages; further rows are parsed but not used for the layers.
    if (dilationTable.empty() || dilationTable.front().size() < unitsPerStage)
        fail ("the first dilation row needs three entries");
    for (std::int32_t j = 0; j < unitsPerStage; ++j)
    {
        const std::int32_t d = dilationTable.front()[static_cast<std::size_t> (j)];
        if (d <= 0 || d > maxDilation)
            fail ("dilation " + std::to_string (d) + " outside 1.." + std::to_string (maxDilation));
    }
}

// Loads the down-sampling path, which mirrors the up-sampling stack from its far end. The last
// three factors are used in reverse, and the first has no strided layer.
void Model::readStridedLayers (const picojson::array& layers)
{
    const std::string label = "ModelKeys::stridedLayers";
    const std::int32_t H = hiddenChannels;
    for (std::int32_t i = 0; i < stridedCount; ++i)
    {
        // Channels double from layer to layer. With H = 256 they go 16 to 32, 32 to 64 and 64 to
        // 128, so each result has the width of the stage that adds it.
        const std::int32_t in = H >> (4 - i);
        const std::int32_t out = H >> (3 - i);
        const std::int32_t u = upsampleFactors[static_cast<std::size_t> (3 - i)];
        const std::int32_t k = upsampleKernelSizes[static_cast<std::size_t> (3 - i)];
        ConvLayer::load (stridedLayers[i], element (layers, static_cast<std::size_t> (i), label), weightKey(), biasKey(),
                         in, out, 0.1f, k, u, 1, 2, kernels, arena, u - 1, blockWidthFor (out));
    }
}

// Channels halve from stage to stage while the rate grows by the factor, so stage s ends with H >>
// (s + 1) channels.
void Model::readUpsamplingStack (const picojson::array& layers)
{
    const std::string label = "ModelKeys::upsampleLayers";
    const std::int32_t H = hiddenChannels;
    for (std::int32_t s = 0; s < stageCount; ++s)
    {
        const std::int32_t u = upsampleFactors[static_cast<std::size_t> (s)];
        // The half factor, rounded up, is the same delay computeLags adds for the stage; the two
        // must agree. A factor of 5 gives 3.
        ConvLayer::loadTransposed (upsampleLayers[s], element (layers, static_cast<std::size_t> (s), label), weightKey(),
                                   biasKey(), H >> s, H >> (s + 1), upsampleKernelSizes[static_cast<std::size_t> (s)],
                                   u, 1, 1, kernels, arena, ceilDiv (u, 2), s == 0 ? 0 : 16);
    }
}

// The units of stage s have the width its up-sampling produces. Unit j takes entry j of the
// dilation row, the same in each stage.
void Model::readResidualStacks (const picojson::array& stacks)
{
    const std::string label = "ModelKeys::residualStacks";
    if (stacks.size() < stageCount)
        Tvk::failMember (label, "expected four stages of residual units");
    for (std::int32_t s = 0; s < stageCount; ++s)
    {
        const auto& units = Tvk::getAs<picojson::array> (stacks[static_cast<std::size_t> (s)], label);
        for (std::int32_t j = 0; j < unitsPerStage; ++j)
            ResidualUnit::load (residualUnits[s][j], element (units, static_cast<std::size_t> (j), label),
                                hiddenChannels >> (s + 1), kernelSize, dilationTable.front()[static_cast<std::size_t> (j)],
                                secondKernelSize, kernels, arena);
    }
}

// Both convolutions keep the channel count, because the generator adds the unit's input to its
// output. The dilation applies to the first; the second has a dilation of 1.
void ResidualUnit::load (ResidualUnit& unit, const picojson::object& object, std::int32_t channels,
                         std::int32_t kernelSize, std::int32_t dilation, std::int32_t secondKernelSize,
                         const Tvk::KernelTable& kernels, Arena& arena)
{
    unit.channels = channels;
    const std::int32_t width = blockWidthFor (channels);
    ConvLayer::load (unit.firstConv, Tvk::requireObject (object, LIRAVA_MEMBER (ModelKeys, firstConv)), weightKey(),
                     biasKey(), channels, channels, 0.1f, kernelSize, 1, dilation, 1, kernels, arena, -1, width);
    const Member second = LIRAVA_MEMBER (ModelKeys, secondConv);
    // The presence of the member decides whether the unit has one convolution or two, and the
    // generator, the lags and the ring sizes follow this flag.
    unit.hasSecond = Tvk::findMember (object, second.key) != nullptr;
    if (unit.hasSecond)
        ConvLayer::load (unit.secondConv, Tvk::requireObject (object, second), weightKey(), biasKey(), channels,
                         channels, 0.1f, secondKernelSize, 1, 1, 1, kernels, arena, -1, width);
}

// Works out how many rows each layer trails the newest input. A centred convolution has to wait
// for the rows after its centre, and these waits add up along the path, scaled by the factor at
// each change of rate.
void Model::computeLags (Model& m)
{
    const std::int32_t K = m.kernelSize;
    m.inputConv.inputLag = m.inputConv.outputLag = K / 2;

    // A stride of zero or less counts as 1, so the division below is defined.
    const std::int32_t condStride = m.conditioningConv.stride > 0 ? m.conditioningConv.stride : 1;
    const std::int32_t lc = ceilDiv (halfSpan (m.conditioningConv), condStride);
    m.conditioningConv.inputLag = m.conditioningConv.outputLag = lc;

    // Lag of the down-sampling path, starting with the half kernel of the input convolution.
    std::int32_t b = K / 2;
    for (auto& layer : m.stridedLayers)
    {
        const std::int32_t o = b + layer.kernelSize / 2;
        // Rounded up to a whole output row, and inputLag is that many strides. A lag of 3 with
        // kernel 4 and stride 2 gives 5, which becomes 3 output rows or 6 input rows.
        b = ceilDiv (o, layer.stride);
        layer.inputLag = layer.stride * b;
        layer.outputLag = b;
    }

    // The main path starts from the conditioning lag, counted in frames; the strided lags do not
    // enter it.
    std::int32_t lag = lc;
    for (std::int32_t s = 0; s < stageCount; ++s)
    {
        const std::int32_t u = m.upsampleFactors[static_cast<std::size_t> (s)];
        // Stored before the lag is scaled, so it stays in rows of the stage's input. The generator
        // multiplies it by the factor itself.
        m.upsampleLayers[s].sourceLag = lag;
        // From here the lag counts rows at the stage's output rate: 3 rows with a factor of 5
        // become 15 + 3 = 18.
        lag = lag * u + ceilDiv (u, 2);
        for (auto& unit : m.residualUnits[s])
        {
            lag += halfSpan (unit.firstConv);
            unit.firstConv.inputLag = unit.firstConv.outputLag = lag;
            if (unit.hasSecond)
            {
                lag += ceilDiv (halfSpan (unit.secondConv), unit.secondConv.stride);
                unit.secondConv.inputLag = unit.secondConv.outputLag = lag;
            }
        }
    }
    // By now the lag counts samples, since the last stage runs at 160 rows per frame. The output
    // convolution adds its own half kernel.
    m.latency = lag + K / 2;
}

// Lays the output weights out as plain rows in two forms, 32-bit and half precision. The generator
// chooses between them by kernel tier and by whether the last unit's rows are leaked.
void Model::fillOutputTaps()
{
    // The 32-bit table is read through a mask and needs a power of two: 7 taps take 8 rows, the
    // spare one staying zero. The half table is read without a mask and has exactly kernelSize
    // rows.
    std::int32_t depth = 1;
    while (depth < kernelSize)
        depth *= 2;
    outputTaps.width = featureChannels;
    outputTaps.stride = featureChannels;
    outputTaps.depth = depth;
    outputTaps.mask = depth - 1;
    outputTaps.data = arena.allocateArray<float> (static_cast<std::int64_t> (depth) * featureChannels);
    std::memset (outputTaps.data, 0, static_cast<std::size_t> (depth) * featureChannels * sizeof (float));
    outputTapsHalf = arena.allocateArray<Tvk::Half> (static_cast<std::int64_t> (kernelSize) * featureChannels);

    // Row t holds the layer's matrix t (tap K - 1 - t of the file), as the forward pass reads them.
    for (std::int32_t t = 0; t < kernelSize; ++t)
        for (std::int32_t i = 0; i < featureChannels; ++i)
        {
            const float v = outputConv.taps[t]->getValue (0, i);
            outputTaps.data[(t & outputTaps.mask) * featureChannels + i] = v;
            outputTapsHalf[t * featureChannels + i] = Tvk::HalfFloat::floatToHalfPortable (v);
        }
}

// Runs after the weights are loaded. A layer whose fused weights stay null is handled by other
// means, so the order decides which layers get the remaining room.
void Model::prepareFusedLayers()
{
    // The layers of fixed size first: the conditioning layer grows with the file's channels
    // and is the one left to the per-tap products when the arena runs short.
    for (auto& stage : residualUnits)
        for (auto& unit : stage)
        {
            ConvLayer::prepareFused (unit.firstConv, arena);
            if (unit.hasSecond)
            {
                ConvLayer::prepareFused (unit.secondConv, arena);
                // The intermediate ring feeds the second convolution alone: the first stores its
                // rows leaked, and the second reads them as they are, without a gather.
                if (unit.firstConv.fused.weights != nullptr && unit.secondConv.fused.weights != nullptr)
                {
                    // The flags change together. The leak moves from the reading layer to the
                    // writing one, and changing just one of them would apply it twice or not at
                    // all.
                    unit.firstConv.fused.leakyOutput = true;
                    // The slope must be the second convolution's, since the leak belongs to its
                    // input.
                    unit.firstConv.fused.slope = unit.secondConv.slope;
                    unit.secondConv.fused.leakyInput = false;
                }
            }
        }
    // These keep their leaky input: the rings they read are also added as residuals or shared, so
    // the rows must stay plain there.
    for (auto& layer : stridedLayers)
        ConvLayer::prepareFused (layer, arena);
    for (auto& layer : upsampleLayers)
        ConvLayer::prepareFusedTransposed (layer, arena);
    ConvLayer::prepareFused (inputConv, arena);
    ConvLayer::prepareFused (conditioningConv, arena);
}

// Leaves both vectors with exactly conditioningChannels values or throws. Vectors from the file
// may be longer and are cut; the built-in ones must match in length.
void Model::readNormalizer (const picojson::object& root)
{
    const Member member = LIRAVA_MEMBER (ModelKeys, normalizer);
    if (Tvk::findMember (root, member.key) == nullptr)
    {
        conditioningMean.assign (defaultMeans, defaultMeans + defaultConditioningSize);
        conditioningStd.assign (defaultStds, defaultStds + defaultConditioningSize);
    }
    else
    {
        const auto& normalizer = Tvk::requireObject (root, member);
        conditioningMean = readStats (normalizer, LIRAVA_MEMBER (ModelKeys, mean));
        conditioningStd = readStats (normalizer, LIRAVA_MEMBER (ModelKeys, std));
        const auto c = static_cast<std::size_t> (conditioningChannels);
        if (conditioningMean.size() < c || conditioningStd.size() < c)
            throw LoadError ("vocoder model: normaliser holds fewer than " + std::to_string (c) + " values");
        conditioningMean.resize (c);
        conditioningStd.resize (c);
    }
    // Vectors from the file have just been cut to size, so this catches the built-in ones: a model
    // with 40 channels and no normaliser stops here.
    if (static_cast<std::int32_t> (conditioningMean.size()) != conditioningChannels)
        throw LoadError ("vocoder model: " + std::to_string (conditioningChannels)
                         + " conditioning channels but a normaliser of " + std::to_string (conditioningMean.size()));
    for (const float s : conditioningStd)
        if (! (s != 0.0f) || s != s)
            throw LoadError ("vocoder model: a normaliser deviation is zero or not a number");
}
} // namespace NVGen
