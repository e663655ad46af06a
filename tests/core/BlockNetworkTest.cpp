/*
 * Builds small network descriptions as JSON objects in memory, loads them into an arena and checks
 * the resulting layers, or that the load throws. A configuration and an object are made
 * separately, and the object can list a different number of blocks or carry other conditioning
 * layers than the configuration asks for. That gap is what the tests use to show which side the
 * loader follows. Each load gets a new network, and its arena is declared before it and so
 * outlives it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <picojson.h>

#include "core/nn/JsonMembers.h"
#include "core/nn/ModelArena.h"
#include "core/render/BlockNetwork.h"
#include "tools/modelwriter/WeightWriter.h"

namespace
{
using namespace Tvk;

// Makes in * out * taps weights that cycle through 17 values from -0.08 to 0.08, and one bias of
// 0.5 per output. Weights are encoded as f32 and the bias as an array, so every load reads both
// encodings.
picojson::value layer (int in, int out, int taps)
{
    std::vector<float> w (static_cast<std::size_t> (in * out * taps));
    for (std::size_t i = 0; i < w.size(); ++i)
        w[i] = 0.01f * static_cast<float> (i % 17) - 0.08f;
    picojson::object o;
    o[TimbreModelKeys::weight()] = Writer::encodeFloats (w, Writer::Encoding::f32);
    o[TimbreModelKeys::bias()] = Writer::encodeFloats (std::vector<float> (static_cast<std::size_t> (out), 0.5f), Writer::Encoding::array);
    return picojson::value (o);
}

// The four fixed channel counts all differ, so a loader that swaps two of them gives a wrong layer
// size. A conditioning count of 0 means the network has no conditioning layers.
BlockNetworkConfig config (int blocks, int cycle, bool causal, int conditioning)
{
    BlockNetworkConfig c;
    c.inputChannels = 5;
    c.outputChannels = 3;
    c.residualChannels = 4;
    c.skipChannels = 6;
    c.conditioningChannels = conditioning;
    c.blockCount = blocks;
    c.dilationCycle = cycle;
    c.causal = causal;
    return c;
}

/** A network object for c; listed blocks and conditioning layers as asked. */
picojson::object networkObject (const BlockNetworkConfig& c, int listed, int conditioningWidth)
{
    picojson::array list;
    // The list length comes from listed, not from c.blockCount, so a test can offer more blocks
    // than the configuration counts.
    for (int i = 0; i < listed; ++i)
    {
        picojson::object block;
        // The dilated layer has twice the residual channels as output, and the output layer yields
        // residual and skip channels together. With 4 residual and 6 skip channels these are 8 and
        // 10, the numbers the tests expect.
        block[TimbreModelKeys::dilatedLayer()] = layer (c.residualChannels, 2 * c.residualChannels, 3);
        block[TimbreModelKeys::outputLayer()] = layer (c.residualChannels, c.residualChannels + c.skipChannels, 1);
        if (conditioningWidth > 0)
            block[TimbreModelKeys::conditioningLayer()] = layer (conditioningWidth, 2 * c.residualChannels, 1);
        list.emplace_back (block);
    }
    picojson::object o;
    o[TimbreModelKeys::inputLayer()] = layer (c.inputChannels, c.residualChannels, 1);
    o[TimbreModelKeys::layerList()] = picojson::value (list);
    o[TimbreModelKeys::skipLayer()] = layer (c.skipChannels, c.skipChannels, 1);
    o[TimbreModelKeys::outputLayer()] = layer (c.skipChannels, c.outputChannels, 1);
    return o;
}
} // namespace

TEST (BlockNetwork, DilationsDelaysAndLookAheadFollowTheConfiguration)
{
    struct Case { int blocks, cycle; bool causal; std::vector<int> dilations, delays, lookAhead; };
    // Dilation doubles with each block and restarts every cycle blocks: 1, 2, 4, 1, 2 for a cycle
    // of 3. With three taps the delay equals the dilation, or twice that when causal. Look-ahead
    // is the running sum of the non-causal delays, here 1, 3, 7, 8, 10, and stays 0 when causal. A
    // cycle of 0 is accepted only along with zero blocks.
    const Case cases[] = {
        { 4, 2, false, { 1, 2, 1, 2 }, { 1, 2, 1, 2 }, { 1, 3, 4, 6 } },
        { 4, 2, true, { 1, 2, 1, 2 }, { 2, 4, 2, 4 }, { 0, 0, 0, 0 } },
        { 5, 3, false, { 1, 2, 4, 1, 2 }, { 1, 2, 4, 1, 2 }, { 1, 3, 7, 8, 10 } },
        { 0, 0, false, {}, {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.blocks) + " blocks, causal " + std::to_string (c.causal));
        Arena arena (1 << 20);
        BlockNetwork network;
        const auto cfg = config (c.blocks, c.cycle, c.causal, 0);
        BlockNetwork::load (network, networkObject (cfg, c.blocks, 0), cfg, arena);
        EXPECT_EQ (network.inputConv.inChannels, 5);
        EXPECT_EQ (network.inputConv.outChannels, 4);
        EXPECT_EQ (network.skipConv.outChannels, 6);
        EXPECT_EQ (network.outputConv.inChannels, 6);
        EXPECT_EQ (network.outputConv.outChannels, 3);
        for (int i = 0; i < c.blocks; ++i)
        {
            const auto& block = network.blocks[i];
            EXPECT_EQ (block.dilatedConv.kernelSize, 3);
            EXPECT_EQ (block.dilatedConv.dilation, c.dilations[i]) << i;
            EXPECT_EQ (block.dilatedConv.delay, c.delays[i]) << i;
            EXPECT_EQ (block.dilatedConv.outChannels, 8);
            EXPECT_EQ (block.outputConv.outChannels, 10);
            EXPECT_FALSE (block.hasConditioning);
            EXPECT_EQ (network.lookAhead[i], c.lookAhead[i]) << i;
        }
        // With no blocks the total must be 0; the check for an empty list also keeps back() from
        // being called on an empty vector.
        EXPECT_EQ (network.totalLookAhead(), c.lookAhead.empty() ? 0 : c.lookAhead.back());
    }
}

