/*
 * Keeps one pitch record per input sample in a ring of 32768, fed by either the fixed-point
 * tracker or the f0 network. Both measuring calls end in record(), which writes H samples behind
 * the input because an estimate describes older audio. renderPitch() and frameRecord() read at or
 * behind that point. An estimator must be set up and configure() called before the first sample,
 * since the ring is empty until then and is indexed unchecked.
 */
#include "core/render/ResynthesisPitch.h"

#include <algorithm>
#include <cmath>

namespace Tvk
{
ResynthesisPitch::~ResynthesisPitch() { release(); }

void ResynthesisPitch::setupTracker (const F0TrackerParams& params)
{
    // Created before the old one is destroyed, so when create() throws the current tracker stays
    // in use.
    F0Tracker* made = F0Tracker::create (params);
    F0Tracker::destroy (tracker_);
    tracker_ = made;
}

void ResynthesisPitch::setupNetwork (const ResynthesisModel& model, float sampleRate, Arena& arena)
{
    auto made = std::make_unique<PitchNetwork>();
    made->prepare (model, sampleRate, arena);
    network_ = std::move (made);
}

float ResynthesisPitch::measureWithNetwork (std::uint32_t n, float sample, float inputGain, std::int32_t pitchMode,
                                            float voicingThreshold) noexcept
{
    // Without a network these default zeros stand, and record() takes them as unvoiced.
    PitchNetwork::Estimate e;
    const bool isNew = network_ != nullptr && network_->push (sample * inputGain, e);
    float f = 0.0f;
    if (pitchMode == 1)
        f = e.f0Hz;
    else if (pitchMode != 0 && voicingThreshold < e.voicing)
        f = e.f0Hz;
    record (n, f, isNew, pitchMode == 0);
    return f;
}

void ResynthesisPitch::release() noexcept
{
    network_.reset();
    F0Tracker::destroy (tracker_);
    tracker_ = nullptr;
    history_.clear();
    history_.shrink_to_fit();
}

void ResynthesisPitch::configure (std::int32_t estimatorLatency, std::int32_t estimatorHop, std::int32_t lookBack,
                                  std::int32_t frameDelay)
{
    history_.assign (historySize, PitchSample {});
    trackerDelay_ = estimatorLatency;
    backfill_ = estimatorHop;
    lookBack_ = lookBack;
    frameDelay_ = frameDelay;
    // D is at least H + L, so the record renderPitch() reads at n - D + L is no newer than n - H,
    // the latest one measured. With H 800, L 512 and a frame delay of 1024, D is 1312.
    renderDelay_ = std::max (estimatorLatency + lookBack, frameDelay);
    lastVoiced_ = 220.0f;
}

std::int32_t ResynthesisPitch::toTrackerSample (float x) noexcept
{
    // Clamped first: beyond full scale the conversion to 16 bits would be undefined.
    if (! (x > -1.0f))
        x = std::isnan (x) ? 0.0f : -1.0f;
    else if (x > 1.0f)
        x = 1.0f;
    return static_cast<std::int32_t> (std::round (x * 32767.0f));
}

float ResynthesisPitch::measure (std::uint32_t n, float sample, float inputGain, std::int32_t pitchMode) noexcept
{
    double f0 = 0.0;
    const bool isNew = tracker_ != nullptr && tracker_->process (toTrackerSample (sample * inputGain), &f0);
    float f = static_cast<float> (f0);
    if (pitchMode >= 0)
        f *= static_cast<float> (pitchMode);
    record (n, f, isNew, false);
    return f;
}

void ResynthesisPitch::record (std::uint32_t n, float f, bool isNew, bool forceUnvoiced) noexcept
{
    const std::uint32_t at = n - static_cast<std::uint32_t> (trackerDelay_);
    PitchSample& r = history_[at & historyMask];
    r.tracked = f;
    if (! forceUnvoiced && f > 0.1f)
    {
        r.held = f;
        lastVoiced_ = f;
    }
    else
    {
        if (forceUnvoiced)
            r.tracked = 0.0f;
        // An unvoiced sample repeats the last voiced pitch, so a synthesis that follows the input
        // does not drop to zero.
        r.held = lastVoiced_;
    }

    if (! isNew || backfill_ <= 0)
        return;
    // The hop before a new estimate moves linearly from the previous estimate to it.
    const std::uint32_t start = at - static_cast<std::uint32_t> (backfill_);
    const float h0 = history_[start & historyMask].held;
    const float h1 = r.held;
    // Pass k = 0 repeats the old value and the new one stays in r: from 200 to 220 Hz over a hop
    // of 4, held becomes 200, 205, 210 and 215.
    for (std::int32_t k = 0; k < backfill_; ++k)
    {
        PitchSample& s = history_[(start + static_cast<std::uint32_t> (k)) & historyMask];
        const float v = h0 + (static_cast<float> (k) / static_cast<float> (backfill_)) * (h1 - h0);
        s.held = v;
        // Unvoiced samples stay at zero here, although their held pitch is interpolated too.
        s.tracked = (s.tracked < 1e-6f) ? 0.0f : v;
    }
}

float ResynthesisPitch::renderPitch (std::uint32_t n, bool followInput, float shiftCents) noexcept
{
    PitchSample& r = history_[(n - static_cast<std::uint32_t> (renderDelay_) + static_cast<std::uint32_t> (lookBack_)) & historyMask];
    const float base = followInput ? r.held : 440.0f;
    r.render = std::exp2 (shiftCents / 1200.0f) * base;
    return r.render;
}

const PitchSample& ResynthesisPitch::frameRecord (std::uint32_t n) const noexcept
{
    return history_[(n - static_cast<std::uint32_t> (renderDelay_)) & historyMask];
}
} // namespace Tvk
