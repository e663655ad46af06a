#pragma once
#include <cstdint>

#include "core/nn/NetworkState.h"
#include "core/nn/vocoder/ConvLayer.h"
#include "core/render/RenderEngine.h"

namespace Tvk
{

/**
    One stream of the outer decoder network: a ring per layer boundary, the
    inner block network's own state and the layers' scratch. Everything lives in
    the arena it was created in; nothing here frees memory.
*/
struct OuterNetState
{
    FrameRing input;       ///< input width
    FrameRing hidden;      ///< the input layer's output, hidden width
    FrameRing blockOutput; ///< the inner block network's output, hidden width
    FrameRing output;      ///< both output halves, 2 W
    BlockNetworkState inner;
    NVGen::LayerCursor inputCursor;
    NVGen::LayerCursor outputCursor;
    float* gather = nullptr;
    float* scratch = nullptr;
};

/** Builds a zeroed state for steps of framesPerStep frames in the arena; throws when the arena runs out. */
void createOuterState (const OuterNetwork& network, std::int32_t framesPerStep, Arena& arena, OuterNetState& state);

/**
    One frame of the outer network: input-width values in, the first and the
    second W output values out. Allocates nothing.
*/
void runOuterNetwork (const OuterNetwork& network, OuterNetState& state, const float* input, float* first,
                      float* second);
} // namespace Tvk
