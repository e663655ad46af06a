/*
 * Runs the streaming network one frame at a time on state that createState lays out in an arena.
 * convStep pushes the newest frame into the input ring, then works through the gated layers: a
 * layer reads its own ring at dilated distances, passes its result to the next layer's ring and
 * adds a skip product towards the output. settle brings the rings to where many equal convSteps
 * would leave them, and denseStep turns a skip row into one head's values. These methods share and
 * reuse the state's scratch vectors, so a state serves one call at a time.
 */
#include <algorithm>

#include "core/nn/FastMath.h"
#include "core/nn/ModelArena.h"
#include "core/nn/NetworkActivations.h"
#include "core/nn/Network.h"
#include "core/nn/NetworkRowSteps.h"
#include "core/nn/NetworkState.h"

namespace Tvk
{
std::int32_t powerOfTwoAtLeast (std::int64_t n)
{
    std::int64_t depth = 1;
    while (depth < n)
        depth <<= 1;
    return static_cast<std::int32_t> (depth);
}

void makeFrameRing (FrameRing& ring, std::int32_t width, std::int32_t depth, Arena& arena)
{
    ring.width = width;
    ring.stride = denseStride (width);
    ring.counter = 0;
    ring.depth = depth;
    // The mask replaces a modulo only because depth is a power of two: depth 8 gives mask 7, so
    // frame 10 lands in row 10 & 7 = 2.
    ring.mask = depth - 1;
    const auto count = static_cast<std::int64_t> (depth) * ring.stride;
    ring.data = arena.allocateArray<float> (count);
    std::fill (ring.data, ring.data + count, 0.0f);
}

namespace
{
// Products store the last block 32, 64 or 96 wide: every vector they write holds a multiple of 32.
float* vector (Arena& arena, std::int64_t count)
{
    // Rounds up to whole blocks of 32, so 40 values get room for 64; zero or fewer get none.
    const auto padded = count <= 0 ? 0 : ((count + 31) / 32) * 32;
    float* v = arena.allocateArray<float> (padded);
    std::fill (v, v + padded, 0.0f);
    return v;
}
} // namespace

// v holds 2 * channels values: the tanh half, then the sigmoid half. The products replace the
// first half and the second stays as it was, so callers may use only the first channels values
// afterwards.
void gateChannelsPortable (float* v, std::int32_t channels) noexcept
{
    for (std::int32_t c = 0; c < channels; ++c)
        v[c] = fastTanh (v[c]) * fastSigmoid (v[channels + c]);
}

void tanhValuesPortable (float* v, std::int32_t count) noexcept
{
    for (std::int32_t i = 0; i < count; ++i)
        v[i] = fastTanh (v[i]);
}

void Network::createState (NetworkState& state, Arena& arena) const
{
    makeFrameRing (state.input, inputWidth, powerOfTwoAtLeast (inputTaps), arena);

    state.layerRings = arena.allocateArray<FrameRing> (layerCount);
    for (std::int32_t i = 0; i < layerCount; ++i)
        state.layerRings[i] = FrameRing {};
    // gatedRow reaches (kernelSize - 1) * dilation frames back, and the current frame needs a row
    // too: kernel size 3 with dilation 4 needs 9 rows and gets 16.
    for (std::int32_t i = 0; i < layerCount; ++i)
        makeFrameRing (state.layerRings[i], channels,
                  powerOfTwoAtLeast (static_cast<std::int64_t> (kernelSize - 1) * dilations[i] + 1), arena);

    state.skipRings = nullptr;
    if (mode == centred)
    {
        state.skipRings = arena.allocateArray<FrameRing> (layerCount);
        for (std::int32_t i = 0; i < layerCount; ++i)
            state.skipRings[i] = FrameRing {};
        // Deep enough for the delayed read in convStep, which must stay below the ring's depth or
        // it would wrap round to a newer row.
        for (std::int32_t i = 0; i < layerCount; ++i)
            makeFrameRing (state.skipRings[i], skipWidth, powerOfTwoAtLeast (static_cast<std::int64_t> (remainingSpans[i + 1]) + 1),
                      arena);
    }
    state.ringCount = layerCount;

    std::int32_t widestHead = 0;
    for (std::int32_t g = 0; g < groupCount; ++g)
        widestHead = std::max (widestHead, headWidths[g]);

    state.skipSum = vector (arena, skipWidth);
    state.scratchA = vector (arena, std::max ({ denseWidth, channels, skipWidth, 0 }));
    // scratchA serves in turn as input row, global conditioning row and dense layer row, so it
    // takes the widest of the three. scratchB needs 2 * channels because gatedRow fills both gate
    // halves before combining them.
    state.scratchB = vector (arena, std::max (2 * channels, denseWidth));
    // denseStep also builds a head's result in this vector, hence the widest head in the maximum.
    state.conditionVector = vector (arena, std::max (conditionInputs(), widestHead));
}

void Network::inputRow (const NetworkState& state, float* a) const noexcept
{
    std::fill (a, a + channels, 0.0f);
    // Tap j weighs the frame j steps back, so the newest frame has to be in the ring before this
    // runs.
    for (std::int32_t j = 0; j < inputTaps; ++j)
        inputConv[j]->multiplyAdd (kernels, state.input.back (j), channels, inputWidth, a);
    addBiasRow (a, inputBias, channels);
}

// Computes layer i's output for the newest row of ring into the first channels values of b. b must
// have room for 2 * channels values, since the tap products, bias and conditioning are summed for
// both halves before the gate folds them into one.
void Network::gatedRow (std::int32_t i, const FrameRing& ring, const float* condition, float* b) const noexcept
{
    const auto& layer = layers[i];
    const std::int32_t C = channels;
    const std::int32_t D = conditionInputs();
    const std::int32_t d = dilations[i];

    std::fill (b, b + 2 * C, 0.0f);
    // With kernel size 3 and dilation 4 the taps read 0, 4 and 8 frames back.
    for (std::int32_t j = 0; j < kernelSize; ++j)
        layer.taps[j]->multiplyAdd (kernels, ring.back (j * d), 2 * C, C, b);
    addBiasRow (b, layer.bias, 2 * C);
    if (D > 0)
        layer.conditioning->multiplyAdd (kernels, condition, 2 * C, D, b);

    (kernels.tier == 0 ? gateChannelsTier0 : gateChannelsPortable) (b, C);
}

void Network::convStep (NetworkState& state, const float* frame, const float* cond, float* out, float mix,
                        std::int32_t embeddingA, std::int32_t embeddingB) const noexcept
{
    const std::int32_t C = channels;
    const std::int32_t S = skipWidth;
    const std::int32_t D = conditionInputs();
    float* a = state.scratchA;
    float* b = state.scratchB;

    state.input.push (frame);
    inputRow (state, a);
    if (layerCount > 0)
        state.layerRings[0].push (a);

    std::fill (state.skipSum, state.skipSum + S, 0.0f);

    float* condition = state.conditionVector;
    fillConditionRow (*this, condition, cond, mix, embeddingA, embeddingB);

    // The input row in a is already copied into the first layer's ring, so a is free to hold this
    // product until the skip rows are summed; gatedRow writes to b alone.
    if (hasGlobalConditioning)
        globalConditioning[0]->multiply (kernels, condition, S, D, a);

    for (std::int32_t i = 0; i < layerCount; ++i)
    {
        const auto& layer = layers[i];
        gatedRow (i, state.layerRings[i], condition, b);

        // Copies just the first channels values of b, the gated ones. The last layer has no
        // successor and contributes through its skip product.
        if (i < layerCount - 1)
            state.layerRings[i + 1].push (b);

        if (mode == centred)
        {
            // In centred mode skipSum is a temporary for one layer's product, which has to be kept
            // apart because the layers are summed at different delays.
            layer.skip[0]->multiply (kernels, b, S, C, state.skipSum);
            state.skipRings[i].push (state.skipSum);
        }
        else
        {
            layer.skip[0]->multiplyAdd (kernels, b, S, C, state.skipSum);
        }
    }

    if (mode == centred)
    {
        std::fill (state.skipSum, state.skipSum + S, 0.0f);
        // Earlier layers are read further back so that their rows line up with the last layer's.
        // Cumulative delays 0, 1, 3, 7 make three layers read 6, 4 and 0 frames back.
        const std::int32_t last = cumulativeDelays[layerCount];
        for (std::int32_t i = 0; i < layerCount; ++i)
        {
            const float* row = state.skipRings[i].back (last - cumulativeDelays[i + 1]);
            for (std::int32_t s = 0; s < S; ++s)
                state.skipSum[s] += row[s];
        }
    }

    // Added after the centred sum, which clears skipSum first and would discard it.
    if (hasGlobalConditioning)
        for (std::int32_t s = 0; s < S; ++s)
            state.skipSum[s] += a[s];

    // settle passes skipSum itself as out, which this element-wise copy allows.
    for (std::int32_t s = 0; s < S; ++s)
        out[s] = state.skipSum[s];
    activateRow (kernels, out, S, convActivation, clipActivations);
}

namespace
{
/** Every row of ring holds row, as after `pushes` pushes of it once its reads reach no older row. */
void fillRing (FrameRing& ring, const float* row, std::int64_t pushes) noexcept
{
    if (ring.width > 0)
        for (std::int32_t r = 0; r < ring.depth; ++r)
            std::memcpy (ring.data + static_cast<std::size_t> (r) * ring.stride, row, static_cast<std::size_t> (ring.width) * sizeof (float));
    // The counter may wrap at 32 bits without harm, because 2^32 is a multiple of any power-of-two
    // depth.
    ring.counter += static_cast<std::uint32_t> (pushes);
}
} // namespace

// Advances the state by steps repeats of one frame. From remainingSpans[0] steps on, one pass
// computes the constant row of a stage and fills its whole ring; with fewer steps older frames
// still matter, so the real steps are run.
void Network::settle (NetworkState& state, const float* frame, const float* cond, std::int64_t steps, float mix,
                      std::int32_t embeddingA, std::int32_t embeddingB) const noexcept
{
    if (steps < remainingSpans[0])
    {
        // The output goes to the skip sum, which every step fills afresh.
        for (std::int64_t n = 0; n < steps; ++n)
            convStep (state, frame, cond, state.skipSum, mix, embeddingA, embeddingB);
        return;
    }

    // The values of convStep, stage by stage, each ring read only at rows that all hold one row.
    const std::int32_t C = channels;
    const std::int32_t S = skipWidth;
    float* a = state.scratchA;
    float* b = state.scratchB;

    fillRing (state.input, frame, steps);
    inputRow (state, a);
    if (layerCount > 0)
        fillRing (state.layerRings[0], a, steps);

    float* condition = state.conditionVector;
    fillConditionRow (*this, condition, cond, mix, embeddingA, embeddingB);

    for (std::int32_t i = 0; i < layerCount; ++i)
    {
        const auto& layer = layers[i];
        gatedRow (i, state.layerRings[i], condition, b);

        if (i < layerCount - 1)
            fillRing (state.layerRings[i + 1], b, steps);

        // Without centred mode the skip products leave nothing behind in the rings, so they are
        // not computed here, nor is the output.
        if (mode == centred)
        {
            layer.skip[0]->multiply (kernels, b, S, C, state.skipSum);
            fillRing (state.skipRings[i], state.skipSum, steps);
        }
    }
}

// Needs at least one dense layer, as the first is run unconditionally. It overwrites both scratch
// rows and the condition vector, which convStep fills again for its next frame.
void Network::denseStep (NetworkState& state, const float* in, std::int32_t head, float* out) const noexcept
{
    const std::int32_t P = denseWidth;
    const DenseLayer* stack = denseStacks[head];
    float* a = state.scratchA;
    float* b = state.scratchB;

    stack[0].taps[0]->multiply (kernels, in, P, skipWidth, a);
    addBiasRow (a, stack[0].bias, P);
    activateRow (kernels, a, P, denseActivation, clipActivations);

    for (std::int32_t l = 1; l < denseLayerCount; ++l)
    {
        // The two scratch rows swap roles per layer: layer 1 reads a and writes b, layer 2 reads b
        // and writes a. Three layers therefore end in a and two in b, which the parity test after
        // the loop relies on.
        const float* x = (l & 1) != 0 ? a : b;
        float* y = (l & 1) != 0 ? b : a;
        stack[l].taps[0]->multiply (kernels, x, P, P, y);
        addBiasRow (y, stack[l].bias, P);
        activateRow (kernels, y, P, denseActivation, clipActivations);
    }

    const std::int32_t O = headWidths[head];
    const float* last = (denseLayerCount & 1) != 0 ? a : b;
    // The product may store a padded block wider than O, so it goes to a padded vector first;
    // copying exactly O values keeps the neighbouring heads in out intact.
    float* result = state.conditionVector;
    headOutputs[head][0]->multiply (kernels, last, O, P, result);
    addBiasRow (result, headBiases[head], O);
    if (outputActivation == tanh)
        (kernels.tier == 0 ? tanhValuesTier0 : tanhValuesPortable) (result, O);
    std::memcpy (out + headOffsets[head], result, static_cast<std::size_t> (O) * sizeof (float));
}
} // namespace Tvk
