#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/render/F0Tracker.h"
#include "core/render/ResynthesisPitchNetwork.h"

namespace Tvk
{
/** One input sample's pitch: as measured, as rendered, and the last voiced value. */
struct PitchSample
{
    float tracked = 220.0f; ///< Hz; 0.1 or below means unvoiced
    float render = 220.0f;  ///< Hz used for synthesis
    float held = 0.0f;      ///< last voiced Hz
};

/**
    The resynthesis engine's pitch path: measures the input's f0 sample by
    sample with the fixed-point tracker, keeps the per-sample pitch history
    that the analysis and synthesis read back, fills the hop before each new
    estimate by linear interpolation and derives the render pitch.
    Sized at set-up; the per-sample calls allocate nothing.
*/
class ResynthesisPitch
{
public:
    static constexpr std::int32_t historySize = 32768;
    static constexpr std::uint32_t historyMask = historySize - 1;

    ResynthesisPitch() = default;
    ResynthesisPitch (const ResynthesisPitch&) = delete;
    ResynthesisPitch& operator= (const ResynthesisPitch&) = delete;
    ~ResynthesisPitch();

    /** Creates the tracker; throws std::invalid_argument (unsupported rate) or std::bad_alloc. */
    void setupTracker (const F0TrackerParams& params);

    /** Uses an f0 model's network instead of the tracker; throws when it cannot run at sampleRate. */
    void setupNetwork (const ResynthesisModel& model, float sampleRate, Arena& arena);

    /**
        Measures sample n with the f0 network (fed sample x inputGain). pitchMode
        1 takes every estimate as voiced, 0 none, any other value those whose
        voicing score exceeds voicingThreshold. Returns the f0 written.
    */
    float measureWithNetwork (std::uint32_t n, float sample, float inputGain, std::int32_t pitchMode,
                              float voicingThreshold) noexcept;

    bool usesNetwork() const noexcept { return network_ != nullptr; }
    const PitchNetwork* network() const noexcept { return network_.get(); }

    /** Releases the tracker and the history; safe to repeat. */
    void release() noexcept;

    /**
        Sets how far the history lags: H (the estimator's latency), the
        interpolated stretch G (its hop) and the render look-back L and frame
        delay that give the render position. Fills the history with its
        initial records.
    */
    void configure (std::int32_t estimatorLatency, std::int32_t estimatorHop, std::int32_t lookBack, std::int32_t frameDelay);

    /**
        Measures sample n (the tracker sees sample x inputGain as a clamped
        16-bit value) and records it H samples back. pitchMode < 0 keeps the
        tracked f0, otherwise scales it (0 gives unvoiced throughout).
        Returns the f0 written.
    */
    float measure (std::uint32_t n, float sample, float inputGain, std::int32_t pitchMode) noexcept;

    /** Records a value from another estimator at sample n (with its own voicing decided). */
    void record (std::uint32_t n, float f0, bool isNew, bool forceUnvoiced) noexcept;

    /**
        The render pitch of sample n: 2^(shiftCents/1200) times the held pitch
        at n - D + L (followInput) or times 440 Hz, stored in that record.
    */
    float renderPitch (std::uint32_t n, bool followInput, float shiftCents) noexcept;

    /** The record of sample n - D, which the frame computed at n renders. */
    const PitchSample& frameRecord (std::uint32_t n) const noexcept;

    /** D = max(H + L, frame delay): how far behind the input the render position is. */
    std::int32_t renderDelay() const noexcept { return renderDelay_; }
    std::int32_t lookBack() const noexcept { return lookBack_; }
    std::int32_t trackerDelay() const noexcept { return trackerDelay_; }
    std::int32_t backfill() const noexcept { return backfill_; }
    float lastVoiced() const noexcept { return lastVoiced_; }
    const PitchSample& at (std::uint32_t index) const noexcept { return history_[index & historyMask]; }
    const F0Tracker* tracker() const noexcept { return tracker_; }

    /** The 16-bit sample the tracker is fed: x clamped to full scale, times 32767, halves away from zero. */
    static std::int32_t toTrackerSample (float x) noexcept;

private:
    F0Tracker* tracker_ = nullptr;
    std::unique_ptr<PitchNetwork> network_;
    std::vector<PitchSample> history_;
    std::int32_t trackerDelay_ = 0;
    std::int32_t backfill_ = 0;
    std::int32_t lookBack_ = 0;
    std::int32_t frameDelay_ = 0;
    std::int32_t renderDelay_ = 0;
    float lastVoiced_ = 220.0f;
};
} // namespace Tvk
