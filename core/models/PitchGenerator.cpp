/*
 * Turns pre-computed parameter frames into one sung pitch per step. A rule-based model only adds
 * up the columns of its singer's block and a sine whose phase carries over. A network model runs a
 * streaming decoder that predicts a whole horizon on each step, blends overlapping predictions,
 * pulls the result towards the target pitch, smooths it and feeds it back as the next step's
 * previous pitch. The constructor sizes the decoder first, then warms it up, and registers the
 * changing state for snapshots last.
 */
#include "core/models/PitchGenerator.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/nn/DenseMatrix.h"

namespace Tvk
{
namespace
{
constexpr float twoPi = 6.28318530717958647692f;
// The longest slope window accepted, in frames; a longer one is a damaged file, not a filter.
constexpr double maxSlopeFrames = 65536.0;

// Masking finds the slot of a step, and a negative step wraps as well: with a mask of 63, step -16
// is slot 48. This holds only while pushes and stepCount advance together.
const float* rowStoredAt (const FrameRing& ring, std::int64_t step) noexcept
{
    const auto index = static_cast<std::uint32_t> (step) & static_cast<std::uint32_t> (ring.mask);
    return ring.data + static_cast<std::size_t> (index) * static_cast<std::size_t> (ring.stride);
}

// Two equal first-order low-passes in one section, by the bilinear transform, each with its corner
// at 0.4 of the frame rate. The gain at rest is 1, so a steady pitch passes unchanged.
void setLowPass (BiquadSection& s) noexcept
{
    const float K = 2.0f * std::tan (0.4f * 3.14159265358979f);
    const float d = (K + 2.0f) * (K + 2.0f);
    s.c[0] = K * K / d;
    s.c[1] = 2.0f * K * K / d;
    s.c[2] = s.c[0];
    s.c[3] = (8.0f - 2.0f * K * K) / d;
    s.c[4] = -((K - 2.0f) * (K - 2.0f)) / d;
}
} // namespace

std::vector<float> makeSlopeKernel (float windowSeconds, float periodSeconds)
{
    const double ratio = static_cast<double> (windowSeconds) / static_cast<double> (periodSeconds);
    // Written as a negated comparison so that NaN, from 0 / 0, is rejected along with windows that
    // are too long.
    if (! (ratio < maxSlopeFrames))
        throw std::invalid_argument ("slope window out of range");
    const auto m = ratio >= 0.0 ? static_cast<std::int32_t> (ratio) : 0;
    // With fewer than two frames there is no slope to take; the single tap passes the newest value
    // through.
    if (m < 2)
        return { 1.0f };
    const std::int32_t c = m / 2;
    std::vector<float> k (static_cast<std::size_t> (2 * c + 1));
    float magnitude = 0.0f;
    for (std::int32_t j = 0; j <= 2 * c; ++j)
    {
        // Hamming-weighted ramp, positive for new values and negative for old ones. A ratio of 4.5
        // gives m = 4, c = 2 and the raw taps 0.16, 0.54, 0, -0.54, -0.16. Dividing by twice their
        // magnitude, 2.8, makes the absolute values add up to 0.5; a constant input gives zero.
        const float window = 0.54f + 0.46f * std::cos (twoPi * static_cast<float> (j - c) / static_cast<float> (2 * c));
        k[static_cast<std::size_t> (j)] = static_cast<float> (c - j) * window;
        magnitude += std::fabs (k[static_cast<std::size_t> (j)]);
    }
    for (auto& v : k)
        v /= 2.0f * magnitude;
    return k;
}

PitchGenerator::PitchGenerator (const PitchModel& m, const PitchFrameInput& warmUp) : arena (arenaCapacity), model (m)
{
    if (model.isHeuristic != 0)
    {
        if (model.singerCount < 1)
            throw std::invalid_argument ("rule-based pitch model has no singers");
        delayFrames = 0;
        nameState();
        return;
    }
    if (warmUp.frame == nullptr)
        throw std::invalid_argument ("no warm-up frame");
    buildDecoder();

    const auto& net = *decoder.network;
    const std::int32_t n = net.remainingSpans[0];
    const float* frame = warmUp.frame;
    // Repeats one frame to fill the network's history and the rings. The previous pitch is held at
    // frame[0], so the slope settles, and the jitter is zero, so the noise sequence isn't
    // advanced. Only the last result is kept, as the first real step's previous pitch.
    for (std::int32_t i = 0; i < n; ++i)
        lastPitch = decoderStep (frame + PitchModel::networkLeadColumns, networkSinger (warmUp.singer), frame[0],
                                 frame[1], warmUp.control, 0.0f)
                        .pitch;

    // First-order high-pass with its corner at 0.08 of the frame rate; stepNetwork() uses it to
    // keep quick movement while it pulls the pitch to the target.
    const float K1 = std::tan (0.08f * 3.14159265358979f);
    hpB0 = 1.0f / (1.0f + K1);
    hpB1 = -hpB0;
    hpA1 = (1.0f - K1) / (1.0f + K1);
    setLowPass (smoother[0]);
    setLowPass (smoother[1]);
    delayFrames = 0;
    nameState();
}

// A new field that step() changes has to be added here, or restoreState() would leave it at its
// later value.
void PitchGenerator::nameState()
{
    // The decoder's rings live in the arena; what step() changes besides is named here.
    auto& d = decoder;
    snapshot.addArena (arena);
    snapshot.addValue (d.networkState);
    snapshot.addValue (d.slopePosition);
    for (auto* values : { &d.inputs, &d.hidden, &d.outputs, &d.vibratoOffsets })
        snapshot.addVector (*values);
    snapshot.addValue (d.pitchRing);
    snapshot.addValue (d.vibratoRing);
    snapshot.addValue (d.stepCount);
    snapshot.addValue (d.outputCount);
    snapshot.addValue (lastPitch);
    snapshot.addValue (noise);
    snapshot.addValue (vibratoPhase);
    snapshot.addValue (hpX1);
    snapshot.addValue (hpY1);
    snapshot.addValue (nearTargetFrames);
    snapshot.addValue (smoother);
    snapshot.finish();
}

void PitchGenerator::buildDecoder()
{
    auto& d = decoder;
    d.config = model.decoderConfig;
    d.featureCount = model.decoderOutputWidth();
    d.network = &model.streamingNetwork;
    const auto& net = *d.network;

    const std::int32_t g = d.config.horizonFrames;
    if (g < minimumHorizon || g > 4096)
        throw std::invalid_argument ("pitch decoder horizon must be at least 24 frames");
    d.outputCount = net.groupCount > 0 ? net.headWidths[0] : 0;
    if (d.outputCount < g)
        throw std::invalid_argument ("streaming network predicts fewer frames than the horizon");
    d.withOffsets = d.outputCount == 2 * g;

    // One column for each flag that decoderStep() writes after the features; the two must agree.
    // With 30 features and flags 0 and 2 set, the network must take 32.
    const std::int32_t extras = (d.config.inputFlags[2] ? 1 : 0) + (d.config.inputFlags[3] ? 1 : 0)
                                + (d.config.inputFlags[0] ? 1 : 0);
    if (net.inputWidth != 2 || net.conditioningWidth != d.featureCount + extras)
        throw std::invalid_argument ("streaming network does not take the pitch pair and the frame features");
    // decoderStep() divides by high - low when it normalises a pitch.
    if (! (d.config.rangeHigh != d.config.rangeLow))
        throw std::invalid_argument ("pitch decoder range is empty");

    net.createState (d.networkState, arena);
    d.slopeTaps = makeSlopeKernel (d.config.slopeWindowSeconds, model.config.framePeriod());
    // A power of two lets the position wrap by masking: 5 taps get 8 slots and the mask 7.
    const auto depth = powerOfTwoAtLeast (std::max<std::int64_t> (static_cast<std::int64_t> (d.slopeTaps.size()), 2));
    d.slopeHistory = arena.allocateArray<float> (depth);
    std::fill (d.slopeHistory, d.slopeHistory + depth, 0.0f);
    d.slopeMask = static_cast<std::uint32_t> (depth - 1);
    d.slopePosition = 0;

    d.inputs.assign (static_cast<std::size_t> (std::max (net.conditioningWidth, 1)), 0.0f);
    d.hidden.assign (static_cast<std::size_t> (std::max (net.skipWidth, 1)), 0.0f);
    // The blend looks back at most 31 steps. The shortest horizon, 24, already asks for 48 rows.
    const auto ringDepth = powerOfTwoAtLeast (2 * static_cast<std::int64_t> (g));
    makeFrameRing (d.pitchRing, g, ringDepth, arena);
    makeFrameRing (d.vibratoRing, g, ringDepth, arena);
    // The dense step writes every head: room for all of them.
    std::int32_t total = 0;
    for (std::int32_t h = 0; h < net.groupCount; ++h)
        total = std::max (total, net.headOffsets[h] + net.headWidths[h]);
    d.outputs.assign (static_cast<std::size_t> (std::max (total, 1)), 0.0f);
    d.vibratoOffsets.assign (static_cast<std::size_t> (std::max (total, 1)), 0.0f);
    d.stepCount = 0;
}

std::int32_t PitchGenerator::networkSinger (std::int32_t singer) const noexcept
{
    const auto& net = *decoder.network;
    if (net.embeddingWidth <= 0)
        return 0;
    return std::clamp (singer, 0, std::max (net.embeddingCount - 1, 0));
}

PitchGenerator::Blended PitchGenerator::decoderStep (const float* features, std::int32_t singer, float previousPitch,
                                                     float targetPitch, float control, float jitter) noexcept
{
    auto& d = decoder;
    const auto& net = *d.network;
    const float low = d.config.rangeLow, high = d.config.rangeHigh;
    const auto norm = [low, high] (float x) {
        return std::clamp (2.0f * (x - low) / (high - low) - 1.0f, -1.0f, 1.0f);
    };

    std::copy (features, features + d.featureCount, d.inputs.begin());
    std::size_t at = static_cast<std::size_t> (d.featureCount);

    // Stored before the sum, so tap 0 meets the newest value. The unsigned subtraction may wrap
    // below zero; the mask still gives the right slot.
    d.slopeHistory[d.slopePosition & d.slopeMask] = previousPitch;
    float s = 0.0f;
    for (std::size_t j = 0; j < d.slopeTaps.size(); ++j)
        s += d.slopeTaps[j] * d.slopeHistory[(d.slopePosition - static_cast<std::uint32_t> (j)) & d.slopeMask];
    ++d.slopePosition;
    const float pair[2] = { norm (previousPitch), std::tanh (s) + jitter };

    if (d.config.inputFlags[2])
        d.inputs[at++] = norm (targetPitch);
    if (d.config.inputFlags[3])
        d.inputs[at++] = 0.0f;
    if (d.config.inputFlags[0])
        d.inputs[at++] = control;

    net.convStep (d.networkState, pair, d.inputs.data(), d.hidden.data(), 0.0f, singer, -1);
    net.denseStep (d.networkState, d.hidden.data(), 0, d.outputs.data());

    const std::int32_t g = d.config.horizonFrames;
    const float r = high - low;
    float* row = d.outputs.data(); // decoded in place: element i is read before it is overwritten
    if (d.withOffsets)
    {
        // Pitch and offset are interleaved, two values per predicted frame. Raw values from -1 to
        // 1 become low to high for the pitch and -600 to 600 for the offset, so a raw offset of
        // 0.5 is 300.
        for (std::int32_t i = 0; i < g; ++i)
        {
            const float pitch = low + r * (row[2 * i] + 1.0f) / 2.0f;
            const float offset = (row[2 * i + 1] + 1.0f) / 2.0f * 1200.0f - 600.0f;
            d.vibratoOffsets[static_cast<std::size_t> (i)] = offset;
            row[i] = pitch + offset;
        }
    }
    else
    {
        for (std::int32_t i = 0; i < g; ++i)
            row[i] = low + r * (row[i] + 1.0f) / 2.0f;
    }
    d.pitchRing.push (row);
    if (d.withOffsets)
        d.vibratoRing.push (d.vibratoOffsets.data());

    // Element i of the row pushed at step s predicts step s + i, and only rows from multiples of
    // 16 are used. At step 20, q is 4, A is row 16 and B is row 4 - 4 = 0, so B[20] and A[4] both
    // predict step 20 and are mixed half and half. From q = 8 on, A stands alone. The push has to
    // come first because at q = 0 A is the new row.
    const std::int64_t n = d.stepCount;
    const std::int32_t q = static_cast<std::int32_t> (n % 16);
    const float* A = rowStoredAt (d.pitchRing, n - q);
    const float* B = rowStoredAt (d.pitchRing, n - q - 16);
    const float* vA = rowStoredAt (d.vibratoRing, n - q);
    const float* vB = rowStoredAt (d.vibratoRing, n - q - 16);
    Blended result {};
    if (q < 8)
    {
        const float w = static_cast<float> (q) * 0.125f;
        result.pitch = (1.0f - w) * B[q + 16] + w * A[q];
        result.offset = d.withOffsets ? (1.0f - w) * vB[q + 16] + w * vA[q] : 0.0f;
    }
    else
    {
        result.pitch = A[q];
        result.offset = d.withOffsets ? vA[q] : 0.0f;
    }
    ++d.stepCount;
    return result;
}

bool PitchGenerator::step (const PitchFrameInput& in, PitchFrameOutput& out) noexcept
{
    if (in.frame == nullptr)
        return false;
    if (model.isHeuristic != 0)
        stepHeuristic (in, out);
    else
        stepNetwork (in, out);
    return true;
}

void PitchGenerator::stepHeuristic (const PitchFrameInput& in, PitchFrameOutput& out) noexcept
{
    // Negative singers are outside the data model; they take the first block rather than read before the frame.
    const std::int32_t s = std::max (0, std::min (model.singerCount - 1, in.singer));
    const float* b = in.frame + PitchModel::heuristicLeadColumns + PitchModel::heuristicBlockWidth * s;
    const float sum = b[0] + b[3] + b[4] + b[5] + b[6];
    const float sn = std::sin (vibratoPhase);
    const float autoVibrato = b[1] * sn;
    const float manualVibrato = sn * in.vibratoDepth;
    // Advanced after use, so the first frame has a sine of 0. A rate of 5.5 adds 0.0275 turns per
    // 5 ms frame, and fmod keeps the phase small enough for float precision.
    vibratoPhase = std::fmod (b[2] * twoPi * 0.005f + vibratoPhase, twoPi);
    // A non-finite rate would poison the phase for good; restart it instead.
    if (! std::isfinite (vibratoPhase))
        vibratoPhase = 0.0f;
    out.pitchCents = (autoVibrato + sum) + manualVibrato;
    out.autoVibratoCents = autoVibrato;
    out.manualVibratoCents = manualVibrato;
    out.transitionCents = b[4];
    out.unitOffsetCents = b[3] + b[6];
    out.spareTermCents = b[5];
}

void PitchGenerator::stepNetwork (const PitchFrameInput& in, PitchFrameOutput& out) noexcept
{
    const float* frame = in.frame;
    // NaN is replaced first because clamp would let it through.
    const float a = std::clamp (std::isnan (in.noiseAmount) ? 0.0f : in.noiseAmount, 0.0f, 1.0f);
    // Drawn even when the amount is 0, so the noise sequence depends only on the number of frames.
    const float jitter = static_cast<float> (NormalNoise::next (noise, 0.0, 1.0) * static_cast<double> (a * 5.0f));

    const float b = frame[0];
    const auto [u, t] = decoderStep (frame + PitchModel::networkLeadColumns, networkSinger (in.singer), lastPitch, b,
                                     in.control, jitter);
    // Shaping and smoothing work on the pitch without its vibrato offset; t is added back at the
    // end, so they don't flatten the vibrato.
    const float g = u - t;

    const float k = std::round (frame[10]);
    const float l = std::max (0.0f, frame[11]);
    const float h = frame[12];
    float x;
    if ((k == 1.0f || k == 2.0f) && l >= 0.0f && l < h)
    {
        // D is the pull towards the target b. For h = 0.5, o is 0.3 and E is 0.4: D rises as a
        // square up to 0.3, stays 1 until 0.4 and falls to 0 at 0.5. At l = 0.15 it is 0.25. Since
        // l < h makes h positive, neither o nor h - E is zero.
        const float o = std::min (0.6f * h, std::max (0.1f, (0.6f - std::max (0.0f, 0.2f - h)) * h));
        // A new stretch starts: the near-target count and the filter memory carry nothing over
        // from the one before.
        if (l < 0.005f)
        {
            nearTargetFrames = 0;
            hpX1 = g;
            hpY1 = g;
        }
        const float C = hpB0 * g + hpB1 * hpX1 + hpA1 * hpY1;
        hpX1 = g;
        hpY1 = C;
        float D;
        if (l < o)
        {
            D = (l / o) * (l / o);
            if (g > b && ! (frame[23] > 0.5f))
                D = std::min (1.0f, D + 0.6f);
        }
        else
        {
            const float E = std::max (0.65f * h, std::min (h - 0.1f, 0.8f * h));
            D = l < E ? 1.0f : std::sqrt (std::max (0.0f, 1.0f - (l - E) / (h - E)));
        }
        // Eases the pull in short stretches once the pitch is near its target: after 2 frames D is
        // scaled by 0.81, after 5 by about 0.59.
        if (h < 0.25f && frame[15] > 0.5f && nearTargetFrames >= 2)
            D = D * std::pow (0.9f, static_cast<float> (nearTargetFrames));
        // With g = 100, b = 60 and D = 0.25 the first part is 90; the high-passed detail comes on
        // top.
        x = (g - (g - b) * D) + std::min (l, D) * C;
    }
    else
    {
        // Outside a stretch only an excess over the target is cut, to 30 percent: 110 over 100
        // becomes 103.
        x = g > b ? g - 0.7f * (g - b) : g;
    }

    // Both sections run on every frame, whichever branch set x, so their memory has no gaps.
    const float y = smoother[0].process (x);
    const float y2 = smoother[1].process (y);
    out.pitchCents = t + y2;
    out.autoVibratoCents = t;
    out.manualVibratoCents = 0.0f;
    // Counts the near frames since the last reset, not an unbroken run, and stops at the largest
    // int32 instead of overflowing.
    if (std::fabs (y2 - b) < 10.0f && nearTargetFrames < 0x7fffffff)
        ++nearTargetFrames;
    lastPitch = out.pitchCents;
}
} // namespace Tvk
