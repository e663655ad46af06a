// The streaming steps for a batch of frames whose inputs are all known: layer by
// layer instead of frame by frame, so each weight block is read once per batch.
// Every value is computed by the same operations in the same order as in
// convStep and denseStep; only the order of independent work changes.
#include <algorithm>

#include "core/nn/FastMath.h"
#include "core/nn/NetworkActivations.h"
#include "core/nn/Network.h"
#include "core/nn/NetworkRowSteps.h"
#include "core/nn/NetworkState.h"

namespace Tvk
{
namespace
{
/** The frame `back` frames before frame k of the batch: in the batch, or in the ring
    (which holds the frames before the batch). */
inline const float* frameBefore (const FrameRing& ring, const float* const* batchRows, std::int32_t k,
                                 std::int32_t back) noexcept
{
    // A ring's back (0) is its newest frame, so k = 1 and back = 3 give ring.back (1). This holds
    // only while no frame of the current batch has been pushed, which is why callers push after
    // their last read.
    return back <= k ? batchRows[k - back] : ring.back (back - k - 1);
}

// Rounds up to a multiple of 32 floats: 33 gives 64, 32 stays 32, and zero or less gives 0.
std::int32_t paddedWidth (std::int32_t n) { return n <= 0 ? 0 : ((n + 31) / 32) * 32; }
} // namespace

void Network::createBatch (NetworkBatch& batch, std::int32_t capacity) const
{
    std::int32_t widestHead = 0;
    for (std::int32_t g = 0; g < groupCount; ++g)
        widestHead = std::max (widestHead, headWidths[g]);

    // At least 1, because convSteps and denseSteps advance by capacity and would never finish with
    // 0.
    batch.capacity = std::max (capacity, 1);
    // One stride serves all the buffers, so it covers the widest row kept in any of them; gate
    // rows need 2 * channels. With 48 as the largest width the stride is 64.
    batch.stride = paddedWidth (std::max ({ 2 * channels, skipWidth, denseWidth, conditionInputs(), widestHead,
                                            inputWidth, 1 }));
    const auto size = static_cast<std::size_t> (batch.capacity) * static_cast<std::size_t> (batch.stride);
    for (auto* buffer : { &batch.inputs, &batch.gatesA, &batch.gatesB, &batch.global, &batch.condition,
                          &batch.skipRows, &batch.skipTotals, &batch.denseA, &batch.denseB, &batch.result })
        buffer->assign (size, 0.0f);
    // Per frame: one source and one target per row set in use at a time.
    batch.sources.assign (static_cast<std::size_t> (batch.capacity) * 2, nullptr);
    batch.targets.assign (static_cast<std::size_t> (batch.capacity) * 2, nullptr);
}

void Network::convSteps (NetworkState& state, NetworkBatch& batch, const float* const* frames, const float* const* conds,
                         float* const* outs, std::int32_t count, float mix, std::int32_t embeddingA,
                         std::int32_t embeddingB) const noexcept
{
    // Ten frames at capacity 4 run as passes of 4, 4 and 2. The passes must go in order, since
    // each one reads the rings that the one before it filled.
    for (std::int32_t first = 0; first < count; first += batch.capacity)
        convBatch (state, batch, frames + first, conds == nullptr ? nullptr : conds + first, outs + first,
                   std::min (batch.capacity, count - first), mix, embeddingA, embeddingB);
}

// Needs count <= batch.capacity, which convSteps ensures. A stage may finish for all frames before
// the next starts because a frame only looks back, never ahead.
void Network::convBatch (NetworkState& state, NetworkBatch& batch, const float* const* frames, const float* const* conds,
                         float* const* outs, std::int32_t count, float mix, std::int32_t embeddingA,
                         std::int32_t embeddingB) const noexcept
{
    const std::int32_t C = channels;
    const std::int32_t S = skipWidth;
    const std::int32_t D = conditionInputs();
    const float** x = batch.sources.data();
    float** y = batch.targets.data();
    // The second half of each pointer list holds the layer's input and gate rows, so that
    // refilling x and y in the first half leaves them intact.
    const float** layerInput = batch.sources.data() + batch.capacity;
    float** gates = batch.targets.data() + batch.capacity;

    // Input convolution: tap j of frame k reads the frame j before it.
    for (std::int32_t k = 0; k < count; ++k)
    {
        // Cleared first because multiplyFrames with a final true adds to its targets; the calls
        // that pass false overwrite them and need no clearing.
        y[k] = batch.row (batch.inputs, k);
        std::fill (y[k], y[k] + C, 0.0f);
    }
    for (std::int32_t j = 0; j < inputTaps; ++j)
    {
        for (std::int32_t k = 0; k < count; ++k)
            x[k] = frameBefore (state.input, frames, k, j);
        inputConv[j]->multiplyFrames (kernels, x, y, count, inputWidth, true);
    }
    // The frames enter the ring only after the last tap has read it, oldest first, so that back
    // (0) is the newest frame again for the next batch.
    for (std::int32_t k = 0; k < count; ++k)
    {
        addBiasRow (y[k], inputBias, C);
        state.input.push (frames[k]);
        layerInput[k] = y[k];
    }

    // Conditioning and embedding, the same for every layer.
    for (std::int32_t k = 0; k < count; ++k)
    {
        float* condition = batch.row (batch.condition, k);
        fillConditionRow (*this, condition, conds != nullptr ? conds[k] : nullptr, mix, embeddingA, embeddingB);
        x[k] = condition;
    }
    if (hasGlobalConditioning)
    {
        for (std::int32_t k = 0; k < count; ++k)
            y[k] = batch.row (batch.global, k);
        globalConditioning[0]->multiplyFrames (kernels, x, y, count, D, false);
    }

    for (std::int32_t k = 0; k < count; ++k)
        std::fill (batch.row (batch.skipTotals, k), batch.row (batch.skipTotals, k) + S, 0.0f);

    // Total delay of the stack, against which the centred mode lines up the skip rows. With
    // cumulative delays 0, 1, 3, 7 the rows of layers 0, 1 and 2 are taken 6, 4 and 0 frames back.
    const std::int32_t last = cumulativeDelays[layerCount];
    for (std::int32_t i = 0; i < layerCount; ++i)
    {
        const auto& layer = layers[i];
        auto& ring = state.layerRings[i];
        const std::int32_t d = dilations[i];
        // Layers alternate between two buffers because a layer's input is the previous layer's
        // gate rows, which are still being read while its own are written.
        auto& gateRows = (i & 1) == 0 ? batch.gatesA : batch.gatesB;

        for (std::int32_t k = 0; k < count; ++k)
        {
            gates[k] = batch.row (gateRows, k);
            std::fill (gates[k], gates[k] + 2 * C, 0.0f);
        }
        for (std::int32_t j = 0; j < kernelSize; ++j)
        {
            // Taps are d frames apart: with d = 4, tap 2 of frame 3 looks 8 back and gets
            // ring.back (4).
            for (std::int32_t k = 0; k < count; ++k)
                x[k] = frameBefore (ring, layerInput, k, j * d);
            layer.taps[j]->multiplyFrames (kernels, x, gates, count, C, true);
        }
        for (std::int32_t k = 0; k < count; ++k)
        {
            addBiasRow (gates[k], layer.bias, 2 * C);
            ring.push (layerInput[k]);
        }
        if (D > 0)
        {
            for (std::int32_t k = 0; k < count; ++k)
                x[k] = batch.row (batch.condition, k);
            layer.conditioning->multiplyFrames (kernels, x, gates, count, D, true);
        }

        // Gating works in place and leaves its result in the first C values; the skip projection
        // and the next layer read just those.
        for (std::int32_t k = 0; k < count; ++k)
        {
            (kernels.tier == 0 ? gateChannelsTier0 : gateChannelsPortable) (gates[k], C);
            x[k] = gates[k];
        }

        if (mode == centred)
        {
            for (std::int32_t k = 0; k < count; ++k)
                y[k] = batch.row (batch.skipRows, k);
            layer.skip[0]->multiplyFrames (kernels, x, y, count, C, false);
            // Frame k's sum takes this layer's skip row from `back` frames before it.
            const std::int32_t back = last - cumulativeDelays[i + 1];
            auto& skipRing = state.skipRings[i];
            // All delayed rows are read before any new one is pushed, as frameBefore needs; back =
            // 0 takes the row just computed.
            for (std::int32_t k = 0; k < count; ++k)
            {
                const float* row = frameBefore (skipRing, y, k, back);
                float* total = batch.row (batch.skipTotals, k);
                for (std::int32_t s = 0; s < S; ++s)
                    total[s] += row[s];
            }
            for (std::int32_t k = 0; k < count; ++k)
                skipRing.push (y[k]);
        }
        else
        {
            for (std::int32_t k = 0; k < count; ++k)
                y[k] = batch.row (batch.skipTotals, k);
            layer.skip[0]->multiplyFrames (kernels, x, y, count, C, true);
        }

        for (std::int32_t k = 0; k < count; ++k)
            layerInput[k] = gates[k];
    }

    for (std::int32_t k = 0; k < count; ++k)
    {
        float* total = batch.row (batch.skipTotals, k);
        if (hasGlobalConditioning)
        {
            // Added after the layers' rows, not before: float sums depend on their order, and the
            // result has to match convStep to the bit.
            const float* g = batch.row (batch.global, k);
            for (std::int32_t s = 0; s < S; ++s)
                total[s] += g[s];
        }
        for (std::int32_t s = 0; s < S; ++s)
            outs[k][s] = total[s];
        activateRow (kernels, outs[k], S, convActivation, clipActivations);
    }
}

void Network::denseSteps (NetworkState&, NetworkBatch& batch, const float* const* ins, std::int32_t head,
                          float* const* outs, std::int32_t count) const noexcept
{
    for (std::int32_t first = 0; first < count; first += batch.capacity)
        denseBatch (batch, ins + first, head, outs + first, std::min (batch.capacity, count - first));
}

void Network::denseBatch (NetworkBatch& batch, const float* const* ins, std::int32_t head, float* const* outs,
                          std::int32_t count) const noexcept
{
    const std::int32_t P = denseWidth;
    const DenseLayer* stack = denseStacks[head];
    const float** x = batch.sources.data();
    float** y = batch.targets.data();
    const auto rows = [&] (std::vector<float>& buffer, auto** into) {
        for (std::int32_t k = 0; k < count; ++k)
            into[k] = batch.row (buffer, k);
    };

    rows (batch.denseA, y);
    // Layer 0 reads the caller's rows directly, skipWidth wide, and runs without a check of
    // denseLayerCount, so a stack needs at least one layer.
    stack[0].taps[0]->multiplyFrames (kernels, ins, y, count, skipWidth, false);
    for (std::int32_t k = 0; k < count; ++k)
    {
        addBiasRow (y[k], stack[0].bias, P);
        activateRow (kernels, y[k], P, denseActivation, clipActivations);
    }

    for (std::int32_t l = 1; l < denseLayerCount; ++l)
    {
        // Odd layers read denseA and write denseB, even ones the reverse, so a layer never
        // overwrites its own input.
        rows ((l & 1) != 0 ? batch.denseA : batch.denseB, x);
        rows ((l & 1) != 0 ? batch.denseB : batch.denseA, y);
        stack[l].taps[0]->multiplyFrames (kernels, x, y, count, P, false);
        for (std::int32_t k = 0; k < count; ++k)
        {
            addBiasRow (y[k], stack[l].bias, P);
            activateRow (kernels, y[k], P, denseActivation, clipActivations);
        }
    }

    const std::int32_t O = headWidths[head];
    // The last layer's index is denseLayerCount - 1: a stack of 3 ends with layer 2 in denseA, a
    // stack of 2 with layer 1 in denseB.
    rows ((denseLayerCount & 1) != 0 ? batch.denseA : batch.denseB, x);
    rows (batch.result, y);
    headOutputs[head][0]->multiplyFrames (kernels, x, y, count, P, false);
    for (std::int32_t k = 0; k < count; ++k)
    {
        addBiasRow (y[k], headBiases[head], O);
        if (outputActivation == tanh)
            (kernels.tier == 0 ? tanhValuesTier0 : tanhValuesPortable) (y[k], O);
        // Copies exactly O floats to this head's place in the output row, so values that other
        // heads wrote beside it stay untouched.
        std::memcpy (outs[k] + headOffsets[head], y[k], static_cast<std::size_t> (O) * sizeof (float));
    }
}
} // namespace Tvk
