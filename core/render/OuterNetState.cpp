/*
 * Sets up and steps one stream of the outer decoder network. createOuterState checks the layer
 * widths, then takes the rings, the scratch buffers and the inner network's state from the arena.
 * runOuterNetwork carries one frame through the input layer, the inner block network and the
 * output layer, each stage leaving its row in the ring the next one reads. The two cursors and the
 * rings carry history between calls, so frames have to arrive in order.
 */
#include "core/render/OuterNetState.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "core/nn/ModelArena.h"
#include "core/nn/vocoder/RowOps.h"
#include "core/render/DecoderNetworks.h"

namespace Tvk
{
void createOuterState (const OuterNetwork& network, std::int32_t framesPerStep, Arena& arena, OuterNetState& state)
{
    const auto& c = network.config;
    // Both checks come before the state is reset or the arena is used, so a rejected configuration
    // leaves them as they were.
    if (framesPerStep < 1)
        throw std::invalid_argument ("outer network: at least one frame per step");
    // The step moves whole rows between the layers; widths that disagree would read past them.
    if (network.inputConv.taps == nullptr || network.outputConv.taps == nullptr
        || network.inputConv.inChannels != c.inputChannels || network.inputConv.outChannels != c.hiddenChannels
        || network.inner.config.inputChannels != c.hiddenChannels || network.inner.outputConv.outChannels != c.hiddenChannels
        || network.outputConv.inChannels != c.hiddenChannels || network.outputConv.outChannels != 2 * c.outputChannels)
        throw std::invalid_argument ("outer network: layers do not fit its configuration");
    const std::int32_t depth = powerOfTwoAtLeast (framesPerStep);
    state = {};
    makeFrameRing (state.input, c.inputChannels, depth, arena);
    makeFrameRing (state.hidden, c.hiddenChannels, depth, arena);
    makeFrameRing (state.blockOutput, c.hiddenChannels, depth, arena);
    makeFrameRing (state.output, 2 * c.outputChannels, depth, arena);
    // Kernels may store a whole output block at a time: room for one more past the widest row.
    const std::int64_t widest = std::max ({ c.inputChannels, c.hiddenChannels, 2 * c.outputChannels, 1 });
    // Rounds up to a multiple of 32 floats and adds 32 more: a widest row of 80 with one frame
    // gives 96 + 32 = 128.
    const std::int64_t scratchFloats = (widest * framesPerStep + 31) / 32 * 32 + 32;
    state.gather = arena.allocateArray<float> (scratchFloats);
    state.scratch = arena.allocateArray<float> (scratchFloats);
    std::memset (state.gather, 0, sizeof (float) * static_cast<std::size_t> (scratchFloats));
    std::memset (state.scratch, 0, sizeof (float) * static_cast<std::size_t> (scratchFloats));
    RenderEngine::createBlockState (network.inner, state.inner, framesPerStep, arena);
}

void runOuterNetwork (const OuterNetwork& network, OuterNetState& state, const float* input, float* first,
                      float* second)
{
    const auto& c = network.config;
    std::memcpy (NVGen::ringRow (state.input, state.inputCursor.read), input,
                 sizeof (float) * static_cast<std::size_t> (c.inputChannels));
    NVGen::ConvLayer::process (network.inputConv, state.inputCursor, state.gather, state.scratch, state.input,
                               state.hidden, 1);

    // Looked up only after the layer has run, relying on process to leave the newest row just
    // behind the write position.
    float* h = NVGen::ringRow (state.hidden, state.inputCursor.write - 1);
    // The gain grows with the width: 256 hidden channels give a factor of 16. The row is changed
    // in place, so the inner network reads the activated values.
    const float scale = std::sqrt (static_cast<float> (c.hiddenChannels));
    for (std::int32_t i = 0; i < c.hiddenChannels; ++i)
        h[i] = NVGen::RowOps::leaky (h[i] * scale, 0.1f);

    // Writes straight into the row at the output layer's read position, so it has to run before
    // that layer.
    RenderEngine::runBlockNetwork (network.inner, state.inner, h, nullptr,
                                   NVGen::ringRow (state.blockOutput, state.outputCursor.read));

    NVGen::ConvLayer::process (network.outputConv, state.outputCursor, state.gather, state.scratch, state.blockOutput,
                               state.output, 1);
    const float* y = NVGen::ringRow (state.output, state.outputCursor.write - 1);
    std::memcpy (first, y, sizeof (float) * static_cast<std::size_t> (c.outputChannels));
    std::memcpy (second, y + c.outputChannels, sizeof (float) * static_cast<std::size_t> (c.outputChannels));
}
} // namespace Tvk
