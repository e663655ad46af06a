/*
 * Loads two decoder networks from parsed JSON: a plain stack of dilated layers with an embedding
 * matrix, and a pair of 1 x 1 layers around a BlockNetwork. Each loader selects its kernel table
 * before loading layers, because that table is passed to each layer load. A missing or mistyped
 * member throws midway, which leaves the network partly filled.
 */
#include "core/render/DecoderNetworks.h"

#include "core/nn/JsonMembers.h"
#include "core/nn/kernels/VocoderBlockMatrix.h"
#include "core/render/DecoderMatrix.h"

namespace Tvk
{
namespace
{
const picojson::object& layerObject (const picojson::object& owner, const Member& member)
{
    return requireObject (owner, member);
}
} // namespace

void DilatedNetwork::load (DilatedNetwork& network, const picojson::object& object, const DilatedNetworkConfig& config, Arena& arena)
{
    // The upper bound keeps the loop inside the fixed layers array, and it is checked before the
    // network is touched.
    if (config.layerCount < 0 || config.layerCount > kMaxLayers)
        failMember ("dilated layer count", std::to_string (config.layerCount) + " is outside 0 ... 6");
    // The cycle is a divisor below, so zero must be refused, but it is ignored when there are no
    // layers.
    if (config.layerCount > 0 && (config.dilationCycle < 1 || config.dilationCycle > 30))
        failMember ("dilation cycle", "must be 1 ... 30");
    KernelTable::selectForCpu (network.kernels);
    network.config = config;

    const auto& embedding = layerObject (object, LIRAVA_MEMBER (TimbreModelKeys, embedding));
    loadLinear (requireMember (embedding, LIRAVA_MEMBER (TimbreModelKeys, weight)), config.singerCount,
                config.embeddingSize, network.singerEmbedding, arena);

    loadDecoderLayer (network.inputConv, layerObject (object, LIRAVA_MEMBER (TimbreModelKeys, inputLayer)), config.inputChannels,
               config.hiddenChannels, 1, 1, 0, 0, network.kernels, arena);

    const auto listMember = LIRAVA_MEMBER (TimbreModelKeys, layerList);
    const auto& list = requireAs<picojson::array> (object, listMember);
    // A longer list is accepted and its extra entries are not read.
    if (list.size() < static_cast<std::size_t> (config.layerCount))
        failMember (listMember.label, "fewer layers than the configuration's count");
    for (std::int32_t i = 0; i < config.layerCount; ++i)
    {
        // The dilation doubles per layer and restarts with each cycle: a cycle of 3 gives 1, 2, 4,
        // 1, 2, 4.
        const std::int32_t d = std::int32_t { 1 } << (i % config.dilationCycle);
        auto& layer = network.layers[i];
        // A kernel of 3 spans 2 * d frames. The causal delay covers all of them; the centred one
        // leaves d frames of look-ahead. For d = 4 the delays are 8 and 4.
        loadDecoderLayer (layer, getAs<picojson::object> (list[static_cast<std::size_t> (i)], listMember.label),
                   config.hiddenChannels, config.hiddenChannels, 3, d, 2, config.causal ? 2 * d : d, network.kernels, arena);
        layer.slope = 0.2f;
    }

    loadDecoderLayer (network.outputConv, layerObject (object, LIRAVA_MEMBER (TimbreModelKeys, outputLayer)),
               config.hiddenChannels, config.outputChannels, 1, 1, 0, 0, network.kernels, arena);
}

void OuterNetwork::load (OuterNetwork& network, const picojson::object& object, const OuterNetworkConfig& config, Arena& arena)
{
    KernelTable::selectForCpu (network.kernels);
    network.config = config;
    loadDecoderLayer (network.inputConv, layerObject (object, LIRAVA_MEMBER (TimbreModelKeys, inputLayer)), config.inputChannels,
               config.hiddenChannels, 1, 1, 0, 0, network.kernels, arena);

    // Always centred, unconditioned, dilation cycle 4, whatever the file holds.
    BlockNetworkConfig inner;
    // The inner network keeps the hidden width at both ends, so it fits between the two outer
    // layers.
    inner.inputChannels = config.hiddenChannels;
    inner.outputChannels = config.hiddenChannels;
    inner.residualChannels = config.innerChannels;
    inner.skipChannels = config.innerChannels;
    inner.conditioningChannels = 0;
    inner.blockCount = config.innerBlockCount;
    inner.dilationCycle = 4;
    inner.causal = false;
    BlockNetwork::load (network.inner, layerObject (object, LIRAVA_MEMBER (TimbreModelKeys, innerNetwork)), inner, arena);

    // Both halves come from one layer: 80 output channels need 160 here.
    loadDecoderLayer (network.outputConv, layerObject (object, LIRAVA_MEMBER (TimbreModelKeys, outputLayer)),
               config.hiddenChannels, 2 * config.outputChannels, 1, 1, 0, 0, network.kernels, arena);
}
} // namespace Tvk
