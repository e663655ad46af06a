#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/nn/ModelArena.h"
#include "core/nn/Network.h"
#include "core/render/MelConfig.h"
#include "core/render/TimbreModel.h"

namespace Tvk
{
/** The cents range that the f0 network's first output spans from -1 to 1. */
struct PitchRange
{
    float lowCents = 0.0f;
    float highCents = 0.0f;
};

/**
    A small neural f0 estimator loaded from its own model file: the analysis
    settings of its input band groups, per-band normalisation bounds and the
    network (first output the pitch, second, when present, the voicing score).
    Read-only once loaded, so several resynthesis engines may share it.
*/
class ResynthesisModel
{
public:
    static constexpr std::int64_t arenaCapacity = 33554432;

    ResynthesisModel();
    explicit ResynthesisModel (std::int64_t arenaBytes);
    ResynthesisModel (const ResynthesisModel&) = delete;
    ResynthesisModel& operator= (const ResynthesisModel&) = delete;
    ~ResynthesisModel();

    /** Reads an f0 model file (plain JSON or container); throws on anything wrong or unusable. */
    void load (const void* data, std::size_t length);

    /** Releases the records; the network goes with the arena. Safe to repeat. */
    void destruct() noexcept;

    Arena arena;
    PitchRange pitchRange;
    std::vector<MelConfig> mels;
    /** Entry i bounds the bands of mels[i]: lower in first, upper in second. */
    std::vector<VectorPair> ranges;
    Network network;

    /** Output values of the network over all heads. */
    std::int32_t outputCount() const noexcept;
};
} // namespace Tvk
