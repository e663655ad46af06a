// Streaming steps of the decoder networks: block networks, flow stacks and the
// dilated network, one frame per step over rings built once in an arena.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include "core/nn/FastMath.h"
#include "core/render/RenderEngine.h"

namespace Tvk
{
namespace
{
using NVGen::ConvLayer;
using NVGen::LayerCursor;
using NVGen::ringRow;

/** Rows a layer reads back from the newest input row. */
std::int32_t lookBack (const ConvLayer& layer) noexcept
{
    // A kernel of 3 at dilation 4 gives 8: its taps sit 8, 4 and 0 rows behind the newest row it
    // reads.
    return (layer.kernelSize - 1) * layer.dilation;
}

/** Read cursor offset that makes the layer's oldest tap lookBack rows behind the newest: never a row not yet written. */
std::int32_t readOffset (const ConvLayer& layer) noexcept
{
    return layer.inputLag + layer.delay - lookBack (layer);
}

/** One frame of a layer at step t: reads input rows up to t, writes output row t. */
inline void stepLayer (const ConvLayer& layer, std::int32_t t, std::int32_t lag, const FrameRing& input,
                       FrameRing& output, float* gather, float* products) noexcept
{
    // lag moves only the read position. The result still lands on row t, so a layer can read older
    // input while its output stays in step with the other layers.
    LayerCursor cursor { t - lag + readOffset (layer), t };
    ConvLayer::process (layer, cursor, gather, products, input, output, 1);
}

/** Steps wrap at 2^30, a multiple of every ring depth, so hours of frames never overflow an index. */
inline std::int32_t nextStep (std::int32_t step) noexcept
{
    // Row 0 follows row 2^30 - 1 and uses the same ring slot that row 2^30 would have used. Reads
    // behind t go to negative rows just after the wrap, as they do in the first steps of a new
    // state.
    return (step + 1) & 0x3fffffff;
}

// Works in place on one ring row. A NaN fails the comparison and becomes 0.
inline void relu (float* v, std::int32_t n) noexcept
{
    for (std::int32_t i = 0; i < n; ++i)
        v[i] = v[i] > 0.0f ? v[i] : 0.0f;
}

// Keeps the arguments of fastSigmoid and fastTanh within -8 to 8, where the true curves are nearly
// flat: tanh(8) is about 2e-7 short of 1. A NaN comes out as -8, since std::max returns its first
// argument when the comparison fails.
inline float clampGate (float v) noexcept
{
    return std::min (8.0f, std::max (-8.0f, v));
}

/** Sizes of the shared scratch blocks of one network: the largest gather and product of its layers. */
struct Scratch
{
    // Starting at 1 keeps both blocks non-empty even if no loaded layer is ever counted.
    std::int64_t gather = 1;
    std::int64_t products = 1;

    void need (const ConvLayer& layer)
    {
        if (layer.taps == nullptr)
            return;
        // Sized for one frame per step, which is what stepLayer asks for. The product is formed in
        // 64 bits so that a large layer does not overflow it.
        gather = std::max (gather, static_cast<std::int64_t> (layer.gatherRows (1)) * layer.inChannels);
        products = std::max (products, static_cast<std::int64_t> (layer.outChannels));
    }

