#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/models/PitchModel.h"
#include "core/nn/ModelArena.h"
#include "core/nn/NetworkState.h"
#include "core/nn/NormalNoise.h"
#include "core/nn/StateSnapshot.h"
#include "lirava_core.h"

namespace Tvk
{
using PitchFrameInput = ::TvkPitchFrameInput;
using PitchFrameOutput = ::TvkPitchFrameOutput;

/** Second-order section: out = c0 in + c1 x1 + c2 x2 + c3 y1 + c4 y2. */
struct BiquadSection
{
    float c[5] {};
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    float process (float in) noexcept
    {
        const float out = c[0] * in + c[1] * x1 + c[2] * x2 + c[3] * y1 + c[4] * y2;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = out;
        return out;
    }
};

/** Taps of the slope (derivative) kernel for a window of w seconds at p seconds per frame; tap 0 weighs the newest value. */
std::vector<float> makeSlopeKernel (float windowSeconds, float periodSeconds);

/** The streaming decoder of a network pitch model, sized once at creation. */
struct PitchDecoderState
{
    PitchDecoderConfig config;
    std::int32_t featureCount = 0;
    const Network* network = nullptr;
    NetworkState networkState;
    std::vector<float> slopeTaps;
    float* slopeHistory = nullptr;
    std::uint32_t slopeMask = 0;
    std::uint32_t slopePosition = 0;
    std::vector<float> inputs;
    std::vector<float> hidden;
    std::vector<float> outputs;
    std::vector<float> vibratoOffsets;
    FrameRing pitchRing;
    FrameRing vibratoRing;
    std::int32_t stepCount = 0;
    std::int32_t outputCount = 0;
    bool withOffsets = false;
};

/**
    One sung pitch per 5 ms frame from the pre-computed pitch-parameter frames:
    the vibrato phase for rule-based models, the streaming decoder with its
    trajectory blend, transition shaping and smoothing for network models.
    Borrows its model; step() allocates nothing.
*/
class PitchGenerator
{
public:
    static constexpr std::int64_t arenaCapacity = 262144;
    /** The trajectory blend reads element 23 of a row, so the horizon must reach it. */
    static constexpr std::int32_t minimumHorizon = 24;

    /** Throws when the model can't drive a generator (no singers, a horizon too short, mismatched widths). */
    PitchGenerator (const PitchModel& model, const PitchFrameInput& warmUp);

    PitchGenerator (const PitchGenerator&) = delete;
    PitchGenerator& operator= (const PitchGenerator&) = delete;

    std::int32_t delay() const noexcept { return delayFrames; }

    /** One frame; false when the network step can't run (out then untouched). */
    bool step (const PitchFrameInput& in, PitchFrameOutput& out) noexcept;

    /** Keeps the generator's whole state aside. */
    void keepState() noexcept { snapshot.keep(); }
    /** Returns to the state kept last; false when none was kept. */
    bool restoreState() noexcept { return snapshot.restore(); }

private:
    struct Blended
    {
        float pitch;
        float offset;
    };

    void buildDecoder();
    void nameState();
    Blended decoderStep (const float* features, std::int32_t singer, float previousPitch, float targetPitch,
                         float control, float jitter) noexcept;
    void stepHeuristic (const PitchFrameInput& in, PitchFrameOutput& out) noexcept;
    void stepNetwork (const PitchFrameInput& in, PitchFrameOutput& out) noexcept;
    std::int32_t networkSinger (std::int32_t singer) const noexcept;

    Arena arena;
    const PitchModel& model;
    PitchDecoderState decoder;
    std::int32_t delayFrames = 0;
    float lastPitch = 0.0f;
    NormalNoise::Scalar noise = NormalNoise::scalarSeed;
    float vibratoPhase = 0.0f;
    float hpB0 = 0.0f, hpB1 = 0.0f, hpA1 = 0.0f, hpX1 = 0.0f, hpY1 = 0.0f;
    std::int32_t nearTargetFrames = 0;
    BiquadSection smoother[2];
    StateSnapshot snapshot;
};
} // namespace Tvk
