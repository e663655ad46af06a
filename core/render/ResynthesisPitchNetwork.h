#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/nn/NetworkState.h"
#include "core/render/Dft.h"
#include "core/render/FrameSynthesizer.h"

namespace Tvk
{
class Arena;
class ResynthesisModel;

/**
    The neural f0 estimator of an f0 model: once per hop every band group
    analyses its newest window, the band levels are normalised and the
    network turns them into a pitch (its first output across the model's
    cents range) and a voicing score (its second, through a logistic).
    Sized at set-up; push() allocates nothing.
*/
class PitchNetwork
{
public:
    struct Estimate
    {
        float f0Hz = 0.0f;
        float voicing = 0.0f;
    };

    /** Throws std::invalid_argument for a model whose analyses cannot run at sampleRate. */
    void prepare (const ResynthesisModel& model, float sampleRate, Arena& arena);

    /** Takes one sample; true when this call computed a new estimate (from the samples before it). */
    bool push (float sample, Estimate& out) noexcept;

    std::int32_t hop() const noexcept { return hop_; }
    /** Samples between the audio and the estimate that describes it. */
    std::int32_t latency() const noexcept { return latency_; }
    /** The normalised network input of the last estimate. */
    const std::vector<float>& input() const noexcept { return input_; }

private:
    struct Group
    {
        BandLayout layout;
        std::vector<float> window; ///< as long as the transform
        std::vector<float> lower, upper;
        Dft dft;
        std::int32_t offset = 0;
    };

    const ResynthesisModel* model_ = nullptr;
    NetworkState state_;
    std::vector<std::unique_ptr<Group>> groups_;
    std::vector<float> magnitudes_, levels_, input_, hidden_, output_;
    std::vector<float> ring_;
    std::uint32_t ringMask_ = 0;
    std::uint32_t written_ = 0;
    std::int32_t hop_ = 0;
    std::int32_t countdown_ = 0;
    std::int32_t latency_ = 0;
    Estimate last_;
};
} // namespace Tvk
