#pragma once
#include <cstdint>
#include <vector>

#include "core/nn/Network.h"
#include "core/nn/NetworkState.h"
#include "core/render/MelConfig.h"

namespace Tvk
{
class Arena;

/** Frames of output delay of a streaming network (0 for a causal one). */
std::int32_t networkLookAhead (const Network& network) noexcept;

/** Steps that fill a streaming network's history: its receptive field plus its layer count. */
std::int32_t networkPreRollSteps (const Network& network) noexcept;

/**
    The resynthesis engine's analysis network: a stack of analysed frames,
    normalised band by band to [-1, 1], in; one acoustic frame out.
    Everything is placed in the owner's arena at set-up.
*/
class FeatureNetwork
{
public:
    /**
        Checks that the network takes bands x contextFrames values and no
        conditioning and that the bounds cover the bands; throws
        std::invalid_argument otherwise, "Failed to alloc memory." when the
        arena runs out.
    */
    void prepare (const Network& network, const MelConfig& analysis, const std::vector<float>& lower,
                  const std::vector<float>& upper, std::int32_t contextFrames, Arena& arena);

    /**
        features holds contextFrames rows of band values, oldest first; out
        receives outputWidth() values. Allocates nothing.
    */
    void step (const float* features, float* out) noexcept;

    std::int32_t outputWidth() const noexcept { return outputWidth_; }
    std::int32_t contextFrames() const noexcept { return contextFrames_; }
    std::int32_t bands() const noexcept { return bands_; }
    /** The normalised input of the last step, band-major (band k, frame r at k x contextFrames + r). */
    const float* input() const noexcept { return input_; }

private:
    const Network* network_ = nullptr;
    NetworkState state_;
    MelConfig analysis_;
    std::vector<float> lower_, upper_;
    float* input_ = nullptr;
    float* hidden_ = nullptr;
    std::int32_t contextFrames_ = 0;
    std::int32_t bands_ = 0;
    std::int32_t outputWidth_ = 0;
};
} // namespace Tvk
