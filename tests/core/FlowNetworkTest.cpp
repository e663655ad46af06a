// The decoder path's flow: stacks in running order, block shapes and
// look-ahead tables, and refusal of objects that do not fit the configuration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <picojson.h>

#include "core/nn/JsonMembers.h"
#include "core/nn/ModelArena.h"
#include "core/render/FlowNetwork.h"
#include "tools/modelwriter/WeightWriter.h"

namespace
{
using namespace Tvk;

/** A layer whose biases all equal tag, so a test can tell which object a layer came from. */
picojson::value layer (int in, int out, int taps, float tag = 0.0f)
{
    // Both arrays are sized from the arguments, so the object is consistent for exactly one shape.
    // For example, layer (4, 8, 3) holds 4 * 8 * 3 = 96 weights of 0.25 and 8 biases. Asking for
    // another shape than the loader expects is therefore enough to make a misfit.
    picojson::object o;
    o[TimbreModelKeys::weight()] =
        Writer::encodeFloats (std::vector<float> (static_cast<std::size_t> (in * out * taps), 0.25f), Writer::Encoding::f32);
    o[TimbreModelKeys::bias()] = Writer::encodeFloats (std::vector<float> (static_cast<std::size_t> (out), tag), Writer::Encoding::array);
    return picojson::value (o);
}

// The width of 6 and the 4 residual channels are fixed, so half the width is 3 and a dilated layer
// has 8 outputs throughout these tests, unless a case spells out its own configuration.
WaveNetFlowConfig flowConfig (int stacks, int blocks, int kernel = 3, int conditioning = 2)
{
    return { 6, 4, kernel, stacks, blocks, conditioning };
}

/** Stack s of the list has input-layer biases s + 1. */
picojson::object flowObject (const WaveNetFlowConfig& c, int stacksListed, int blocksListed)
{
    // The numbers of stacks and blocks listed are separate from those in c, so a caller can build
    // an object that disagrees with its configuration while each layer in it keeps a valid shape.
    const int r = c.residualChannels;
    picojson::array stacks;
    for (int s = 0; s < stacksListed; ++s)
    {
        picojson::array blocks;
        for (int b = 0; b < blocksListed; ++b)
        {
            picojson::object block;
            block[FlowKeys::dilatedLayer()] = layer (r, 2 * r, c.kernelSize);
            // Whether a block is the last one is decided by c.blocksPerStack, not by blocksListed.
            // With 3 blocks configured, blocks 0 and 1 get 4 + 4 = 8 outputs and block 2 gets 0 +
            // 4 = 4. Listing fewer blocks thus drops the narrow one and leaves the others as they
            // were.
            block[FlowKeys::blockOutputLayer()] = layer (r, (b + 1 < c.blocksPerStack ? r : 0) + r, 1);
            blocks.push_back (picojson::value (block));
        }
        picojson::object network;
        // One conditioning layer serves all blocks of a stack: with 2 blocks and 4 residual
        // channels it has 2 * 4 * 2 = 16 outputs. Without conditioning an empty object still goes
        // in, because the loader insists on the key.
        network[FlowKeys::conditioningLayer()] = c.conditioningChannels > 0
                                                     ? layer (c.conditioningChannels, 2 * r * c.blocksPerStack, 1)
                                                     : picojson::value (picojson::object {});
        network[FlowKeys::blockList()] = picojson::value (blocks);
        picojson::object stack;
        stack[FlowKeys::stackNetwork()] = picojson::value (network);
        stack[FlowKeys::inputLayer()] = layer (c.channels / 2, r, 1, static_cast<float> (s + 1));
        stack[FlowKeys::outputLayer()] = layer (r, c.channels / 2, 1);
        stacks.push_back (picojson::value (stack));
    }
    picojson::object o;
    o[FlowKeys::stackList()] = picojson::value (stacks);
    return o;
}

// Returns a reference into flow, so edits made through it change the object that is later loaded.
// The index s counts in list order, which is the reverse of the order in which the loaded stacks
// run.
picojson::object& stackNetworkOf (picojson::object& flow, int s)
{
    return flow[FlowKeys::stackList()].get<picojson::array>()[static_cast<std::size_t> (s)].get<picojson::object>()
        [FlowKeys::stackNetwork()].get<picojson::object>();
}
} // namespace