    // Call it once, after need() has seen each layer that will run: the blocks do not grow
    // afterwards, and the run functions do not check their size.
    void allocate (Arena& arena, float*& gatherOut, float*& productsOut) const
    {
        // Products may be stored a whole kernel block at a time: pad to 32 floats and one block more.
        gatherOut = arena.allocateArray<float> ((gather + 31) / 32 * 32);
        // 80 output channels give 96 + 32 = 128 floats.
        productsOut = arena.allocateArray<float> ((products + 31) / 32 * 32 + 32);
        std::fill (gatherOut, gatherOut + (gather + 31) / 32 * 32, 0.0f);
        std::fill (productsOut, productsOut + (products + 31) / 32 * 32 + 32, 0.0f);
    }
};

// The run functions are noexcept and test no layer, so a missing one has to be caught while the
// state is built.
void requireLayer (const ConvLayer& layer, const char* what)
{
    if (layer.taps == nullptr || layer.inChannels <= 0 || layer.outChannels <= 0)
        throw std::runtime_error (std::string ("decoder network: ") + what + " is not loaded");
}

/** The blocks' skip rows of step t, each read where it lines up with the last block's. */
template <typename BlockState>
void sumAlignedSkips (const BlockState* blocks, std::int32_t n, const std::int32_t* lookAhead, std::int32_t t,
                      std::int32_t width, float* sum) noexcept
{
    // With no blocks the sum stays zero and the layers after it still run.
    std::fill (sum, sum + width, 0.0f);
    // lookAhead is cumulative, so its last entry is the delay of the whole chain.
    const std::int32_t total = n > 0 ? lookAhead[n - 1] : 0;
    for (std::int32_t i = 0; i < n; ++i)
    {
        // With lookAhead { 1, 3, 7 } the rows read are t - 6, t - 4 and t. Block i's row t
        // describes input frame t - lookAhead[i], so all three rows describe frame t - 7.
        const float* skip = ringRow (blocks[i].skip, t - (total - lookAhead[i]));
        for (std::int32_t s = 0; s < width; ++s)
            sum[s] += skip[s];
    }
}

// The extra row is the newest one: reading 8 rows back takes 9 rows, rounded up to 16. A power of
// two divides the 2^30 wrap of nextStep evenly.
std::int32_t depthFor (std::int64_t rowsBack)
{
    return powerOfTwoAtLeast (rowsBack + 1);
}

// Constructs each element in place in arena memory. Nothing here runs destructors, so T must not
// own resources of its own.
template <typename T>
T* placeArray (Arena& arena, std::int32_t count)
{
    T* items = arena.allocateArray<T> (count);
    for (std::int32_t i = 0; i < count; ++i)
        new (&items[i]) T {};
    return items;
}
} // namespace

// ---- block networks ------------------------------------------------------------

void RenderEngine::createBlockState (const BlockNetwork& network, BlockNetworkState& state, std::int32_t framesPerStep,
                                     Arena& arena)
{
    // runBlockNetwork fills one row per call and advances the step by one.
    if (framesPerStep != 1)
        throw std::invalid_argument ("block network state: one frame per step only");
    const auto& cfg = network.config;
    const std::int32_t n = cfg.blockCount;
    // The count indexes network.blocks and network.lookAhead, here and in runBlockNetwork, so it
    // is bounded first.
    if (n < 0 || n > BlockNetwork::kMaxBlocks)
        throw std::runtime_error ("block network state: block count out of range");
    requireLayer (network.inputConv, "input layer");
    requireLayer (network.skipConv, "skip layer");
    requireLayer (network.outputConv, "output layer");
    const std::int32_t C = cfg.residualChannels;
    const std::int32_t S = cfg.skipChannels;
    const std::int32_t total = network.totalLookAhead();

    state = BlockNetworkState {};
    Scratch scratch;
    scratch.need (network.inputConv);
    scratch.need (network.skipConv);
    scratch.need (network.outputConv);

    // A one-row ring holds just the current step: what is read from it was written earlier in the
    // same call.
    makeFrameRing (state.input, network.inputConv.inChannels, 1, arena);
    // The first block reads hidden frames back in time, so the depth comes from that block's
    // look-back and not from the input layer that writes the ring.
    makeFrameRing (state.hidden, C, n > 0 ? depthFor (lookBack (network.blocks[0].dilatedConv)) : 1, arena);
    // Block i reads the conditioning lookAhead[i] rows late. The last block waits longest, and the
    // depth covers that wait.
    if (cfg.conditioningChannels > 0)
        makeFrameRing (state.conditioning, cfg.conditioningChannels, depthFor (total), arena);

    state.blockCount = n;
    state.blocks = placeArray<ConvBlockState> (arena, n);
    for (std::int32_t i = 0; i < n; ++i)
    {
        const ConvBlock& block = network.blocks[i];
        requireLayer (block.dilatedConv, "gated block");
        requireLayer (block.outputConv, "gated block output");
        // An output row holds C residual values followed by S skip values. A narrower row would
        // make the skip copy in runBlockNetwork run past its end.
        if (block.outputConv.outChannels < C + S)
            throw std::runtime_error ("block network state: a block's output layer is narrower than its residual and skip");
        auto& b = state.blocks[i];
        makeFrameRing (b.dilatedOut, 2 * C, 1, arena);
        if (block.hasConditioning)
        {
            requireLayer (block.conditioningConv, "gated block conditioning");
            makeFrameRing (b.conditionOut, 2 * C, 1, arena);
            scratch.need (block.conditioningConv);
        }
        // The next block's dilated layer reads back through this block's output, so the look-back
        // of the reader counts here. The last block has no such reader.
        const std::int32_t nextLookBack = i + 1 < n ? lookBack (network.blocks[i + 1].dilatedConv) : 0;
        makeFrameRing (b.output, block.outputConv.outChannels, depthFor (std::max (nextLookBack, block.lookAhead)), arena);
        // Early blocks finish first and wait longest for the others. With lookAhead { 1, 3, 7 }
        // and a total of 7 the depths are 8, 8 and 1.
        makeFrameRing (b.skip, S, depthFor (total - network.lookAhead[i]), arena);
        scratch.need (block.dilatedConv);
        scratch.need (block.outputConv);
    }
    makeFrameRing (state.skipSum, S, 1, arena);
    makeFrameRing (state.skipOut, S, 1, arena);
    makeFrameRing (state.output, network.outputConv.outChannels, 1, arena);
    // Has to follow the loop: one pair of scratch blocks serves the layers in turn and must fit
    // the largest of them.
    scratch.allocate (arena, state.gather, state.products);
    state.step = 0;
}

// One gated residual step: dilated layer, added conditioning, gate, output layer, residual sum. It
// leaves C scaled residual values in row t of state.output, followed by the skip values, which
// runBlockNetwork copies out. Row t of the input ring must be written before the call.
void RenderEngine::runDecoderBlock (const ConvBlock& block, ConvBlockState& state, const FrameRing& input,
                                    const FrameRing* conditioning, std::int32_t conditioningLag, std::int32_t t,
                                    float* gather, float* products) noexcept
{
    const std::int32_t C = block.config.channels;
    stepLayer (block.dilatedConv, t, 0, input, state.dilatedOut, gather, products);
    float* x = ringRow (state.dilatedOut, t);
    if (conditioning != nullptr && block.hasConditioning)
    {
        // The lag is the look-ahead summed up to and including this block, because x at step t
        // already describes a frame that many steps old.
        stepLayer (block.conditioningConv, t, conditioningLag, *conditioning, state.conditionOut, gather, products);
        const float* c = ringRow (state.conditionOut, t);
        for (std::int32_t i = 0; i < 2 * C; ++i)
            x[i] += c[i];
    }
    // Works in place: results go to the lower half while the upper half is only read, so no input
    // is lost. Here the lower half feeds the sigmoid and the upper half the tanh; runDecoderStack
    // has them the other way round.
    for (std::int32_t i = 0; i < C; ++i)
        x[i] = fastSigmoid (clampGate (x[i])) * fastTanh (clampGate (x[C + i]));

    stepLayer (block.outputConv, t, 0, state.dilatedOut, state.output, gather, products);
    float* y = ringRow (state.output, t);
    // The block's result at step t belongs to the input row block.lookAhead steps older. Adding
    // input row t instead would mix two different frames.
    const float* h = ringRow (input, t - block.lookAhead);
    // 0.7071 is 1/sqrt(2): two uncorrelated parts of variance 1 add up to variance 2, and the
    // factor brings that back to 1. The skip values behind the first C stay unscaled.
    for (std::int32_t i = 0; i < C; ++i)
        y[i] = (h[i] + y[i]) * 0.70710677f;
}

// Takes one frame in and gives one frame out. The blocks' look-ahead delays the result, so a
// frame's output appears lookAhead[n - 1] steps after its input. The state must have been built by
// createBlockState for the same network.
void RenderEngine::runBlockNetwork (const BlockNetwork& network, BlockNetworkState& state, const float* input,
                                    const float* conditioning, float* output) noexcept
{
    const auto& cfg = network.config;
    const std::int32_t t = state.step;
    const std::int32_t C = cfg.residualChannels;
    const std::int32_t S = cfg.skipChannels;
    const std::int32_t n = state.blockCount;

    std::memcpy (ringRow (state.input, t), input, static_cast<std::size_t> (state.input.width) * sizeof (float));
    stepLayer (network.inputConv, t, 0, state.input, state.hidden, state.gather, state.products);
    relu (ringRow (state.hidden, t), C);

    const FrameRing* condition = nullptr;
    if (conditioning != nullptr && state.conditioning.width > 0)
    {
        // Later steps read this row with a lag, so the caller has to supply conditioning on each
        // step and not just when it changes.
        std::memcpy (ringRow (state.conditioning, t), conditioning,
                     static_cast<std::size_t> (state.conditioning.width) * sizeof (float));
        condition = &state.conditioning;
    }

    // Points to the ring the next block reads: the hidden ring first, then the output of the block
    // before.
    const FrameRing* in = &state.hidden;
    for (std::int32_t i = 0; i < n; ++i)
    {
        auto& b = state.blocks[i];
        // The cumulative look-ahead passed here lags the conditioning; the residual inside uses
        // the block's own look-ahead.
        runDecoderBlock (network.blocks[i], b, *in, condition, network.lookAhead[i], t, state.gather, state.products);
        // The skip part gets its own ring because it may have to wait longer than the output ring
        // keeps its rows.
        std::memcpy (ringRow (b.skip, t), ringRow (b.output, t) + C, static_cast<std::size_t> (S) * sizeof (float));
        in = &b.output;
    }

    float* sum = ringRow (state.skipSum, t);
    sumAlignedSkips (state.blocks, n, network.lookAhead, t, S, sum);
    if (n > 0)
    {
        // Keeps the level of uncorrelated skips independent of the block count: 16 blocks give
        // 0.25. The guard avoids a division by zero.
        const float scale = 1.0f / std::sqrt (static_cast<float> (n));
        for (std::int32_t s = 0; s < S; ++s)
            sum[s] *= scale;
    }

    stepLayer (network.skipConv, t, 0, state.skipSum, state.skipOut, state.gather, state.products);
    // Applied in place, so the output layer below reads the rectified row.
    relu (ringRow (state.skipOut, t), S);
    stepLayer (network.outputConv, t, 0, state.skipOut, state.output, state.gather, state.products);
    std::memcpy (output, ringRow (state.output, t), static_cast<std::size_t> (state.output.width) * sizeof (float));
    state.step = nextStep (state.step);
}

// ---- flow stacks -----------------------------------------------------------------

void RenderEngine::createStackState (const WaveNetStack& stack, StackState& state, Arena& arena)
{
    const auto& cfg = stack.config;
    const std::int32_t n = cfg.blockCount;
    if (n < 0 || n > WaveNetStack::kMaxBlocks)
        throw std::runtime_error ("flow stack state: block count out of range");
    requireLayer (stack.inputConv, "stack input layer");
    requireLayer (stack.outputConv, "stack output layer");
    const std::int32_t C = cfg.residualChannels;
    const std::int32_t S = cfg.skipChannels;
    // The test keeps an empty stack from reading entry -1.
    const std::int32_t total = n > 0 ? stack.lookAhead[n - 1] : 0;

    state = StackState {};
    Scratch scratch;
    scratch.need (stack.inputConv);
    scratch.need (stack.outputConv);
    makeFrameRing (state.input, stack.inputConv.inChannels, 1, arena);
    if (cfg.conditioningChannels > 0)
    {
        requireLayer (stack.conditioningConv, "stack conditioning layer");
        // One layer produces the conditioning of all blocks, 2 * C channels for each: C = 192 and
        // 4 blocks need 1536.
        if (stack.conditioningConv.outChannels < 2 * C * n)
            throw std::runtime_error ("flow stack state: conditioning layer narrower than its blocks");
        // One row is enough, because runDecoderStack applies the conditioning without lag.
        makeFrameRing (state.conditioningIn, cfg.conditioningChannels, 1, arena);
        makeFrameRing (state.conditioningOut, stack.conditioningConv.outChannels, 1, arena);
        scratch.need (stack.conditioningConv);
    }
    makeFrameRing (state.hidden, C, n > 0 ? depthFor (lookBack (stack.blocks[0].dilatedConv)) : 1, arena);
    state.blocks = placeArray<StackBlockState> (arena, n);
    for (std::int32_t i = 0; i < n; ++i)
    {
        const ResidualBlock& block = stack.blocks[i];
        requireLayer (block.dilatedConv, "stack block");
        requireLayer (block.outputConv, "stack block output");
        // A block without residual has its skip values at the start of the output row.
        const std::int32_t residual = block.hasResidual ? C : 0;
        if (block.outputConv.outChannels < residual + S)
            throw std::runtime_error ("flow stack state: a block's output layer is narrower than its residual and skip");
        auto& b = state.blocks[i];
        makeFrameRing (b.dilatedOut, 2 * C, 1, arena);
        const std::int32_t nextLookBack = i + 1 < n ? lookBack (stack.blocks[i + 1].dilatedConv) : 0;
        // The stack stores cumulative look-ahead, so a block's own share is a difference: { 2, 4,
        // 6 } gives 2 for each block.
        const std::int32_t ownLookAhead = stack.lookAhead[i] - (i > 0 ? stack.lookAhead[i - 1] : 0);
        makeFrameRing (b.output, block.outputConv.outChannels, depthFor (std::max (nextLookBack, ownLookAhead)), arena);
        makeFrameRing (b.skip, S, depthFor (total - stack.lookAhead[i]), arena);
        scratch.need (block.dilatedConv);
        scratch.need (block.outputConv);
    }
    makeFrameRing (state.skipSum, S, 1, arena);
    makeFrameRing (state.output, stack.outputConv.outChannels, 1, arena);
    scratch.allocate (arena, state.gather, state.products);
}

// Follows the same chain as runBlockNetwork, but projects the conditioning once for all blocks,
// applies no ReLU after the input layer, takes the residual factor from each block and passes the
// unscaled skip sum straight to the output layer.
void RenderEngine::runDecoderStack (const WaveNetStack& stack, StackState& state, const float* input,
                                    const float* speaker, float* output) noexcept
{
    const auto& cfg = stack.config;
    const std::int32_t t = state.step;
    const std::int32_t C = cfg.residualChannels;
    const std::int32_t S = cfg.skipChannels;
    const std::int32_t n = cfg.blockCount;

    const float* conditioning = nullptr;
    if (speaker != nullptr && state.conditioningIn.width > 0)
    {
        std::memcpy (ringRow (state.conditioningIn, t), speaker,
                     static_cast<std::size_t> (state.conditioningIn.width) * sizeof (float));
        stepLayer (stack.conditioningConv, t, 0, state.conditioningIn, state.conditioningOut, state.gather,
                   state.products);
        conditioning = ringRow (state.conditioningOut, t);
    }

    std::memcpy (ringRow (state.input, t), input, static_cast<std::size_t> (state.input.width) * sizeof (float));
    stepLayer (stack.inputConv, t, 0, state.input, state.hidden, state.gather, state.products);

    const FrameRing* in = &state.hidden;
    for (std::int32_t i = 0; i < n; ++i)
    {
        const ResidualBlock& block = stack.blocks[i];
        auto& b = state.blocks[i];
        stepLayer (block.dilatedConv, t, 0, *in, b.dilatedOut, state.gather, state.products);
        float* x = ringRow (b.dilatedOut, t);
        if (conditioning != nullptr && block.config.conditioningChannels > 0)
        {
            // Block i's slice of the shared row: with C = 192, block 2 starts at channel 768.
            const float* c = conditioning + static_cast<std::ptrdiff_t> (2 * C) * i;
            for (std::int32_t k = 0; k < 2 * C; ++k)
                x[k] += c[k];
        }
        // The lower half feeds the tanh and the upper half the sigmoid, the reverse of
        // runDecoderBlock. Swapping them would misread the weights.
        for (std::int32_t k = 0; k < C; ++k)
            x[k] = fastTanh (clampGate (x[k])) * fastSigmoid (clampGate (x[C + k]));

        stepLayer (block.outputConv, t, 0, b.dilatedOut, b.output, state.gather, state.products);
        float* y = ringRow (b.output, t);
        const std::int32_t ownLookAhead = stack.lookAhead[i] - (i > 0 ? stack.lookAhead[i - 1] : 0);
        if (block.hasResidual)
        {
            // Read through in before it moves on to this block's output, and delayed by the
            // block's own look-ahead to match y.
            const float* h = ringRow (*in, t - ownLookAhead);
            for (std::int32_t k = 0; k < C; ++k)
                y[k] = (h[k] + y[k]) * block.residualScale;
        }
        std::memcpy (ringRow (b.skip, t), y + (block.hasResidual ? C : 0), static_cast<std::size_t> (S) * sizeof (float));
        in = &b.output;
    }

    sumAlignedSkips (state.blocks, n, stack.lookAhead, t, S, ringRow (state.skipSum, t));
    stepLayer (stack.outputConv, t, 0, state.skipSum, state.output, state.gather, state.products);
    std::memcpy (output, ringRow (state.output, t), static_cast<std::size_t> (state.output.width) * sizeof (float));
    state.step = nextStep (state.step);
}

// ---- dilated network -------------------------------------------------------------

void RenderEngine::createDilatedState (const DilatedNetwork& network, DilatedState& state, Arena& arena)
{
    const auto& cfg = network.config;
    // The count also indexes state.rings, up to and including layerCount.
    if (cfg.layerCount < 0 || cfg.layerCount > DilatedNetwork::kMaxLayers)
        throw std::runtime_error ("dilated network state: layer count out of range");
    requireLayer (network.inputConv, "dilated network input layer");
    requireLayer (network.outputConv, "dilated network output layer");
    state = DilatedState {};
    Scratch scratch;
    scratch.need (network.inputConv);
    scratch.need (network.outputConv);
    makeFrameRing (state.input, network.inputConv.inChannels, 1, arena);
    for (std::int32_t i = 0; i <= cfg.layerCount; ++i)
    {
        // Ring i feeds layer i (or the output layer after the last).
        const std::int32_t back = i < cfg.layerCount ? lookBack (network.layers[i]) : 0;
        if (i < cfg.layerCount)
        {
            requireLayer (network.layers[i], "dilated layer");
            scratch.need (network.layers[i]);
        }
        // As deep as the reader of the ring needs: kernel 3 at dilation 8 takes 17 rows, held in
        // 32.
        makeFrameRing (state.rings[i], cfg.hiddenChannels, depthFor (back), arena);
    }
    makeFrameRing (state.output, network.outputConv.outChannels, 1, arena);
    scratch.allocate (arena, state.gather, state.products);
}

// A plain chain: this function adds no skips, residuals or activations, and each layer finds its
// history in the ring that feeds it.
void RenderEngine::runDilatedNetwork (const DilatedNetwork& network, DilatedState& state, const float* input,
                                      float* output) noexcept
{
    const std::int32_t t = state.step;
    const std::int32_t n = network.config.layerCount;
    std::memcpy (ringRow (state.input, t), input, static_cast<std::size_t> (state.input.width) * sizeof (float));
    stepLayer (network.inputConv, t, 0, state.input, state.rings[0], state.gather, state.products);
    // The order matters: layer i + 1 reads row t of the ring that layer i has just written.
    for (std::int32_t i = 0; i < n; ++i)
        stepLayer (network.layers[i], t, 0, state.rings[i], state.rings[i + 1], state.gather, state.products);
    // With no layers this is rings[0], so the input layer feeds the output layer directly.
    stepLayer (network.outputConv, t, 0, state.rings[n], state.output, state.gather, state.products);
    std::memcpy (output, ringRow (state.output, t), static_cast<std::size_t> (state.output.width) * sizeof (float));
    state.step = nextStep (state.step);
}
} // namespace Tvk
