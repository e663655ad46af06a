#pragma once
#include <cstdint>

#include <picojson.h>

#include "core/nn/DenseMatrix.h"
#include "core/nn/ModelArena.h"
#include "core/nn/kernels/KernelTable.h"
#include "core/nn/vocoder/ConvLayer.h"
#include "core/render/BlockNetwork.h"

namespace Tvk
{
struct DilatedNetworkConfig
{
    std::int32_t inputChannels = 0;
    std::int32_t outputChannels = 0;
    std::int32_t hiddenChannels = 0;
    std::int32_t layerCount = 0;
    std::int32_t dilationCycle = 0;
    bool causal = false;
    std::int32_t singerCount = 0;
    std::int32_t embeddingSize = 0;
};

/** Plain stack of dilated leaky layers between 1 x 1 input and output layers, with singer embeddings. */
struct DilatedNetwork
{
    static constexpr std::int32_t kMaxLayers = 6;

    KernelTable kernels;
    DilatedNetworkConfig config;
    /** embeddingSize rows x singerCount columns; column s is singer s. */
    DenseMatrix singerEmbedding;
    NVGen::ConvLayer inputConv;
    NVGen::ConvLayer layers[kMaxLayers];
    NVGen::ConvLayer outputConv;

    /** Throws LoadError on a missing or mistyped member or more than 6 layers. */
    static void load (DilatedNetwork& network, const picojson::object& object, const DilatedNetworkConfig& config, Arena& arena);
};

struct OuterNetworkConfig
{
    std::int32_t inputChannels = 0;
    std::int32_t outputChannels = 0;
    std::int32_t hiddenChannels = 0;
    std::int32_t innerChannels = 0;
    std::int32_t innerBlockCount = 0;
};

/** 1 x 1 input, a centred unconditioned block network, 1 x 1 output of two halves. */
struct OuterNetwork
{
    KernelTable kernels;
    OuterNetworkConfig config;
    NVGen::ConvLayer inputConv;
    BlockNetwork inner;
    NVGen::ConvLayer outputConv;

    static void load (OuterNetwork& network, const picojson::object& object, const OuterNetworkConfig& config, Arena& arena);
};
} // namespace Tvk
