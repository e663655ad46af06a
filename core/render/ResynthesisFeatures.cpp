/*
 * Feeds a streaming network one stack of band frames per call. prepare() has to succeed first: it
 * checks the shapes, keeps a pointer to the network and takes state and buffers from the arena, so
 * both must outlive the object. step() then reorders and scales the frames, advances the
 * convolution history held in the state and lets each output head write its share of the result.
 */
#include "core/render/ResynthesisFeatures.h"

#include <algorithm>
#include <stdexcept>

#include "core/nn/ModelArena.h"

namespace Tvk
{
std::int32_t networkLookAhead (const Network& network) noexcept
{
    return network.cumulativeDelays != nullptr ? network.cumulativeDelays[network.layerCount] : 0;
}

std::int32_t networkPreRollSteps (const Network& network) noexcept
{
    std::int32_t field = network.inputTaps;
    // With 3 input taps, kernel size 3 and dilations 1, 2 and 4 the field is 3 + 2 + 4 + 8 = 17,
    // and the three layers make it 20 steps.
    for (std::int32_t l = 0; l < network.layerCount && network.dilations != nullptr; ++l)
        field += (network.kernelSize - 1) * network.dilations[l];
    return field + network.layerCount;
}

void FeatureNetwork::prepare (const Network& network, const MelConfig& analysis, const std::vector<float>& lower,
                              const std::vector<float>& upper, std::int32_t contextFrames, Arena& arena)
{
    const std::int64_t width = static_cast<std::int64_t> (analysis.bandCount) * contextFrames;
    if (analysis.bandCount < 1 || contextFrames < 1 || network.inputWidth != width || network.conditioningWidth != 0)
        throw std::invalid_argument ("The analysis network does not take the stacked analysis frames.");
    if (lower.size() < static_cast<std::size_t> (analysis.bandCount) || upper.size() < static_cast<std::size_t> (analysis.bandCount))
        throw std::invalid_argument ("The analysis bounds do not cover the analysis bands.");

    network_ = &network;
    analysis_ = analysis;
    bands_ = analysis.bandCount;
    contextFrames_ = contextFrames;
    lower_.assign (lower.begin(), lower.begin() + bands_);
    upper_.assign (upper.begin(), upper.begin() + bands_);
    outputWidth_ = 0;
    // Heads write into one shared output at their own offsets, so the width is the furthest end:
    // offsets 0 and 60 with widths 60 and 4 give 64.
    for (std::int32_t g = 0; g < network.groupCount; ++g)
        outputWidth_ = std::max (outputWidth_, network.headOffsets[g] + network.headWidths[g]);

    network.createState (state_, arena);
    input_ = arena.allocateArray<float> (std::max<std::int64_t> (width, 1));
    hidden_ = arena.allocateArray<float> (std::max (network.skipWidth, 1));
    std::fill (input_, input_ + width, 0.0f);
}

void FeatureNetwork::step (const float* features, float* out) noexcept
{
    for (std::int32_t k = 0; k < bands_; ++k)
    {
        const float lo = lower_[static_cast<std::size_t> (k)];
        const float span = upper_[static_cast<std::size_t> (k)] - lo;
        for (std::int32_t r = 0; r < contextFrames_; ++r)
        {
            // Rows arrive frame by frame but the network reads band by band: with 80 bands and 4
            // frames, band 2 of frame 3 moves from index 242 to 11. Values outside the bounds are
            // not clamped and land beyond [-1, 1].
            const float x = features[static_cast<std::size_t> (r) * static_cast<std::size_t> (bands_) + static_cast<std::size_t> (k)];
            // A band whose bounds coincide carries no information: its midpoint.
            input_[k * contextFrames_ + r] = span != 0.0f ? 2.0f * (x - lo) / span - 1.0f : 0.0f;
        }
    }
    network_->convStep (state_, input_, nullptr, hidden_, 0.0f, 0, -1);
    // A null out still advances the history above; just the heads are skipped.
    if (out == nullptr)
        return;
    for (std::int32_t g = 0; g < network_->groupCount; ++g)
        network_->denseStep (state_, hidden_, g, out);
}
} // namespace Tvk
