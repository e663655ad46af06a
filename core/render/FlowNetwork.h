#pragma once
#include <cstdint>
#include <string>

#include <picojson.h>

#include "core/nn/ModelArena.h"
#include "core/nn/kernels/KernelTable.h"
#include "core/nn/vocoder/ConvLayer.h"

namespace Tvk
{
// Records of the decoder path's flow: additive coupling stacks, each a small
// WaveNet-style network conditioned on the singer embedding. Everything lives
// in the timbre model's decoder arena; nothing here frees memory.

struct ResidualBlockConfig
{
    std::int32_t kernelSize = 0;
    std::int32_t channels = 0;
    std::int32_t conditioningChannels = 0;
    std::int32_t dilation = 0;
    std::int32_t skipChannels = 0;
    bool causal = false;
};

struct ResidualBlock
{
    KernelTable kernels;
    ResidualBlockConfig config;
    NVGen::ConvLayer dilatedConv;
    NVGen::ConvLayer outputConv;
    bool gateVariant = false;
    bool hasResidual = false;
    float residualScale = 1.0f;
    /** Frames the dilated layer reads ahead: 0 causal, (kernelSize / 2) x dilation centred. */
    std::int32_t lookAhead = 0;
};

struct WaveNetStackConfig
{
    std::int32_t inputChannels = 0;
    std::int32_t outputChannels = 0;
    std::int32_t residualChannels = 0;
    std::int32_t skipChannels = 0;
    std::int32_t conditioningChannels = 0;
    std::int32_t blockCount = 0;
    std::int32_t kernelSize = 0;
    std::int32_t dilationCycle = 0;
    bool causal = false;
};

struct WaveNetStack
{
    static constexpr std::int32_t kMaxBlocks = 8;

    KernelTable kernels;
    WaveNetStackConfig config;
    NVGen::ConvLayer inputConv;
    NVGen::ConvLayer conditioningConv;
    ResidualBlock* blocks = nullptr;
    NVGen::ConvLayer outputConv;
    /** Entry i: total look-ahead in frames of blocks 0 ... i. */
    std::int32_t lookAhead[kMaxBlocks] = {};

    /** The stack's look-ahead in frames (0 without blocks). */
    std::int32_t totalLookAhead() const noexcept;

    /**
        One stack network from its object. Throws LoadError on a missing or
        mistyped member, a block list shorter than blockCount, or sizes the
        records cannot hold (more than 8 blocks); arena exhaustion throws.
    */
    static void load (WaveNetStack& stack, const picojson::object& object, const WaveNetStackConfig& config, Arena& arena);

    /** One gated residual block; the stack loader passes the two layer keys. */
    static void loadResidualBlock (ResidualBlock& block, const picojson::object& object, const ResidualBlockConfig& config,
                                   Arena& arena, const std::string& dilatedKey, const std::string& outputKey,
                                   float residualScale, bool gateVariant, bool hasResidual);
};

struct FlowStack
{
    KernelTable kernels;
    std::int32_t channels = 0;
    std::int32_t residualChannels = 0;
    std::int32_t kernelSize = 0;
    std::int32_t blocksPerStack = 0;
    std::int32_t conditioningChannels = 0;
    WaveNetStack network;
};

struct WaveNetFlowConfig
{
    std::int32_t channels = 0;
    std::int32_t residualChannels = 0;
    std::int32_t kernelSize = 0;
    std::int32_t stackCount = 0;
    std::int32_t blocksPerStack = 0;
    std::int32_t conditioningChannels = 0;
};

struct WaveNetFlow
{
    static constexpr std::int32_t kMaxStacks = 8;

    KernelTable kernels;
    WaveNetFlowConfig config;
    FlowStack* stacks = nullptr;
    /** Entry i: total look-ahead in frames of stacks 0 ... i. */
    std::int32_t lookAhead[kMaxStacks] = {};

    /** The flow's look-ahead in frames (0 without stacks). */
    std::int32_t totalLookAhead() const noexcept;

    /**
        Fills the flow from its weight object. The file lists the stacks in the
        reverse of their running order. Throws LoadError on a missing or
        mistyped member, a stack list shorter than stackCount, an odd width or
        sizes the records cannot hold; arena exhaustion throws.
    */
    static void load (WaveNetFlow& flow, const picojson::object& object, const WaveNetFlowConfig& config, Arena& arena);
};
} // namespace Tvk
