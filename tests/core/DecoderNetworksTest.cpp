/*
 * Builds network descriptions as JSON objects, loads them into an arena and checks what the
 * loaders derive from the configuration: dilations, delays, look-ahead and which optional parts
 * are taken. No network is run here, so the weights are constants and only their counts matter.
 * Damaged descriptions are made by changing one thing in a good one, and each must end in a
 * LoadError.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <picojson.h>

#include "core/nn/JsonMembers.h"
#include "core/nn/ModelArena.h"
#include "core/render/DecoderNetworks.h"
#include "tools/modelwriter/WeightWriter.h"

namespace
{
using namespace Tvk;

// The weight holds in * out * taps equal values and the bias holds out zeros. Weight and bias use
// different encodings, so a load passes through both forms.
picojson::value layer (int in, int out, int taps)
{
    picojson::object o;
    o[TimbreModelKeys::weight()] = Writer::encodeFloats (std::vector<float> (static_cast<std::size_t> (in * out * taps), 0.125f), Writer::Encoding::f32);
    o[TimbreModelKeys::bias()] = Writer::encodeFloats (std::vector<float> (static_cast<std::size_t> (out), 0.0f), Writer::Encoding::array);
    return picojson::value (o);
}

DilatedNetworkConfig dilatedConfig (int layers, int cycle, bool causal)
{
    return { 36, 12, 8, layers, cycle, causal, 2, 3 };
}

// The number of listed layers is separate from the configured count, so a test can list too many
// or too few. The embedding's six values fill 2 columns of 3 rows, as the last two numbers of the
// configuration ask.
picojson::object dilatedObject (const DilatedNetworkConfig& c, int listed)
{
    picojson::object embedding;
    embedding[TimbreModelKeys::weight()] = Writer::encodeFloats ({ 1, 2, 3, 4, 5, 6 }, Writer::Encoding::array);
    picojson::array list;
    for (int i = 0; i < listed; ++i)
        list.push_back (layer (c.hiddenChannels, c.hiddenChannels, 3));
    picojson::object o;
    o[TimbreModelKeys::embedding()] = picojson::value (embedding);
    o[TimbreModelKeys::inputLayer()] = layer (c.inputChannels, c.hiddenChannels, 1);
    o[TimbreModelKeys::layerList()] = picojson::value (list);
    o[TimbreModelKeys::outputLayer()] = layer (c.hiddenChannels, c.outputChannels, 1);
    return o;
}
} // namespace

TEST (DilatedNetwork, LayersTakeCycledDilationsAndCausalDelays)
{
    struct Case { bool causal; std::vector<int> delays; };
    // Dilations double within a cycle of 3 and then start again: 1, 2, 4, 1, 2. With three taps, a
    // centred layer waits one dilation for its newest tap, while a causal layer's delay spans both
    // steps back, so it is twice the dilation: 4 becomes 8.
    const Case cases[] = { { false, { 1, 2, 4, 1, 2 } }, { true, { 2, 4, 8, 2, 4 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.causal);
        Arena arena (1 << 20);
        DilatedNetwork network;
        const auto cfg = dilatedConfig (5, 3, c.causal);
        // Six layers are listed for five configured; the sixth must be ignored, which the null
        // taps of slot 5 confirm below.
        DilatedNetwork::load (network, dilatedObject (cfg, 6), cfg, arena);
        const int dilations[] = { 1, 2, 4, 1, 2 };
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ (network.layers[i].dilation, dilations[i]);
            EXPECT_EQ (network.layers[i].delay, c.delays[i]);
            EXPECT_EQ (network.layers[i].slope, 0.2f);
            EXPECT_EQ (network.layers[i].inputMode, 2);
        }
        EXPECT_EQ (network.layers[5].taps, nullptr);
        EXPECT_EQ (network.inputConv.inputMode, 0);
        ASSERT_EQ (network.singerEmbedding.rows, 3);
        ASSERT_EQ (network.singerEmbedding.cols, 2);
        // The second column starts one stride in and holds 4, 5, 6, so rows 0 and 2 of it are
        // checked.
        EXPECT_EQ (network.singerEmbedding.data[network.singerEmbedding.stride + 0], 4.0f);
        EXPECT_EQ (network.singerEmbedding.data[network.singerEmbedding.stride + 2], 6.0f);
    }
}

TEST (DilatedNetwork, DamagedObjectsFailTheLoad)
{
    const auto cfg = dilatedConfig (3, 2, true);
    const picojson::value notObject (1.0);
    const std::string keys[] = { TimbreModelKeys::embedding(), TimbreModelKeys::inputLayer(), TimbreModelKeys::layerList(),
                                 TimbreModelKeys::outputLayer() };
    // Each required member is first removed and then replaced by a number, so both a missing key
    // and a wrong type are tried for all four. The arena and network are shared by the two
    // attempts, since neither may succeed.
    for (const auto& key : keys)
    {
        auto missing = dilatedObject (cfg, 3);
        missing.erase (key);
        Arena arena (1 << 20);
        DilatedNetwork network;
        EXPECT_THROW (DilatedNetwork::load (network, missing, cfg, arena), LoadError) << key;
        auto wrong = dilatedObject (cfg, 3);
        wrong[key] = notObject;
        EXPECT_THROW (DilatedNetwork::load (network, wrong, cfg, arena), LoadError) << key;
    }
    Arena arena (1 << 20);
    DilatedNetwork network;
    // Two listed layers cannot fill the three configured ones.
    EXPECT_THROW (DilatedNetwork::load (network, dilatedObject (cfg, 2), cfg, arena), LoadError);
    // All seven layers are present here, so the load can only fail on the count itself, not on a
    // missing layer.
    const auto tooMany = dilatedConfig (7, 2, true);
    EXPECT_THROW (DilatedNetwork::load (network, dilatedObject (tooMany, 7), tooMany, arena), LoadError);
    // Two values are left where the embedding needs 2 times 3.
    auto shortEmbedding = dilatedObject (cfg, 3);
    shortEmbedding[TimbreModelKeys::embedding()].get<picojson::object>()[TimbreModelKeys::weight()] =
        Writer::encodeFloats ({ 1, 2 }, Writer::Encoding::array);
    EXPECT_THROW (DilatedNetwork::load (network, shortEmbedding, cfg, arena), LoadError);
}

TEST (OuterNetwork, InnerNetworkIsAlwaysCentredUnconditionedWithCycleFour)
{
    const OuterNetworkConfig cfg { 10, 4, 6, 5, 5 };
    picojson::array blocks;
    for (int i = 0; i < 5; ++i)
    {
        picojson::object block;
        block[TimbreModelKeys::dilatedLayer()] = layer (5, 10, 3);
        block[TimbreModelKeys::outputLayer()] = layer (5, 10, 1);
        // Every block carries a conditioning layer, yet the loaded block must report none, because
        // the inner network is set up with zero conditioning channels.
        block[TimbreModelKeys::conditioningLayer()] = layer (3, 10, 1);
        blocks.emplace_back (block);
    }
    picojson::object inner;
    inner[TimbreModelKeys::inputLayer()] = layer (6, 5, 1);
    inner[TimbreModelKeys::layerList()] = picojson::value (blocks);
    inner[TimbreModelKeys::skipLayer()] = layer (5, 5, 1);
    inner[TimbreModelKeys::outputLayer()] = layer (5, 6, 1);
    picojson::object o;
    o[TimbreModelKeys::inputLayer()] = layer (10, 6, 1);
    o[TimbreModelKeys::innerNetwork()] = picojson::value (inner);
    o[TimbreModelKeys::outputLayer()] = layer (6, 8, 1);

    Arena arena (1 << 20);
    OuterNetwork network;
    OuterNetwork::load (network, o, cfg, arena);
    EXPECT_EQ (network.outputConv.outChannels, 8);
    EXPECT_FALSE (network.inner.config.causal);
    EXPECT_EQ (network.inner.config.dilationCycle, 4);
    EXPECT_EQ (network.inner.config.conditioningChannels, 0);
    EXPECT_FALSE (network.inner.blocks[0].hasConditioning);
    // Each entry sums the dilations so far. With cycle 4 these are 1, 2, 4, 8, 1, giving 1, 3, 7,
    // 15, 16; a different cycle would change the later sums.
    const int lookAhead[] = { 1, 3, 7, 15, 16 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (network.inner.lookAhead[i], lookAhead[i]) << i;

    // The same object without its inner network must fail, so that member is not optional.
    o.erase (TimbreModelKeys::innerNetwork());
    OuterNetwork again;
    EXPECT_THROW (OuterNetwork::load (again, o, cfg, arena), LoadError);
}