TEST (WaveNetFlow, FileListsTheStacksInReverseRunningOrder)
{
    Arena arena (1 << 20);
    WaveNetFlow flow;
    const auto c = flowConfig (3, 2);
    WaveNetFlow::load (flow, flowObject (c, 3, 2), c, arena);
    for (int i = 0; i < 3; ++i)
    {
        const auto& stack = flow.stacks[i];
        // With three stacks the bias tags in the list are 1, 2, 3, and running positions 0, 1, 2
        // must show 3, 2, 1.
        EXPECT_EQ (stack.network.inputConv.bias.data[0], static_cast<float> (3 - i)) << i;
        EXPECT_EQ (stack.channels, 6);
        EXPECT_EQ (stack.residualChannels, 4);
        EXPECT_EQ (stack.kernelSize, 3);
        EXPECT_EQ (stack.blocksPerStack, 2);
        EXPECT_EQ (stack.conditioningChannels, 2);
        // The stack's own configuration is derived from the flow's: 6 / 2 = 3 channels in and out,
        // as many skip channels as residual ones, and a dilation cycle of 1 so that every block
        // has dilation 1.
        const auto& sc = stack.network.config;
        EXPECT_EQ (sc.inputChannels, 3);
        EXPECT_EQ (sc.outputChannels, 3);
        EXPECT_EQ (sc.skipChannels, 4);
        EXPECT_EQ (sc.dilationCycle, 1);
        EXPECT_FALSE (sc.causal);
        EXPECT_EQ (stack.network.conditioningConv.inChannels, 2);
        EXPECT_EQ (stack.network.conditioningConv.outChannels, 2 * 4 * 2);
        EXPECT_EQ (stack.network.outputConv.outChannels, 3);
    }
    EXPECT_EQ (flow.config.stackCount, 3);
}

