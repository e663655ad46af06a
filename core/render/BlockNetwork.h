#pragma once
#include <cstdint>

#include <picojson.h>

#include "core/nn/ModelArena.h"
#include "core/nn/kernels/KernelTable.h"
#include "core/nn/vocoder/ConvLayer.h"
#include "core/render/TimbreConfig.h"

namespace Tvk
{
/** One stride-1 layer of a decoder network with the shared weight and bias keys and the default block width. */
void loadDecoderLayer (NVGen::ConvLayer& layer, const picojson::object& object, std::int32_t in, std::int32_t out,
                       std::int32_t kernelSize, std::int32_t dilation, std::int32_t mode, std::int32_t delay,
                       const KernelTable& kernels, Arena& arena);

struct ConvBlockConfig
{
    std::int32_t channels = 0;
    std::int32_t conditioningChannels = 0;
    std::int32_t dilation = 1;
    std::int32_t skipChannels = 0;
    bool causal = false;
};

/** One gated residual block: dilated kernel-3 layer, optional conditioning, 1 x 1 output. */
struct ConvBlock
{
    KernelTable kernels;
    ConvBlockConfig config;
    NVGen::ConvLayer dilatedConv;
    NVGen::ConvLayer conditioningConv;
    NVGen::ConvLayer outputConv;
    /** Frames the dilated (and conditioning) layer reads ahead: 0 causal, the dilation centred. */
    std::int32_t lookAhead = 0;
    bool hasConditioning = false;

    static void load (ConvBlock& block, const picojson::object& object, const ConvBlockConfig& config, Arena& arena);
};

/** A stack of gated blocks between 1 x 1 input, skip and output layers. */
struct BlockNetwork
{
    static constexpr std::int32_t kMaxBlocks = 24;

    KernelTable kernels;
    BlockNetworkConfig config;
    NVGen::ConvLayer inputConv;
    ConvBlock* blocks = nullptr;
    NVGen::ConvLayer skipConv;
    NVGen::ConvLayer outputConv;
    /** Entry i: total look-ahead in frames of blocks 0 ... i. */
    std::int32_t lookAhead[kMaxBlocks] = {};

    /** The network's look-ahead in frames (0 without blocks). */
    std::int32_t totalLookAhead() const noexcept;

    /** Throws LoadError on a missing or mistyped member or a block count outside 0 ... 24. */
    static void load (BlockNetwork& network, const picojson::object& object, const BlockNetworkConfig& config, Arena& arena);
};
} // namespace Tvk
