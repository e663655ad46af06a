/*
 * Turns a stream of samples into pitch estimates, one per hop. prepare() lays out one analysis per
 * band group of the model and sizes the buffers. At each hop push() windows and transforms the
 * newest samples for every group, scales the band levels into one shared input vector and steps
 * the network once; between hops it just stores the sample and repeats the last estimate. The
 * network state carries over from hop to hop, so samples must come in order and without gaps.
 */
#include "core/render/ResynthesisPitchNetwork.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/nn/FastMath.h"
#include "core/render/RealFft.h"
#include "core/render/ResynthesisAnalysis.h"
#include "core/render/ResynthesisFeatures.h"
#include "core/render/ResynthesisModel.h"

#include "core/nn/NetworkState.h"

namespace Tvk
{
void PitchNetwork::prepare (const ResynthesisModel& model, float sampleRate, Arena& arena)
{
    // Kept by address: the model must outlive this object, as push() reads its network and pitch
    // range.
    model_ = &model;
    groups_.clear();
    for (std::size_t g = 0; g < model.mels.size(); ++g)
        groups_.push_back (std::make_unique<Group>());
    std::int32_t longest = 0, offset = 0, widest = 0;
    for (std::size_t g = 0; g < model.mels.size(); ++g)
    {
        const MelConfig& c = model.mels[g];
        if (c.sampleRate != sampleRate)
            throw std::invalid_argument ("f0 model: its analysis rate differs from the engine's");
        Group& group = *groups_[g];
        FrameSynthesizer::layoutBands (group.layout, c);
        if (c.taperLength < 0 || c.taperLength * 2 == c.windowLength)
        {
            group.window = FrameSynthesizer::analysisWindow (c.modeCode, c.windowLength, c.fftSize);
        }
        else
        {
            // The window sits at the end of the transform, after zeros, so it weighs the newest
            // windowLength samples.
            group.window.assign (static_cast<std::size_t> (c.fftSize), 0.0f);
            const auto shape = InputAnalyzer::analysisWindow (c.windowLength, c.taperLength);
            std::copy (shape.begin(), shape.end(), group.window.begin() + (c.fftSize - c.windowLength));
        }
        group.lower.assign (model.ranges[g].first.begin(), model.ranges[g].first.begin() + c.bandCount);
        group.upper.assign (model.ranges[g].second.begin(), model.ranges[g].second.begin() + c.bandCount);
        group.dft.setup (c.fftSize, c.fftSize);
        group.offset = offset;
        offset += c.bandCount;
        longest = std::max (longest, c.fftSize);
        widest = std::max (widest, c.bandCount);
    }

    const Network& net = model.network;
    net.createState (state_, arena);
    input_.assign (static_cast<std::size_t> (offset), 0.0f);
    hidden_.assign (static_cast<std::size_t> (std::max (net.skipWidth, 1)), 0.0f);
    output_.assign (static_cast<std::size_t> (std::max (model.outputCount(), 1)), 0.0f);
    magnitudes_.assign (static_cast<std::size_t> (longest / 2 + 1), 0.0f);
    levels_.assign (static_cast<std::size_t> (widest), 0.0f);
    // One more than the longest transform, rounded up to a power of two so that a mask can do the
    // wrapping: 1024 gives 2048.
    ring_.assign (static_cast<std::uint32_t> (powerOfTwoAtLeast (static_cast<std::int64_t> (longest) + 1)), 0.0f);
    ringMask_ = static_cast<std::uint32_t> (ring_.size()) - 1;
    written_ = 0;
    hop_ = model.mels.front().hop;
    countdown_ = 0;
    last_ = {};
    // An estimate describes the middle of the longest window, and the network adds its look-ahead.
    latency_ = longest / 2 + networkLookAhead (net) * hop_;
}

bool PitchNetwork::push (float sample, Estimate& out) noexcept
{
    bool fresh = false;
    if (countdown_ == 0)
    {
        for (auto& owned : groups_)
        {
            Group& group = *owned;
            const MelConfig& c = group.layout.config;
            float* data = group.dft.work;
            // Wraps below zero while fewer than fftSize samples have come in; the mask then lands
            // on the ring's initial zeros, which read as silence.
            const std::uint32_t start = written_ - static_cast<std::uint32_t> (c.fftSize);
            for (std::int32_t i = 0; i < c.fftSize; ++i)
                data[i] = ring_[(start + static_cast<std::uint32_t> (i)) & ringMask_] * group.window[static_cast<std::size_t> (i)];
            RealFft::transform (group.dft, c.fftSize, 0);
            for (std::int32_t k = 0; k <= c.fftSize / 2; ++k)
                magnitudes_[static_cast<std::size_t> (k)] = std::hypot (data[2 * k], data[2 * k + 1]);
            FrameSynthesizer::filterbankToDb (group.layout, magnitudes_.data(), levels_.data(), false);
            for (std::int32_t k = 0; k < c.bandCount; ++k)
            {
                float x = levels_[static_cast<std::size_t> (k)];
                // A non-finite level would otherwise enter the network's state and could spread to
                // later estimates.
                if (! std::isfinite (x))
                    x = -140.0f;
                const float lo = group.lower[static_cast<std::size_t> (k)];
                const float span = group.upper[static_cast<std::size_t> (k)] - lo;
                // Maps the bounds to -1 and 1: with bounds of -100 and 0, a level of -25 gives
                // 0.5. Levels outside them are not clamped, and an empty span gives 0 instead of a
                // division by zero.
                input_[static_cast<std::size_t> (group.offset + k)] = span != 0.0f ? 2.0f * (x - lo) / span - 1.0f : 0.0f;
            }
        }
        const Network& net = model_->network;
        net.convStep (state_, input_.data(), nullptr, hidden_.data(), 0.0f, 0, -1);
        for (std::int32_t g = 0; g < net.groupCount; ++g)
            net.denseStep (state_, hidden_.data(), g, output_.data());
        const auto& range = model_->pitchRange;
        // With a range of -2400 to 2400 cents, an output of 0.5 gives 1200 cents, one octave above
        // 440 Hz, so 880 Hz.
        const float cents = range.lowCents + (output_[0] + 1.0f) * (range.highCents - range.lowCents) * 0.5f;
        last_.f0Hz = 440.0f * std::exp2 (cents / 1200.0f);
        last_.voicing = model_->outputCount() >= 2 ? fastSigmoid (output_[1]) : 1.0f;
        // The following hop_ - 1 calls count down to zero, so with a hop of 4, calls 0, 4 and 8
        // are fresh.
        countdown_ = hop_ - 1;
        fresh = true;
    }
    else
    {
        --countdown_;
    }
    ring_[written_ & ringMask_] = sample;
    ++written_;
    out = last_;
    return fresh;
}
} // namespace Tvk