TEST (BlockNetwork, ConditioningLayersOnlyWhenConfiguredAndExtraBlocksIgnored)
{
    {
        // The file carries conditioning layers, the configuration none: they are not read.
        Arena arena (1 << 20);
        BlockNetwork network;
        const auto cfg = config (2, 4, false, 0);
        // Three blocks are listed but two are counted, and the load must succeed without the
        // third.
        BlockNetwork::load (network, networkObject (cfg, 3, 7), cfg, arena);
        EXPECT_FALSE (network.blocks[0].hasConditioning);
        EXPECT_EQ (network.blocks[1].conditioningConv.taps, nullptr);
    }
    Arena arena (1 << 20);
    BlockNetwork network;
    const auto cfg = config (2, 4, false, 7);
    BlockNetwork::load (network, networkObject (cfg, 2, 7), cfg, arena);
    ASSERT_TRUE (network.blocks[1].hasConditioning);
    EXPECT_EQ (network.blocks[1].conditioningConv.inChannels, 7);
    EXPECT_EQ (network.blocks[1].conditioningConv.outChannels, 8);
    EXPECT_EQ (network.blocks[1].conditioningConv.delay, 0);
}

TEST (BlockNetwork, DamagedObjectsFailTheLoad)
{
    const auto cfg = config (2, 2, false, 3);
    // Each entry breaks an otherwise loadable object in one place. The get<>() calls return
    // references, so the lambdas edit the object itself and not a copy.
    const std::pair<const char*, std::function<void (picojson::object&)>> cases[] = {
        { "no input layer", [] (picojson::object& o) { o.erase (TimbreModelKeys::inputLayer()); } },
        { "skip layer not an object", [] (picojson::object& o) { o[TimbreModelKeys::skipLayer()] = picojson::value (1.0); } },
        { "block list not an array", [] (picojson::object& o) { o[TimbreModelKeys::layerList()] = picojson::value (picojson::object {}); } },
        { "block not an object", [] (picojson::object& o) {
              o[TimbreModelKeys::layerList()].get<picojson::array>()[1] = picojson::value (std::string ("x")); } },
        { "fewer blocks than counted", [] (picojson::object& o) { o[TimbreModelKeys::layerList()].get<picojson::array>().pop_back(); } },
        { "block without conditioning layer", [] (picojson::object& o) {
              o[TimbreModelKeys::layerList()].get<picojson::array>()[0].get<picojson::object>().erase (TimbreModelKeys::conditioningLayer()); } },
        { "short bias", [] (picojson::object& o) { o[TimbreModelKeys::outputLayer()] = layer (6, 2, 1); } },
    };
    for (const auto& [what, damage] : cases)
    {
        SCOPED_TRACE (what);
        // Built anew for every case, so that one case's damage cannot make the next one fail.
        auto object = networkObject (cfg, 2, 3);
        damage (object);
        Arena arena (1 << 20);
        BlockNetwork network;
        // Accepts any exception type, since only the failure matters here; the bad configurations
        // below must raise LoadError itself.
        EXPECT_ANY_THROW (BlockNetwork::load (network, object, cfg, arena));
    }

    // A block count of 25, a negative count, and a cycle of 0 with blocks present must each be
    // refused.
    for (const auto& bad : { config (25, 2, false, 0), config (-1, 2, false, 0), config (2, 0, false, 0) })
    {
        Arena arena (1 << 20);
        BlockNetwork network;
        EXPECT_THROW (BlockNetwork::load (network, networkObject (bad, 2, 0), bad, arena), LoadError);
    }
    // The object and configuration are the undamaged ones, so only the arena's size can make this
    // load fail.
    Arena tiny (256);
    BlockNetwork network;
    EXPECT_ANY_THROW (BlockNetwork::load (network, networkObject (cfg, 2, 3), cfg, tiny));
}
