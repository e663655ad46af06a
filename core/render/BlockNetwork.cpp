/*
 * Loads a stack of dilated convolution blocks from parsed JSON into layers whose memory comes from
 * the caller's arena. BlockNetwork::load checks the configuration, then reads the input layer, the
 * blocks in order and the two closing layers. Each layer passes through loadDecoderLayer, so all
 * share one set of weight and bias keys. While the blocks load, their look-aheads are summed into
 * a table, and totalLookAhead reads its last used entry; it is therefore meaningful only after a
 * load.
 */
#include "core/render/BlockNetwork.h"

#include <new>

#include "core/nn/JsonMembers.h"
#include "core/nn/kernels/VocoderBlockMatrix.h"

namespace Tvk
{
namespace
{
// Kernel size 1 with no delay: an output frame depends on its own input frame alone, so these
// layers add nothing to the look-ahead.
void loadPointwise (NVGen::ConvLayer& layer, const picojson::object& owner, const Member& member, std::int32_t in,
                    std::int32_t out, const KernelTable& kernels, Arena& arena)
{
    loadDecoderLayer (layer, requireObject (owner, member), in, out, 1, 1, 0, 0, kernels, arena);
}
} // namespace

void loadDecoderLayer (NVGen::ConvLayer& layer, const picojson::object& object, std::int32_t in, std::int32_t out,
                       std::int32_t kernelSize, std::int32_t dilation, std::int32_t mode, std::int32_t delay,
                       const KernelTable& kernels, Arena& arena)
{
    NVGen::ConvLayer::load (layer, object, TimbreModelKeys::weight(), TimbreModelKeys::bias(), in, out, 0.1f, kernelSize,
                            1, dilation, mode, kernels, arena, delay, NVGen::BlockMatrix::defaultBlockWidth);
}

// The dilated layer and the optional conditioning layer both give 2 * c channels, so their outputs
// match in width. The output layer gives c channels plus the skip channels.
void ConvBlock::load (ConvBlock& block, const picojson::object& object, const ConvBlockConfig& config, Arena& arena)
{
    KernelTable::selectForCpu (block.kernels);
    block.config = config;
    const std::int32_t c = config.channels;
    const std::int32_t d = config.dilation;
    // A kernel of 3 spans 2 * d frames. With d = 4 a causal block reaches back 8 frames and needs
    // none ahead; otherwise it reaches 4 back and 4 ahead.
    loadDecoderLayer (block.dilatedConv, requireObject (object, LIRAVA_MEMBER (TimbreModelKeys, dilatedLayer)), c, 2 * c,
                      3, d, 0, config.causal ? 2 * d : d, block.kernels, arena);
    block.lookAhead = config.causal ? 0 : d;
    loadPointwise (block.outputConv, object, LIRAVA_MEMBER (TimbreModelKeys, outputLayer), c, c + config.skipChannels,
                   block.kernels, arena);
    // The conditioning member is required in the file only when the configuration has conditioning
    // channels.
    block.hasConditioning = config.conditioningChannels > 0;
    if (block.hasConditioning)
        loadPointwise (block.conditioningConv, object, LIRAVA_MEMBER (TimbreModelKeys, conditioningLayer),
                       config.conditioningChannels, 2 * c, block.kernels, arena);
}

std::int32_t BlockNetwork::totalLookAhead() const noexcept
{
    // Without blocks the index would be -1, so the sum is given as 0.
    return config.blockCount > 0 ? lookAhead[config.blockCount - 1] : 0;
}

void BlockNetwork::load (BlockNetwork& network, const picojson::object& object, const BlockNetworkConfig& config, Arena& arena)
{
    // The look-ahead table and the block array are sized by the count, so it is checked first.
    if (config.blockCount < 0 || config.blockCount > kMaxBlocks)
        failMember ("block count", std::to_string (config.blockCount) + " is outside 0 ... 24");
    // The cycle is the divisor of a remainder below; with no blocks that loop never runs, so a
    // cycle of 0 passes.
    if (config.blockCount > 0 && config.dilationCycle < 1)
        failMember ("dilation cycle", "must be at least 1");
    if (config.dilationCycle > 30)
        failMember ("dilation cycle", "dilations beyond 2^30 do not fit");
    KernelTable::selectForCpu (network.kernels);
    network.config = config;
    loadPointwise (network.inputConv, object, LIRAVA_MEMBER (TimbreModelKeys, inputLayer), config.inputChannels,
                   config.residualChannels, network.kernels, arena);

    network.blocks = arena.allocateArray<ConvBlock> (config.blockCount);
    for (std::int32_t i = 0; i < config.blockCount; ++i)
        new (&network.blocks[i]) ConvBlock {};

    const auto listMember = LIRAVA_MEMBER (TimbreModelKeys, layerList);
    const auto& list = requireAs<picojson::array> (object, listMember);
    // Extra list entries are accepted and not read.
    if (list.size() < static_cast<std::size_t> (config.blockCount))
        failMember (listMember.label, "fewer blocks than the configuration's count");
    std::int32_t total = 0;
    for (std::int32_t i = 0; i < config.blockCount; ++i)
    {
        // The dilation doubles within a cycle and then restarts: a cycle of 4 gives 1, 2, 4, 8, 1,
        // 2.
        const ConvBlockConfig blockConfig { config.residualChannels, config.conditioningChannels,
                                            std::int32_t { 1 } << (i % config.dilationCycle), config.skipChannels,
                                            config.causal };
        ConvBlock::load (network.blocks[i], getAs<picojson::object> (list[static_cast<std::size_t> (i)], listMember.label),
                         blockConfig, arena);
        // Entry i holds the sum up to and including block i. Those dilations give 1, 3, 7, 15, 16,
        // 18 when not causal, and zeros when causal.
        total += network.blocks[i].lookAhead;
        network.lookAhead[i] = total;
    }
    loadPointwise (network.skipConv, object, LIRAVA_MEMBER (TimbreModelKeys, skipLayer), config.skipChannels,
                   config.skipChannels, network.kernels, arena);
    // Uses the same key as a block's output layer, but looks it up in the network's own object.
    loadPointwise (network.outputConv, object, LIRAVA_MEMBER (TimbreModelKeys, outputLayer), config.skipChannels,
                   config.outputChannels, network.kernels, arena);
}
} // namespace Tvk
