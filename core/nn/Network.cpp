/*
 * Builds a Network from one JSON section. The header numbers are read and range-checked first
 * where they are needed, because they fix the sizes that the weights are then checked and stored
 * against; the delays and spans of the layers are worked out last from the same numbers. Matrices,
 * pointer tables and integer tables live in the caller's Arena, so the arena must outlive the
 * network. A bad member stops the load midway, with the fields read so far already written to the
 * network.
 */
#include "core/nn/Network.h"

#include <algorithm>
#include <vector>

#include "core/nn/JsonMembers.h"
#include "core/nn/ModelArena.h"
#include "core/nn/WeightEncoding.h"

namespace Tvk
{
namespace
{
// Past this a ring or span is a damaged header, not a model.
constexpr std::int64_t maxSpan = 1 << 20;
// Limits the number of layers directly. Sixteen times this, 1048576, is the ceiling for single
// header values and for the summed input and output widths.
constexpr std::int32_t maxCount = 1 << 16;

// Hands the value back so that a read and its check fit in one expression. The upper limit also
// keeps later sums such as 2 * channels well inside 32 bits.
std::int32_t atLeast (std::int32_t value, std::int32_t lowest, const std::string& label)
{
    if (value < lowest)
        failMember (label, std::to_string (value) + " is below " + std::to_string (lowest));
    if (value > maxCount * 16)
        failMember (label, std::to_string (value) + " is too large");
    return value;
}

std::string indexed (const std::string& label, std::int32_t index)
{
    return label + "[" + std::to_string (index) + "]";
}

const picojson::value& requireElement (const picojson::array& array, std::int32_t index, const std::string& label)
{
    // Just the wanted element has to exist, so an array longer than the header calls for is
    // accepted and its surplus ignored.
    if (index < 0 || static_cast<std::size_t> (index) >= array.size())
        failMember (label, "array of " + std::to_string (array.size()) + " elements, element "
                               + std::to_string (index) + " is missing");
    return array[static_cast<std::size_t> (index)];
}

std::int32_t choice (const std::string& text, const std::string& label,
                     std::initializer_list<std::pair<std::string, std::int32_t>> values)
{
    // The comparison is exact, case included, and there is no fallback: a text outside the list
    // fails the load.
    for (const auto& [key, code] : values)
        if (text == key)
            return code;
    failMember (label, "unknown value " + text);
}

// The arena hands out raw bytes, so each element is constructed in place and starts from its
// default values. Arena frees its block without running destructors, so T must not own anything
// that needs one.
template <typename T>
T* arenaArray (Arena& arena, std::int64_t count)
{
    T* items = arena.allocateArray<T> (count);
    for (std::int64_t i = 0; i < count; ++i)
        new (items + i) T();
    return items;
}
} // namespace

// ---- member readers -----------------------------------------------------------

const std::string& Network::readStringMember (const picojson::object& object, const std::string& key,
                                              const std::string& label)
{
    return requireAs<std::string> (object, Member { key, label });
}

std::int32_t Network::readIntMember (const picojson::object& object, const std::string& key, const std::string& label)
{
    const auto& value = requireMember (object, Member { key, label });
    // A header number may also be written as an array, in which case element 0 counts and an empty
    // array fails.
    if (value.is<picojson::array>())
        return truncateToInt32 (getAs<double> (requireElement (value.get<picojson::array>(), 0, label), label), label);
    return truncateToInt32 (getAs<double> (value, label), label);
}

std::int32_t Network::readIntElement (const picojson::object& object, const std::string& key, std::int32_t g,
                                      const std::string& label)
{
    const auto& value = requireMember (object, Member { key, label });
    // An array must have an element g, while a plain number serves every index: a width of 80 with
    // three groups gives 80, 80, 80.
    if (value.is<picojson::array>())
        return truncateToInt32 (getAs<double> (requireElement (value.get<picojson::array>(), g, label), label), label);
    return truncateToInt32 (getAs<double> (value, label), label);
}

// ---- weight readers -----------------------------------------------------------

void Network::loadFloatArray (const picojson::value& value, std::int32_t rows, std::int32_t cols, DenseMatrix& target,
                              Arena& arena, const std::string& label) const
{
    loadDenseTable (value, rows, cols, target, arena, kernels.halfToFloat, label);
}

void Network::loadConditioningWeights (const picojson::object& object, std::int32_t inputs, std::int32_t outputs,
                                       DenseMatrix& target, Arena& arena, const std::string& label) const
{
    const Member weights { NetworkKeys::weights(), label + ".weight" };
    loadDenseWeights (requireMember (object, weights), inputs, outputs, target, arena, kernels.halfToFloat, weights.label);
}

BlockMatrix* Network::placeMatrix (Arena& arena) const
{
    return BlockMatrix::place (arena, kernels);
}

BlockMatrix** Network::loadTapMatrices (Arena& arena, const picojson::object& object, DenseMatrix* bias, BiasRule rule,
                                        std::int32_t inputs, std::int32_t outputs, std::int32_t taps,
                                        const std::string& label) const
{
    const Member weights { NetworkKeys::weights(), label + ".weight" };
    // Zero inputs are allowed and give a matrix with no values to read, but there must be at least
    // one output and one tap.
    if (outputs < 1 || inputs < 0 || taps < 1)
        failMember (weights.label, "matrix of " + std::to_string (outputs) + " x " + std::to_string (inputs) + " x "
                                       + std::to_string (taps) + " cannot be built");

    // The cast comes first so that the whole product is in 64 bits. Three factors of 1048576 give
    // 2 to the power 60, which still fits.
    const auto count = static_cast<std::int64_t> (outputs) * inputs * taps;
    // Read before anything is taken from the arena, so a failure here leaves the arena as it was.
    const auto payload = readWeightPayload (requireMember (object, weights), count, true, weights.label);

    auto** matrices = arena.allocateArray<BlockMatrix*> (taps);
    // The walk below names the tap matrix for each value, so all of them must be placed and
    // initialised before it starts.
    for (std::int32_t t = 0; t < taps; ++t)
    {
        matrices[t] = placeMatrix (arena);
        matrices[t]->init (outputs, inputs, arena);
    }

    // The payload holds its values as halves or as floats, and half tells which list to index.
    // Halves are passed on as they are, without a conversion here.
    forEachTapElement (outputs, inputs, taps, [&] (std::int32_t m, std::int32_t o, std::int32_t i, std::size_t index) {
        if (payload.half)
            matrices[m]->setHalfValue (kernels, o, i, payload.halves[index]);
        else
            matrices[m]->setValue (kernels, o, i, payload.floats[index]);
    });

    const Member biasMember { NetworkKeys::bias(), label + ".bias" };
    // A missing bias is accepted under each rule and leaves the target untouched, so the caller's
    // matrix must already be in a usable default state. A present one is loaded as outputs x 1
    // under read, skipped under ignore, and fails the load under refuse.
    if (const auto* value = findMember (object, biasMember.key))
    {
        if (rule == BiasRule::refuse)
            failMember (biasMember.label, "this layer takes no bias");
        if (rule == BiasRule::read && bias != nullptr)
            loadFloatArray (*value, outputs, 1, *bias, arena, biasMember.label);
    }
    return matrices;
}

// ---- load ---------------------------------------------------------------------

void Network::load (Network& net, const picojson::object& section, Arena& arena, bool clipActivations)
{
    // Must come before any weights are read: the half conversion and the placing of matrices both
    // use these kernels.
    KernelTable::selectForCpu (net.kernels);
    net.clipActivations = clipActivations;

    const auto& header = requireObject (section, LIRAVA_MEMBER (NetworkKeys, header));
    const auto intMember = [&] (const Member& m) { return readIntMember (header, m.key, m.label); };

    const auto modeMember = LIRAVA_MEMBER (NetworkKeys, mode);
    net.mode = choice (readStringMember (header, modeMember.key, modeMember.label), modeMember.label,
                       { { NetworkKeys::causalValue(), causal }, { NetworkKeys::centredValue(), centred } });

    const auto groupMember = LIRAVA_MEMBER (NetworkKeys, groupCount);
    net.groupCount = atLeast (intMember (groupMember), 1, groupMember.label);
    const auto widthsMember = LIRAVA_MEMBER (NetworkKeys, inputGroupWidths);
    net.inputGroupWidths = arena.allocateArray<std::int32_t> (net.groupCount);
    std::int64_t inputWidth = 0;
    // Each width may be 0. The sum is kept in 64 bits because its limit is not checked until just
    // before it is narrowed into inputWidth.
    for (std::int32_t g = 0; g < net.groupCount; ++g)
    {
        net.inputGroupWidths[g] = atLeast (readIntElement (header, widthsMember.key, g, widthsMember.label), 0,
                                           indexed (widthsMember.label, g));
        inputWidth += net.inputGroupWidths[g];
    }

    const auto tapsMember = LIRAVA_MEMBER (NetworkKeys, inputTaps);
    net.inputTaps = atLeast (intMember (tapsMember), 1, tapsMember.label);
    const auto kernelMember = LIRAVA_MEMBER (NetworkKeys, kernelSize);
    net.kernelSize = atLeast (intMember (kernelMember), 1, kernelMember.label);
    const auto condMember = LIRAVA_MEMBER (NetworkKeys, conditioningWidth);
    // A negative width means no conditioning and becomes 0, so atLeast can fail here just for a
    // value that is too large.
    net.conditioningWidth = atLeast (std::max (0, intMember (condMember)), 0, condMember.label);
    net.hasGlobalConditioning = requireBool (header, LIRAVA_MEMBER (NetworkKeys, hasGlobalConditioning));

    // Shared by the conv and dense activations. The output activation has its own list, with
    // identity in place of leaky ReLU.
    const auto gated = { std::pair { NetworkKeys::tanhValue(), std::int32_t (tanh) },
                         std::pair { NetworkKeys::leakyReluValue(), std::int32_t (leakyRelu) } };
    const auto convMember = LIRAVA_MEMBER (NetworkKeys, convActivation);
    net.convActivation = choice (readStringMember (header, convMember.key, convMember.label), convMember.label, gated);
    const auto denseMember = LIRAVA_MEMBER (NetworkKeys, denseActivation);
    net.denseActivation = choice (readStringMember (header, denseMember.key, denseMember.label), denseMember.label, gated);
    const auto outMember = LIRAVA_MEMBER (NetworkKeys, outputActivation);
    net.outputActivation = choice (readStringMember (header, outMember.key, outMember.label), outMember.label,
                                   { { NetworkKeys::identityValue(), identity }, { NetworkKeys::tanhValue(), tanh } });

    const auto embWidthMember = LIRAVA_MEMBER (NetworkKeys, embeddingWidth);
    net.embeddingWidth = atLeast (intMember (embWidthMember), 0, embWidthMember.label);
    const auto embCountMember = LIRAVA_MEMBER (NetworkKeys, embeddingCount);
    net.embeddingCount = atLeast (intMember (embCountMember), 0, embCountMember.label);
    // Width 0 turns embeddings off, and the table is then neither required nor read. Otherwise it
    // is loaded with embeddingWidth rows and embeddingCount columns, one column for each vector.
    if (net.embeddingWidth != 0)
    {
        // The steps always read at least one vector.
        atLeast (net.embeddingCount, 1, embCountMember.label);
        const auto embeddings = LIRAVA_MEMBER (NetworkKeys, embeddings);
        net.loadFloatArray (requireMember (section, embeddings), net.embeddingWidth, net.embeddingCount, net.embeddings,
                            arena, embeddings.label);
    }

    const auto inputConvMember = LIRAVA_MEMBER (NetworkKeys, inputConv);
    const auto& inputConv = requireObject (section, inputConvMember);
    if (inputWidth > maxCount * 16)
        failMember (widthsMember.label, "input frame too wide");
    net.inputWidth = static_cast<std::int32_t> (inputWidth);
    const auto channelsMember = LIRAVA_MEMBER (NetworkKeys, channels);
    net.channels = atLeast (intMember (channelsMember), 1, channelsMember.label);
    net.inputConv = net.loadTapMatrices (arena, inputConv, &net.inputBias, BiasRule::read, net.inputWidth, net.channels,
                                         net.inputTaps, inputConvMember.label);

    const auto dilationsMember = LIRAVA_MEMBER (NetworkKeys, dilations);
    // The length of this list sets the number of layers: dilations 1, 2, 4 make three. The layers
    // array further down must have at least as many elements.
    const auto dilations = decodeIntArray (header);
    if (dilations.size() > static_cast<std::size_t> (maxCount))
        failMember (dilationsMember.label, "too many layers");
    net.layerCount = static_cast<std::int32_t> (dilations.size());
    net.dilations = arena.allocateArray<std::int32_t> (net.layerCount);
    for (std::int32_t l = 0; l < net.layerCount; ++l)
        net.dilations[l] = atLeast (dilations[static_cast<std::size_t> (l)], 1, indexed (dilationsMember.label, l));

    const auto skipMember = LIRAVA_MEMBER (NetworkKeys, skipWidth);
    net.skipWidth = atLeast (intMember (skipMember), 1, skipMember.label);

    // Taken after the conditioning and embedding widths are stored, and used for the global and
    // the per-layer projections alike, so both are built for the same number of inputs.
    const std::int32_t conditionInputs = net.conditionInputs();
    if (net.hasGlobalConditioning)
    {
        const auto globalMember = LIRAVA_MEMBER (NetworkKeys, globalConditioning);
        // One tap, and a bias in the file is passed over without an error. The pointer is set just
        // when the header flag is on.
        net.globalConditioning = net.loadTapMatrices (arena, requireObject (section, globalMember), nullptr,
                                                      BiasRule::ignore, conditionInputs, net.skipWidth, 1,
                                                      globalMember.label);
    }

    const auto layersMember = LIRAVA_MEMBER (NetworkKeys, layers);
    const auto& layers = requireAs<picojson::array> (section, layersMember);
    // The records must be constructed here, since the loop below fills a layer's conditioning
    // under a condition and otherwise leaves it at its default.
    net.layers = arenaArray<NetworkLayer> (arena, net.layerCount);
    for (std::int32_t l = 0; l < net.layerCount; ++l)
    {
        const auto label = indexed (layersMember.label, l);
        const auto& layer = getAs<picojson::object> (requireElement (layers, l, layersMember.label), label);
        auto& record = net.layers[l];

        const auto convLabel = label + ".conv";
        // Twice as many outputs as channels: with 64 channels each tap matrix is 128 x 64. The
        // conditioning matrix below has the same number of outputs.
        record.taps = net.loadTapMatrices (arena, requireObject (layer, Member { NetworkKeys::layerConv(), convLabel }),
                                           &record.bias, BiasRule::read, net.channels, 2 * net.channels,
                                           net.kernelSize, convLabel);

        if (net.conditioningWidth > 0 || net.embeddingWidth > 0)
        {
            const auto condLabel = label + ".conditioning";
            // The weights are read into a dense matrix and then moved value by value into the
            // block matrix. Arena has no way to give memory back, so whatever the dense copy takes
            // stays taken, and the capacity has to allow for it.
            DenseMatrix dense;
            net.loadConditioningWeights (requireObject (layer, Member { NetworkKeys::layerConditioning(), condLabel }),
                                         conditionInputs, 2 * net.channels, dense, arena, condLabel);
            record.conditioning = net.placeMatrix (arena);
            record.conditioning->init (2 * net.channels, conditionInputs, arena);
            // Each input k owns a run of stride values with the outputs next to each other: stride
            // 128, k 2 and m 5 read element 261. The stride is used rather than 2 * channels
            // because a row may be padded.
            for (std::int32_t k = 0; k < conditionInputs; ++k)
                for (std::int32_t m = 0; m < 2 * net.channels; ++m)
                    record.conditioning->setValue (net.kernels, m, k,
                                                   dense.data[static_cast<std::size_t> (k) * dense.stride + m]);
        }

        // The skip projection takes no bias; one in the file would have nowhere to go.
        const auto skipLabel = label + ".skip";
        record.skip = net.loadTapMatrices (arena, requireObject (layer, Member { NetworkKeys::layerSkip(), skipLabel }),
                                           nullptr, BiasRule::refuse, net.channels, net.skipWidth, 1, skipLabel);
    }

    net.denseStacks = arena.allocateArray<DenseLayer*> (net.groupCount);
    const auto denseWidthMember = LIRAVA_MEMBER (NetworkKeys, denseWidth);
    net.denseWidth = atLeast (intMember (denseWidthMember), 1, denseWidthMember.label);
    const auto denseCountMember = LIRAVA_MEMBER (NetworkKeys, denseLayerCount);
    // The output layer needs a dense layer in front of it.
    net.denseLayerCount = atLeast (intMember (denseCountMember), 1, denseCountMember.label);

    const auto stacksMember = LIRAVA_MEMBER (NetworkKeys, denseStacks);
    const auto& stacks = requireAs<picojson::array> (section, stacksMember);
    // Called for its check alone: the header must have this array for the load to go on, but its
    // contents are not used here.
    requireAs<picojson::array> (header, LIRAVA_MEMBER (NetworkKeys, headList));
    for (std::int32_t g = 0; g < net.groupCount; ++g)
    {
        const auto stackLabel = indexed (stacksMember.label, g);
        const auto& stack = getAs<picojson::array> (requireElement (stacks, g, stacksMember.label), stackLabel);
        net.denseStacks[g] = arenaArray<DenseLayer> (arena, net.denseLayerCount);
        // The first layer takes the skip width and later ones the dense width. With skip width
        // 128, dense width 256 and two layers, the matrices are 256 x 128 and 256 x 256.
        for (std::int32_t r = 0; r < net.denseLayerCount; ++r)
        {
            const auto label = indexed (stackLabel, r);
            const auto& element = getAs<picojson::object> (requireElement (stack, r, stackLabel), label);
            const auto denseLabel = label + ".dense";
            auto& layer = net.denseStacks[g][r];
            layer.taps = net.loadTapMatrices (arena, requireObject (element, Member { NetworkKeys::denseLayer(), denseLabel }),
                                              &layer.bias, BiasRule::read, r == 0 ? net.skipWidth : net.denseWidth,
                                              net.denseWidth, 1, denseLabel);
        }
    }

    const auto headsMember = LIRAVA_MEMBER (NetworkKeys, headOutputs);
    const auto& heads = requireAs<picojson::array> (section, headsMember);
    net.headOutputs = arena.allocateArray<BlockMatrix**> (net.groupCount);
    net.headWidths = arena.allocateArray<std::int32_t> (net.groupCount);
    net.headOffsets = arena.allocateArray<std::int32_t> (net.groupCount);
    net.headBiases = arenaArray<DenseMatrix> (arena, net.groupCount);
    const auto headWidthsMember = LIRAVA_MEMBER (NetworkKeys, headWidths);
    // Running sum of the head widths: 60, 1, 5 give offsets 0, 60, 61. The limit is checked after
    // each addition, so the next offset fits in 32 bits.
    std::int64_t offset = 0;
    for (std::int32_t g = 0; g < net.groupCount; ++g)
    {
        const auto label = indexed (headsMember.label, g);
        net.headWidths[g] = atLeast (readIntElement (header, headWidthsMember.key, g, headWidthsMember.label), 1,
                                     indexed (headWidthsMember.label, g));
        net.headOffsets[g] = static_cast<std::int32_t> (offset);
        offset += net.headWidths[g];
        if (offset > maxCount * 16)
            failMember (headWidthsMember.label, "outputs too wide");
        const auto& head = getAs<picojson::object> (requireElement (heads, g, headsMember.label), label);
        net.headOutputs[g] = net.loadTapMatrices (arena, head, &net.headBiases[g], BiasRule::read, net.denseWidth,
                                                  net.headWidths[g], 1, label);
    }

    // Index 0 stands for the input convolution and index l + 1 for layer l, hence one more entry
    // than there are layers.
    const std::int32_t stages = net.layerCount + 1;
    net.layerDelays = arena.allocateArray<std::int32_t> (stages);
    net.cumulativeDelays = arena.allocateArray<std::int32_t> (stages);
    net.layerSpans = arena.allocateArray<std::int32_t> (stages);
    net.remainingSpans = arena.allocateArray<std::int32_t> (stages);

    // This pass must finish before the tables are filled: it proves in 64 bits that the reach of
    // all layers stays under maxSpan, which is what lets the loop below multiply in 32 bits.
    std::int64_t total = 0;
    for (std::int32_t l = 0; l < net.layerCount; ++l)
    {
        total += static_cast<std::int64_t> (net.kernelSize - 1) * net.dilations[l];
        if (total + net.inputTaps > maxSpan)
            failMember (dilationsMember.label, "receptive field too long");
    }

    // A centred network delays each stage by half its reach, rounded down, so 5 input taps give 2
    // and a reach of 3 gives 1. A causal one has no delay anywhere.
    const bool isCentred = net.mode == centred;
    net.layerDelays[0] = net.cumulativeDelays[0] = isCentred ? (net.inputTaps - 1) / 2 : 0;
    net.layerSpans[0] = net.inputTaps;
    net.remainingSpans[0] = static_cast<std::int32_t> (total + net.inputTaps);
    std::int64_t remaining = total;
    // Centred, with kernel size 3, dilations 1, 2, 4 and one input tap, the reaches are 2, 4, 8.
    // The tables become delays 0, 1, 2, 4, cumulative delays 0, 1, 3, 7, spans 1, 3, 5, 9 and
    // remaining spans 15, 15, 13, 9.
    for (std::int32_t l = 0; l < net.layerCount; ++l)
    {
        const auto reach = (net.kernelSize - 1) * net.dilations[l];
        net.layerDelays[l + 1] = isCentred ? reach / 2 : 0;
        net.cumulativeDelays[l + 1] = net.cumulativeDelays[l] + net.layerDelays[l + 1];
        net.layerSpans[l + 1] = reach + 1;
        // Stored before the layer's own reach is taken off, so it covers this layer and those
        // after it; for the last layer it equals the layer's own span.
        net.remainingSpans[l + 1] = static_cast<std::int32_t> (1 + remaining);
        remaining -= reach;
    }
}
} // namespace Tvk