TEST (WaveNetFlow, BlocksAndLookAheadTables)
{
    struct Case
    {
        int kernel;
        int blocks;
        int stacks;
        std::vector<int> stackAhead;
        std::vector<int> flowAhead;
    };
    // A centred block looks kernel / 2 frames ahead, and the amounts add up over blocks and then
    // over stacks. Kernel 5 gives 2 per block, so 2, 4, 6 within a stack of three blocks and 6,
    // 12, 18 across three stacks. Kernel 1 looks at no later frame, so all its sums are 0.
    const Case cases[] = {
        { 3, 4, 2, { 1, 2, 3, 4 }, { 4, 8 } },
        { 5, 3, 3, { 2, 4, 6 }, { 6, 12, 18 } },
        { 1, 2, 1, { 0, 0 }, { 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "kernel " << c.kernel << ", " << c.blocks << " blocks");
        Arena arena (1 << 20);
        WaveNetFlow flow;
        const auto config = flowConfig (c.stacks, c.blocks, c.kernel);
        WaveNetFlow::load (flow, flowObject (config, c.stacks, c.blocks), config, arena);
        for (int s = 0; s < c.stacks; ++s)
        {
            const auto& net = flow.stacks[s].network;
            for (int b = 0; b < c.blocks; ++b)
            {
                const auto& block = net.blocks[b];
                // Entry b is the running sum up to and including block b, not the share of that
                // block alone, so the last entry must equal totalLookAhead().
                EXPECT_EQ (net.lookAhead[b], c.stackAhead[static_cast<std::size_t> (b)]) << b;
                EXPECT_EQ (block.config.dilation, 1);
                EXPECT_EQ (block.dilatedConv.delay, c.kernel / 2);
                EXPECT_EQ (block.dilatedConv.kernelSize, c.kernel);
                EXPECT_EQ (block.dilatedConv.outChannels, 8);
                EXPECT_FALSE (block.gateVariant);
                EXPECT_EQ (block.residualScale, 1.0f);
                // The last block has no residual output: only the skip channels.
                const bool last = b + 1 == c.blocks;
                EXPECT_EQ (block.hasResidual, ! last);
                EXPECT_EQ (block.outputConv.outChannels, last ? 4 : 8);
            }
            EXPECT_EQ (net.totalLookAhead(), c.stackAhead.back());
            // The flow's table runs on in the same way, in running order: entry s covers stacks 0
            // to s.
            EXPECT_EQ (flow.lookAhead[s], c.flowAhead[static_cast<std::size_t> (s)]);
        }
        EXPECT_EQ (flow.totalLookAhead(), c.flowAhead.back());
    }
}

TEST (WaveNetStack, CausalStacksCycleTheirDilations)
{
    Arena arena (1 << 20);
    const auto flowCfg = flowConfig (1, 4, 3);
    auto flow = flowObject (flowCfg, 1, 4);
    // This is a reference into flow, which therefore has to stay alive until the stack is loaded.
    const auto& stackObject = flow[FlowKeys::stackList()].get<picojson::array>()[0].get<picojson::object>();
    // The flow builder's object can be loaded directly as a causal stack because dilation and
    // causality do not alter any layer's shape. The widths here must match what flowObject made
    // from flowCfg.
    const WaveNetStackConfig config { 3, 3, 4, 4, 2, 4, 3, 2, true };
    WaveNetStack stack;
    WaveNetStack::load (stack, stackObject, config, arena);
    // A cycle of 2 restarts the doubling after every second block. A causal block of kernel 3
    // reaches (3 - 1) * dilation frames back, so the delays are 2, 4, 2, 4 and there is no
    // look-ahead to add up.
    const int dilations[] = { 1, 2, 1, 2 };
    for (int b = 0; b < 4; ++b)
    {
        EXPECT_EQ (stack.blocks[b].config.dilation, dilations[b]);
        EXPECT_EQ (stack.blocks[b].dilatedConv.delay, 2 * dilations[b]);
        EXPECT_EQ (stack.blocks[b].lookAhead, 0);
        EXPECT_EQ (stack.lookAhead[b], 0);
    }
}

TEST (WaveNetFlow, StacksWithoutConditioningStillNeedTheLayerObject)
{
    // With zero conditioning channels the builder writes an empty layer object. Loading accepts it
    // and leaves the convolution without taps, which the first part checks.
    const auto c = flowConfig (2, 2, 3, 0);
    {
        Arena arena (1 << 20);
        WaveNetFlow flow;
        WaveNetFlow::load (flow, flowObject (c, 2, 2), c, arena);
        EXPECT_EQ (flow.stacks[0].network.conditioningConv.taps, nullptr);
        EXPECT_EQ (flow.stacks[1].network.conditioningConv.inChannels, 0);
    }
    auto object = flowObject (c, 2, 2);
    // Removing the key altogether, from one stack of two, must fail even though nothing would have
    // been read from the layer.
    stackNetworkOf (object, 1).erase (FlowKeys::conditioningLayer());
    Arena arena (1 << 20);
    WaveNetFlow flow;
    EXPECT_THROW (WaveNetFlow::load (flow, object, c, arena), LoadError);
}

TEST (WaveNetFlow, ObjectsThatDoNotFitTheConfigurationFail)
{
    const auto c = flowConfig (2, 3);
    using Edit = void (*) (picojson::object&);
    // Each case pairs a configuration with an object built from the listed counts and then changed
    // by edit, so the misfit can lie in the counts, in the configuration or in the JSON.
    struct Case
    {
        const char* label;
        WaveNetFlowConfig config;
        int stacksListed;
        int blocksListed;
        Edit edit;
    };
    // Used where the counts or the configuration are already the misfit. It captures nothing, so
    // it converts to the plain function pointer Edit.
    const auto none = [] (picojson::object&) {};
    // For nine stacks, nine blocks and the odd width, the object agrees with its configuration, so
    // the refusal must come from the configuration itself. With width 5 the builder's 5 / 2 gives
    // layers of 2 channels.
    const Case cases[] = {
        { "fewer stacks than the count", c, 1, 3, none },
        { "fewer blocks than the count", c, 2, 2, none },
        { "nine stacks", flowConfig (9, 1), 9, 1, none },
        { "nine blocks per stack", flowConfig (1, 9), 1, 9, none },
        { "a negative stack count", flowConfig (-1, 1), 1, 1, none },
        { "an odd width", { 5, 4, 3, 1, 1, 2 }, 1, 1, none },
        { "stack list not an array", c, 2, 3, [] (picojson::object& o) { o[FlowKeys::stackList()] = picojson::value (1.0); } },
        { "a stack that is not an object", c, 2, 3,
          [] (picojson::object& o) { o[FlowKeys::stackList()].get<picojson::array>()[1] = picojson::value (1.0); } },
        { "no stack network", c, 2, 3,
          [] (picojson::object& o) {
              o[FlowKeys::stackList()].get<picojson::array>()[0].get<picojson::object>().erase (FlowKeys::stackNetwork());
          } },
        { "block list not an array", c, 2, 3,
          [] (picojson::object& o) { stackNetworkOf (o, 0)[FlowKeys::blockList()] = picojson::value (std::string ("x")); } },
        { "a block without its output layer", c, 2, 3,
          [] (picojson::object& o) {
              stackNetworkOf (o, 1)[FlowKeys::blockList()].get<picojson::array>()[2].get<picojson::object>().erase (
                  FlowKeys::blockOutputLayer());
          } },
        { "a block output layer with too few weights", c, 2, 3,
          [] (picojson::object& o) {
              // Block 2 is the last of three and needs 4 * 4 = 16 weights. This layer brings 4 * 3
              // * 1 = 12, a shape valid in itself but too small here.
              stackNetworkOf (o, 0)[FlowKeys::blockList()].get<picojson::array>()[2].get<picojson::object>()
                  [FlowKeys::blockOutputLayer()] = layer (4, 3, 1);
          } },
    };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.label);
        // For the negative count the object is built from c, while load below still gets the
        // case's own configuration.
        auto object = flowObject (k.config.stackCount > 0 ? k.config : c, k.stacksListed, k.blocksListed);
        k.edit (object);
        Arena arena (1 << 20);
        WaveNetFlow flow;
        EXPECT_THROW (WaveNetFlow::load (flow, object, k.config, arena), LoadError);
    }

    // Exhausting the arena raises the arena's own message.
    Arena tiny (2048);
    WaveNetFlow flow;
    // The object fits its configuration, so memory is all that can run out: each stack has 515
    // weights and biases, about 4 KiB for the two as 32-bit floats. A try block is used instead of
    // EXPECT_THROW because the message is checked too.
    try
    {
        WaveNetFlow::load (flow, flowObject (c, 2, 3), c, tiny);
        ADD_FAILURE() << "loaded into 2 KiB";
    }
    catch (const std::exception& e)
    {
        EXPECT_STREQ (e.what(), "Failed to alloc memory.");
    }
}
