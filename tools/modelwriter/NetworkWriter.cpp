/*
 * Builds the JSON sections for three kinds of network: a dilated convolution network, a
 * bidirectional GRU with a dense layer, and a projected network that wraps the first kind. Each
 * section builder makes a WeightSource from the spec's fill and seed, draws its arrays in a fixed
 * order, encodes them into members and leaves the raw floats in the caller's struct when one is
 * passed. Array lengths are derived from the spec's widths; whether separate specs fit together is
 * left to the caller. The finished sections can then be placed in a larger sequence model object.
 */
#include "tools/modelwriter/NetworkWriter.h"

#include "core/nn/MemberKeys.h"
#include "tools/modelwriter/ModelFileWriter.h"

namespace Tvk::Writer
{
namespace
{
// Passes a 64-bit integer, so sizes and counts are stored as JSON integers and not as doubles.
picojson::value number (std::int64_t v) { return picojson::value (v); }

picojson::value intList (const std::vector<std::int32_t>& values)
{
    picojson::array out;
    for (const auto v : values)
        out.push_back (number (v));
    return picojson::value (out);
}

// Element count of an array from its dimensions. A zero or negative result becomes 0, so it gives
// an empty array and cannot wrap to a huge size_t. The default layer convolution, product (2 * 4,
// 4, 3), gives 96.
std::size_t product (std::int64_t a, std::int64_t b, std::int64_t c = 1)
{
    const auto n = a * b * c;
    return n > 0 ? static_cast<std::size_t> (n) : 0;
}

/** An object with the weights member and, when asked, the bias member. */
picojson::object layerObject (WeightSource& source, Encoding encoding, std::size_t weightCount, std::size_t biasCount,
                              bool withBias, std::vector<float>* weightsOut, std::vector<float>* biasOut)
{
    picojson::object layer;
    // Weights are drawn before biases, and biases only when they are written, so switching a bias
    // off also removes its draw from the shared source.
    auto w = source.weights (weightCount);
    layer[NetworkKeys::weights()] = encodeFloats (w, encoding);
    // The move has to follow encodeFloats, because it hands the buffer over to the caller.
    if (weightsOut != nullptr)
        *weightsOut = std::move (w);
    // Without a bias the member is missing from the object, not empty, and biasOut keeps what it
    // held before.
    if (withBias)
    {
        auto b = source.biases (biasCount);
        layer[NetworkKeys::bias()] = encodeFloats (b, encoding);
        if (biasOut != nullptr)
            *biasOut = std::move (b);
    }
    return layer;
}
} // namespace

picojson::object networkSection (const NetworkSpec& spec, NetworkWeights* out)
{
    NetworkWeights local;
    NetworkWeights& w = out != nullptr ? *out : local;
    // Layers, stacks and heads are appended further down, so a struct used for an earlier network
    // must be emptied first or it would keep those entries too.
    w = NetworkWeights {};
    // One source serves the whole section. The order of the blocks below therefore decides which
    // draw fills which array, and moving a block can change the contents for the same seed.
    WeightSource source (spec.fill, spec.seed);

    std::int64_t inputWidth = 0;
    for (const auto g : spec.inputGroupWidths)
        inputWidth += g;
    const auto groups = static_cast<std::int32_t> (spec.inputGroupWidths.size());
    const std::int32_t C = spec.channels;
    // Total conditioning width seen by the layers. A negative conditioningWidth counts as 0 here,
    // though the header stores it as given. A width of 3 with embeddings of 2 gives 5.
    const std::int32_t D = std::max (0, spec.conditioningWidth) + spec.embeddingWidth;

    picojson::object header;
    header[NetworkKeys::mode()] = picojson::value (keyOf (spec.mode));
    header[NetworkKeys::groupCount()] = number (groups);
    header[NetworkKeys::inputGroupWidths()] = intList (spec.inputGroupWidths);
    header[NetworkKeys::inputTaps()] = number (spec.inputTaps);
    header[NetworkKeys::kernelSize()] = number (spec.kernelSize);
    header[NetworkKeys::conditioningWidth()] = number (spec.conditioningWidth);
    header[NetworkKeys::hasGlobalConditioning()] = picojson::value (spec.globalConditioning);
    header[NetworkKeys::convActivation()] = picojson::value (keyOf (spec.convActivation));
    header[NetworkKeys::denseActivation()] = picojson::value (keyOf (spec.denseActivation));
    header[NetworkKeys::outputActivation()] = picojson::value (keyOf (spec.outputActivation));
    header[NetworkKeys::embeddingWidth()] = number (spec.embeddingWidth);
    header[NetworkKeys::embeddingCount()] = number (spec.embeddingCount);
    header[NetworkKeys::channels()] = number (C);
    header[NetworkKeys::dilations()] = encodeInts (spec.dilations, spec.dilationEncoding);
    header[NetworkKeys::skipWidth()] = number (spec.skipWidth);
    header[NetworkKeys::denseWidth()] = number (spec.denseWidth);
    header[NetworkKeys::denseLayerCount()] = number (spec.denseLayerCount);
    // One null entry per input group; only the length of this list carries information.
    header[NetworkKeys::headList()] = picojson::value (picojson::array (static_cast<std::size_t> (groups)));
    // Written as given, without the fallback width of 1 that the head loop uses for groups beyond
    // the end of the list.
    header[NetworkKeys::headWidths()] = intList (spec.headWidths);

    picojson::object section;
    section[NetworkKeys::header()] = picojson::value (header);

    // Without embeddings nothing is drawn and the member is left out.
    if (spec.embeddingWidth != 0)
    {
        w.embeddings = source.weights (product (spec.embeddingWidth, spec.embeddingCount));
        section[NetworkKeys::embeddings()] = encodeFloats (w.embeddings, spec.encoding);
    }

    // All input groups are convolved together, so their widths are summed. The defaults give 4
    // channels x 3 inputs x 2 taps = 24 weights and 4 biases.
    section[NetworkKeys::inputConv()] = picojson::value (layerObject (
        source, spec.encoding, product (C, inputWidth, spec.inputTaps), product (C, 1), spec.inputBias, &w.inputConv, &w.inputBias));

    // Maps the D conditioning values straight to the skip width and has no bias.
    if (spec.globalConditioning)
        section[NetworkKeys::globalConditioning()] = picojson::value (
            layerObject (source, spec.encoding, product (spec.skipWidth, D), 0, false, &w.globalConditioning, nullptr));

    picojson::array layers;
    for (std::size_t l = 0; l < spec.dilations.size(); ++l)
    {
        NetworkWeights::Layer weights;
        picojson::object layer;
        // Each layer turns C channels into 2 * C, and its conditioning below has the same 2 * C
        // outputs. The dilation itself does not affect any size; only the number of dilations
        // matters, as the layer count.
        layer[NetworkKeys::layerConv()] = picojson::value (layerObject (
            source, spec.encoding, product (2 * C, C, spec.kernelSize), product (2 * C, 1), spec.layerBiases, &weights.conv, &weights.bias));
        // An unconditioned network has no such member, and the matching array in the returned
        // weights stays empty.
        if (D > 0)
            layer[NetworkKeys::layerConditioning()] = picojson::value (
                layerObject (source, spec.encoding, product (2 * C, D), 0, false, &weights.conditioning, nullptr));
        layer[NetworkKeys::layerSkip()] = picojson::value (
            layerObject (source, spec.encoding, product (spec.skipWidth, C), 0, false, &weights.skip, nullptr));
        layers.push_back (picojson::value (layer));
        w.layers.push_back (std::move (weights));
    }
    section[NetworkKeys::layers()] = picojson::value (layers);

    picojson::array stacks;
    // Every group gets a stack, even an empty one when denseLayerCount is 0, so an index into
    // denseStacks is the group index.
    for (std::int32_t g = 0; g < groups; ++g)
    {
        picojson::array stack;
        std::vector<NetworkWeights::Dense> dense;
        for (std::int32_t r = 0; r < spec.denseLayerCount; ++r)
        {
            NetworkWeights::Dense layerWeights;
            // The first dense layer reads the skip sum's width, later ones the output of the layer
            // before. With the defaults that is 6 x 5 = 30 weights, then 6 x 6 = 36.
            const auto inputs = r == 0 ? spec.skipWidth : spec.denseWidth;
            picojson::object element;
            element[NetworkKeys::denseLayer()] = picojson::value (
                layerObject (source, spec.encoding, product (spec.denseWidth, inputs), product (spec.denseWidth, 1),
                             spec.denseBiases, &layerWeights.weight, &layerWeights.bias));
            stack.push_back (picojson::value (element));
            dense.push_back (std::move (layerWeights));
        }
        stacks.push_back (picojson::value (stack));
        w.denseStacks.push_back (std::move (dense));
    }
    section[NetworkKeys::denseStacks()] = picojson::value (stacks);

    picojson::array heads;
    for (std::int32_t g = 0; g < groups; ++g)
    {
        // Groups without a listed width get a head with one output; surplus widths are ignored
        // here. The cast keeps the comparison between signed values.
        const auto width = g < static_cast<std::int32_t> (spec.headWidths.size()) ? spec.headWidths[static_cast<std::size_t> (g)] : 1;
        NetworkWeights::Dense head;
        heads.push_back (picojson::value (layerObject (source, spec.encoding, product (width, spec.denseWidth),
                                                       product (width, 1), spec.headBiases, &head.weight, &head.bias)));
        w.heads.push_back (std::move (head));
    }
    section[NetworkKeys::headOutputs()] = picojson::value (heads);
    return section;
}

picojson::object sequenceModelWithNetworks (const SequenceModelSpec& model, const NetworkSpec& decoder,
                                            const NetworkSpec& encoder, const RecurrentSpec& recurrent)
{
    // Starts from the plain model object, then assigns whole sections over its members. The
    // encoder and recurrent specs are read only when the model's flags ask for them.
    auto object = sequenceModelObject (model);
    object[ModelSectionKeys::decoder()] = picojson::value (networkSection (decoder));
    if (model.withPhonemeEncoder)
        object[ModelSectionKeys::phonemeEncoder()] = picojson::value (networkSection (encoder));
    if (model.withRecurrentBlock)
        object[ModelSectionKeys::recurrentBlock()] = picojson::value (recurrentSection (recurrent));
    return object;
}

picojson::object recurrentHeader (const RecurrentSpec& spec)
{
    picojson::object header;
    header[RecurrentBlockKeys::inputSize()] = number (spec.inputSize);
    header[RecurrentBlockKeys::outputSize()] = number (spec.outputSize);
    header[RecurrentBlockKeys::hiddenSize()] = number (spec.hiddenSize);
    return header;
}

picojson::object recurrentSection (const RecurrentSpec& spec, RecurrentWeights* out)
{
    RecurrentWeights local;
    // Needs no reset, unlike networkSection, because every array is assigned and none is appended
    // to.
    RecurrentWeights& w = out != nullptr ? *out : local;
    WeightSource source (spec.fill, spec.seed);
    const std::int64_t H = spec.hiddenSize;

    picojson::object section;
    for (int d = 0; d < 2; ++d)
    {
        // Index 0 is the forward direction and 1 the backward one, whose member names differ only
        // by this suffix.
        const std::string suffix = d == 1 ? "_reverse" : "";
        // A GRU stacks the rows of its two gates and its candidate state in one matrix, hence 3 *
        // H. With the default sizes this is 12 x 5 = 60 input weights, 12 x 4 = 48 hidden weights
        // and 12 values in each bias.
        w.weightIh[d] = source.weights (product (3 * H, spec.inputSize));
        w.weightHh[d] = source.weights (product (3 * H, H));
        w.biasIh[d] = source.biases (product (3 * H, 1));
        w.biasHh[d] = source.biases (product (3 * H, 1));
        section[memberKey ("rnn.weight_ih_l0" + suffix)] = encodeFloats (w.weightIh[d], spec.encoding);
        section[memberKey ("rnn.weight_hh_l0" + suffix)] = encodeFloats (w.weightHh[d], spec.encoding);
        section[memberKey ("rnn.bias_ih_l0" + suffix)] = encodeFloats (w.biasIh[d], spec.encoding);
        section[memberKey ("rnn.bias_hh_l0" + suffix)] = encodeFloats (w.biasHh[d], spec.encoding);
    }
    // The dense layer reads both directions side by side, so it has 2 * H inputs: 3 x 8 = 24
    // weights by default.
    w.denseWeight = source.weights (product (spec.outputSize, 2 * H));
    w.denseBias = source.biases (product (spec.outputSize, 1));
    section[RecurrentBlockKeys::denseWeight()] = encodeFloats (w.denseWeight, spec.encoding);
    section[RecurrentBlockKeys::denseBias()] = encodeFloats (w.denseBias, spec.encoding);
    section[ModelSectionKeys::recurrentHeader()] = picojson::value (recurrentHeader (spec));
    return section;
}

picojson::object projectedSection (const ProjectedSpec& spec, ProjectedWeights* out)
{
    ProjectedWeights local;
    ProjectedWeights& w = out != nullptr ? *out : local;
    WeightSource source (spec.fill, spec.seed);

    picojson::object header;
    header[ProjectedNetworkKeys::inputSize()] = number (spec.inputSize);
    header[ProjectedNetworkKeys::outputSize()] = number (spec.outputSize);
    header[ProjectedNetworkKeys::hiddenSize()] = number (spec.hiddenSize);
    header[ProjectedNetworkKeys::projectionSize()] = number (spec.projectionSize);

    // The first layer goes from inputSize to hiddenSize and the second from hiddenSize to
    // projectionSize. By default that is 4 x 3 = 12 and 2 x 4 = 8 weights.
    w.hiddenWeights = source.weights (product (spec.hiddenSize, spec.inputSize));
    w.hiddenBias = source.biases (product (spec.hiddenSize, 1));
    w.projectionWeights = source.weights (product (spec.projectionSize, spec.hiddenSize));
    w.projectionBias = source.biases (product (spec.projectionSize, 1));

    picojson::object section;
    section[ProjectedNetworkKeys::header()] = picojson::value (header);
    // The two dense layers are read as binary32; only the network inside takes binary16.
    const auto dense = floatOnly (spec.encoding);
    section[ProjectedNetworkKeys::hiddenWeights()] = encodeFloats (w.hiddenWeights, dense);
    section[ProjectedNetworkKeys::hiddenBias()] = encodeFloats (w.hiddenBias, dense);
    section[ProjectedNetworkKeys::projectionWeights()] = encodeFloats (w.projectionWeights, dense);
    section[ProjectedNetworkKeys::projectionBias()] = encodeFloats (w.projectionBias, dense);
    // The nested network uses the fill, seed and encoding in spec.network, not those of the
    // projected spec, so both have to be set. Its raw arrays land in w.network.
    section[ProjectedNetworkKeys::network()] = picojson::value (networkSection (spec.network, &w.network));
    return section;
}
} // namespace Tvk::Writer
