#pragma once
// Small helpers the rendering engine's set-ups and frame steps share.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/nn/ModelArena.h"
#include "core/nn/Network.h"
#include "core/nn/NetworkState.h"

namespace Tvk::RenderSupport
{
/** count zeroed floats from the arena (at least one, so a pointer is always valid). */
inline float* zeroed (Arena& arena, std::int64_t count)
{
    const std::int64_t n = std::max<std::int64_t> (count, 1);
    float* v = arena.allocateArray<float> (n);
    std::fill (v, v + n, 0.0f);
    return v;
}

inline void requireNetwork (const Network& network, const char* what)
{
    if (network.groupCount <= 0 || network.headWidths == nullptr || network.inputWidth <= 0 || network.inputConv == nullptr)
        throw std::runtime_error (std::string ("rendering engine: the ") + what + " is not loaded");
}

/** All heads' outputs together. */
inline std::int32_t outputWidth (const Network& network) noexcept
{
    if (network.groupCount <= 0 || network.headWidths == nullptr)
        return 0;
    const std::int32_t last = network.groupCount - 1;
    return network.headOffsets[last] + network.headWidths[last];
}

/** Frames a stage network reads ahead: its cumulative delay after the last layer. */
inline std::int32_t lookAheadFrames (const Network& network) noexcept
{
    return network.cumulativeDelays != nullptr ? network.cumulativeDelays[network.layerCount] : 0;
}

/** The dense step of every head. */
inline void denseAll (const Network& network, NetworkState& state, const float* in, float* out) noexcept
{
    for (std::int32_t g = 0; g < network.groupCount; ++g)
        network.denseStep (state, in, g, out);
}

/** A singer index the network's embedding table holds (0 when out of range). */
inline std::int32_t embeddingIndex (const Network& network, std::int32_t singer) noexcept
{
    if (network.embeddingWidth == 0)
        return 0;
    return singer >= 0 && singer < network.embeddingCount ? singer : 0;
}

/** A blend singer the table holds, else none (-1). */
inline std::int32_t blendIndex (const Network& network, std::int32_t singer) noexcept
{
    if (network.embeddingWidth == 0)
        return -1;
    return singer >= 0 && singer < network.embeddingCount ? singer : -1;
}

/** Vocoder kinds: the rest of a longer hop in plane 0 and the used part of plane 1 are silent. */
inline void finishVocoderPlanes (float* out, std::int32_t hop) noexcept
{
    for (std::int32_t i = 160; i < hop; ++i)
        out[i] = 0.0f;
    std::fill (out + 256, out + 256 + std::max (hop, 160), 0.0f);
}
} // namespace Tvk::RenderSupport
