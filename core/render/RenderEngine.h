#pragma once
#include <cstdint>

#include "core/nn/ModelArena.h"
#include "core/nn/NetworkState.h"
#include "core/nn/NormalNoise.h"
#include "core/nn/vocoder/ConvLayer.h"
#include "core/render/BlockNetwork.h"
#include "core/render/DecoderNetworks.h"
#include "core/render/FlowNetwork.h"

namespace Tvk
{
// ---- streaming states of the decoder networks (one frame per step) ----------
//
// Every stage writes its output for step t into row t of its ring, so a ring
// row index is always the step that produced it. A centred layer therefore
// reads only rows already written and its output belongs to an earlier frame
// (t minus the look-ahead so far); residual, skip and conditioning reads are
// taken at that frame.

/** One gated block of a block network. */
struct ConvBlockState
{
    FrameRing dilatedOut;   ///< 2C, one row
    FrameRing conditionOut; ///< 2C, one row; only with conditioning
    FrameRing output;       ///< C residual then skip values; as deep as the next block looks back
    FrameRing skip;         ///< skip values, deep enough to align them with the last block
};

/** A block network: input ring, hidden ring, the blocks, the skip sum and the two output layers. */
struct BlockNetworkState
{
    FrameRing input;
    FrameRing hidden;
    FrameRing conditioning; ///< history of the conditioning input, aligned per block
    ConvBlockState* blocks = nullptr;
    std::int32_t blockCount = 0;
    FrameRing skipSum;
    FrameRing skipOut;
    FrameRing output;
    float* gather = nullptr;
    float* products = nullptr;
    std::int32_t step = 0;
};

/** One residual block of a flow stack. */
struct StackBlockState
{
    FrameRing dilatedOut; ///< 2C, one row
    FrameRing output;     ///< residual then skip values (skip only for the last block)
    FrameRing skip;       ///< skip values, aligned to the last block
};

/** One stack of the flow: its input, conditioning, blocks, skip sum and output. */
struct StackState
{
    FrameRing input;           ///< w/2 values
    FrameRing conditioningIn;  ///< the speaker values
    FrameRing conditioningOut; ///< 2 C blockCount, one row
    FrameRing hidden;          ///< input-layer output, as deep as block 0 looks back
    StackBlockState* blocks = nullptr;
    FrameRing skipSum;
    FrameRing output; ///< w/2 values
    float* gather = nullptr;
    float* products = nullptr;
    std::int32_t step = 0;
};

/** The dilated network: input ring, one ring per layer input, output ring. */
struct DilatedState
{
    FrameRing input;
    FrameRing rings[DilatedNetwork::kMaxLayers + 1]; ///< ring 0 input-layer output, ring i+1 layer i output
    FrameRing output;
    float* gather = nullptr;
    float* products = nullptr;
    std::int32_t step = 0;
};

/**
    The rendering engine's per-frame network steps over the streaming states
    above. States are built once in an arena; a step allocates nothing and
    raises nothing.
*/
class RenderEngine
{
public:
    /** Builds a block network's streaming state (zeroed) in the arena; only one frame per step is supported. */
    static void createBlockState (const BlockNetwork& network, BlockNetworkState& state, std::int32_t framesPerStep,
                                  Arena& arena);

    /**
        One step: input holds the network's input channels, conditioning its
        conditioning channels or null (no conditioning), output receives its
        output channels for the frame totalLookAhead() steps back.
    */
    static void runBlockNetwork (const BlockNetwork& network, BlockNetworkState& state, const float* input,
                                 const float* conditioning, float* output) noexcept;

    /** One gated block at step t; conditioning may be null, it is read conditioningLag steps back. */
    static void runDecoderBlock (const ConvBlock& block, ConvBlockState& state, const FrameRing& input,
                                 const FrameRing* conditioning, std::int32_t conditioningLag, std::int32_t t,
                                 float* gather, float* products) noexcept;

    /** A flow stack's state (zeroed) in the arena. */
    static void createStackState (const WaveNetStack& stack, StackState& state, Arena& arena);

    /** One stack step: input w/2 values, speaker its conditioning values (may be null), output w/2 values. */
    static void runDecoderStack (const WaveNetStack& stack, StackState& state, const float* input,
                                 const float* speaker, float* output) noexcept;

    /** The dilated network's state (zeroed) in the arena. */
    static void createDilatedState (const DilatedNetwork& network, DilatedState& state, Arena& arena);

    /** One step of the dilated network; output receives its output channels. */
    static void runDilatedNetwork (const DilatedNetwork& network, DilatedState& state, const float* input,
                                   float* output) noexcept;
};
} // namespace Tvk
