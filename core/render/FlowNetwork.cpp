/*
 * Turns a parsed JSON weight object and a configuration into the flow's nested records, with
 * arrays and weights placed in the caller's arena. WaveNetFlow::load walks the stacks,
 * WaveNetStack::load fills one stack's layers, and loadResidualBlock fills one block. Sizes are
 * checked against the configuration on the way down, and look-ahead is summed on the way back up,
 * from blocks to stacks to the flow. The totalLookAhead methods read those sums, so they mean
 * something once load has returned.
 */
#include "core/render/FlowNetwork.h"

#include <new>

#include "core/nn/JsonMembers.h"
#include "core/render/BlockNetwork.h"

namespace Tvk
{
namespace
{
// Both bounds are allowed values: a count of 8 passes a limit of 8, and 9 fails under the given
// label.
void checkRange (const char* label, std::int32_t value, std::int32_t low, std::int32_t high)
{
    if (value < low || value > high)
        failMember (label, std::to_string (value) + " is outside " + std::to_string (low) + " ... " + std::to_string (high));
}

/** Element i of a list that the configuration's count says is there. */
const picojson::object& listElement (const picojson::array& list, std::size_t i, const Member& member)
{
    // A list longer than the count passes; the loaders just don't ask for the extra elements.
    if (i >= list.size())
        failMember (member.label, "fewer elements than the configuration's count");
    return getAs<picojson::object> (list[i], member.label);
}

// Kernel spans beyond this are refused before any delay is computed.
constexpr std::int32_t kMaxKernelSize = 4096;
} // namespace

std::int32_t WaveNetStack::totalLookAhead() const noexcept
{
    return config.blockCount > 0 ? lookAhead[config.blockCount - 1] : 0;
}

std::int32_t WaveNetFlow::totalLookAhead() const noexcept
{
    return config.stackCount > 0 ? lookAhead[config.stackCount - 1] : 0;
}

void WaveNetStack::loadResidualBlock (ResidualBlock& block, const picojson::object& object, const ResidualBlockConfig& config,
                                      Arena& arena, const std::string& dilatedKey, const std::string& outputKey,
                                      float residualScale, bool gateVariant, bool hasResidual)
{
    KernelTable::selectForCpu (block.kernels);
    block.config = config;
    block.gateVariant = gateVariant;
    block.hasResidual = hasResidual;
    block.residualScale = residualScale;

    const std::int32_t k = config.kernelSize;
    const std::int32_t d = config.dilation;
    const std::int32_t c = config.channels;
    const std::int32_t centred = (k / 2) * d;
    // A causal layer delays by its full reach, a centred one by half of it: kernel 5 with dilation
    // 2 gives 8 frames against 4. Called from WaveNetStack::load, whose range checks apply, the
    // product is at most 4095 x 128.
    const std::int32_t delay = config.causal ? (k - 1) * d : centred;
    loadDecoderLayer (block.dilatedConv, requireObject (object, Member { dilatedKey, "Tvk::FlowKeys::dilatedLayer" }), c,
                      2 * c, k, d, 0, delay, block.kernels, arena);
    block.lookAhead = config.causal ? 0 : centred;
    // The output layer yields the residual and skip parts together; without a residual it is
    // skipChannels wide, so 192 + 192 becomes 192.
    loadDecoderLayer (block.outputConv, requireObject (object, Member { outputKey, "Tvk::FlowKeys::blockOutputLayer" }), c,
                      (hasResidual ? c : 0) + config.skipChannels, 1, 1, 0, 0, block.kernels, arena);
}

void WaveNetStack::load (WaveNetStack& stack, const picojson::object& object, const WaveNetStackConfig& config, Arena& arena)
{
    // The look-ahead table and the block array are sized by the count, so it is checked first.
    checkRange ("stack block count", config.blockCount, 0, kMaxBlocks);
    checkRange ("stack kernel size", config.kernelSize, 1, kMaxKernelSize);
    checkRange ("stack conditioning channels", config.conditioningChannels, 0, INT32_MAX / 2);
    // The cycle is a divisor below, so zero must be refused; a stack without blocks doesn't divide
    // by it and may leave it unset.
    if (config.blockCount > 0)
        checkRange ("stack dilation cycle", config.dilationCycle, 1, 12);
    KernelTable::selectForCpu (stack.kernels);
    stack.config = config;
    const std::int32_t c = config.residualChannels;

    const auto& network = requireObject (object, LIRAVA_MEMBER (FlowKeys, stackNetwork));
    // The conditioning layer object is required even without conditioning; a layer of no inputs holds nothing to load.
    const auto& conditioning = requireObject (network, LIRAVA_MEMBER (FlowKeys, conditioningLayer));
    if (config.conditioningChannels > 0)
    {
        // The one conditioning layer serves all blocks, with 2 * c outputs for each: 192 channels
        // and 4 blocks make 1536. The product is tested in 64 bits first, as the 32-bit argument
        // below could overflow.
        if (static_cast<std::int64_t> (2) * c * config.blockCount > INT32_MAX)
            failMember ("stack conditioning width", "too large");
        loadDecoderLayer (stack.conditioningConv, conditioning, config.conditioningChannels, 2 * c * config.blockCount, 1,
                          1, 0, 0, stack.kernels, arena);
    }
    loadDecoderLayer (stack.inputConv, requireObject (object, LIRAVA_MEMBER (FlowKeys, inputLayer)), config.inputChannels, c,
                      1, 1, 0, 0, stack.kernels, arena);

    stack.blocks = arena.allocateArray<ResidualBlock> (config.blockCount);
    for (std::int32_t i = 0; i < config.blockCount; ++i)
        new (&stack.blocks[i]) ResidualBlock {};

    const auto listMember = LIRAVA_MEMBER (FlowKeys, blockList);
    const auto& list = requireAs<picojson::array> (network, listMember);
    std::int32_t total = 0;
    for (std::int32_t i = 0; i < config.blockCount; ++i)
    {
        // Dilations double within a cycle and then restart: a cycle of 3 gives 1, 2, 4, 1, 2. A
        // cycle of 1 keeps them at 1.
        const ResidualBlockConfig blockConfig { config.kernelSize, c, config.conditioningChannels,
                                                std::int32_t { 1 } << (i % config.dilationCycle), config.skipChannels,
                                                config.causal };
        // The last block gets no residual output, as no block follows to take it.
        loadResidualBlock (stack.blocks[i], listElement (list, static_cast<std::size_t> (i), listMember), blockConfig, arena,
                           FlowKeys::dilatedLayer(), FlowKeys::blockOutputLayer(), 1.0f, false, i + 1 < config.blockCount);
        total += stack.blocks[i].lookAhead;
        stack.lookAhead[i] = total;
    }

    loadDecoderLayer (stack.outputConv, requireObject (object, LIRAVA_MEMBER (FlowKeys, outputLayer)), config.skipChannels,
                      config.outputChannels, 1, 1, 0, 0, stack.kernels, arena);
}

void WaveNetFlow::load (WaveNetFlow& flow, const picojson::object& object, const WaveNetFlowConfig& config, Arena& arena)
{
    checkRange ("flow stack count", config.stackCount, 0, kMaxStacks);
    // Checked here as well as in the stack loader, so a bad value is refused even when the flow
    // has no stacks.
    checkRange ("flow blocks per stack", config.blocksPerStack, 0, WaveNetStack::kMaxBlocks);
    // The coupling splits the width in two equal halves; an odd width would leave a value out.
    if (config.channels < 0 || config.channels % 2 != 0)
        failMember ("flow channels", std::to_string (config.channels) + " is not an even width");
    KernelTable::selectForCpu (flow.kernels);
    flow.config = config;

    const auto listMember = LIRAVA_MEMBER (FlowKeys, stackList);
    const auto& list = requireAs<picojson::array> (object, listMember);
    flow.stacks = arena.allocateArray<FlowStack> (config.stackCount);
    for (std::int32_t i = 0; i < config.stackCount; ++i)
        new (&flow.stacks[i]) FlowStack {};

    const auto count = static_cast<std::size_t> (config.stackCount);
    if (list.size() < count)
        failMember (listMember.label, "fewer stacks than the configuration's count");
    std::int32_t total = 0;
    for (std::int32_t i = 0; i < config.stackCount; ++i)
    {
        auto& stack = flow.stacks[i];
        KernelTable::selectForCpu (stack.kernels);
        stack.channels = config.channels;
        stack.residualChannels = config.residualChannels;
        stack.kernelSize = config.kernelSize;
        stack.blocksPerStack = config.blocksPerStack;
        stack.conditioningChannels = config.conditioningChannels;

        const WaveNetStackConfig stackConfig { config.channels / 2, config.channels / 2, config.residualChannels,
                                               config.residualChannels, config.conditioningChannels, config.blocksPerStack,
                                               config.kernelSize, 1, false };
        // With 4 stacks, running stack 0 reads list element 3 and stack 3 reads element 0. The
        // start is count - 1 rather than the list's last element, so surplus entries at the end
        // don't shift the order.
        WaveNetStack::load (stack.network, listElement (list, count - 1 - static_cast<std::size_t> (i), listMember),
                            stackConfig, arena);
        // The dilation cycle of 1 makes each block add kernelSize / 2 frames: with kernel 5 and 4
        // blocks a stack adds 8, and three stacks store 8, 16, 24.
        total += stack.network.totalLookAhead();
        flow.lookAhead[i] = total;
    }
}
} // namespace Tvk
