/*
 * Measures how loud the newest input is, as a weighted power in the frequency domain. prepare()
 * builds the window, the per-bin weights and two power-of-two rings. After that push() fills the
 * sample ring, and measure() windows its newest part, transforms it in place, reduces the bins to
 * one level and stores that. The level ring lets each reading carry an older level beside the new
 * one.
 */
#include "core/render/ResynthesisLevel.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/render/RealFft.h"

#include "core/nn/NetworkState.h"

namespace Tvk
{
namespace
{
constexpr double kPi = 3.14159265358979323846;

/** The A-weighting curve at the nominal third-octave frequencies (IEC 61672), dB. */
struct ThirdOctave
{
    double hz;
    double db;
};
constexpr ThirdOctave kThirdOctaves[] = {
    { 10, -70.4 },   { 12.5, -63.4 }, { 16, -56.7 },   { 20, -50.5 },    { 25, -44.7 },    { 31.5, -39.4 },
    { 40, -34.6 },   { 50, -30.2 },   { 63, -26.2 },   { 80, -22.5 },    { 100, -19.1 },   { 125, -16.1 },
    { 160, -13.4 },  { 200, -10.9 },  { 250, -8.6 },   { 315, -6.6 },    { 400, -4.8 },    { 500, -3.2 },
    { 630, -1.9 },   { 800, -0.8 },   { 1000, 0.0 },   { 1250, 0.6 },    { 1600, 1.0 },    { 2000, 1.2 },
    { 2500, 1.3 },   { 3150, 1.2 },   { 4000, 1.0 },   { 5000, 0.5 },    { 6300, -0.1 },   { 8000, -1.1 },
    { 10000, -2.5 }, { 12500, -4.3 }, { 16000, -6.6 }, { 20000, -9.3 },
};

/** The curve between the third-octave points, linear in frequency; the table's 0 Hz value stands apart. */
double thirdOctaveDb (double hz) noexcept
{
    if (hz <= 0.0)
        return -73.7;
    const auto* first = std::begin (kThirdOctaves);
    const auto* last = std::end (kThirdOctaves) - 1;
    if (hz <= first->hz)
        return first->db;
    // Finds the first segment whose upper end reaches hz. For 31.25 Hz that is 25 to 31.5 Hz,
    // giving -44.7 + 6.25 / 6.5 * 5.3, about -39.6 dB.
    for (const auto* p = first; p < last; ++p)
        if (hz <= p[1].hz)
            return p->db + (hz - p->hz) / (p[1].hz - p->hz) * (p[1].db - p->db);
    return last->db;
}

struct WeightTable
{
    float db[LevelMeter::weightCount];
    WeightTable() noexcept
    {
        for (int k = 0; k < LevelMeter::weightCount; ++k)
            db[k] = static_cast<float> (thirdOctaveDb (k * 31.25));
    }
};

} // namespace

const float* LevelMeter::weightTableDb() noexcept
{
    // Built on the first call and shared by all meters. prepare() reads it through weightDbAt(),
    // so the table exists before any measuring starts.
    static const WeightTable table;
    return table.db;
}

float LevelMeter::weightDbAt (double position) noexcept
{
    const float* t = weightTableDb();
    // Written as a negation so that NaN also takes the first entry instead of reaching the integer
    // cast.
    if (! (position > 0.0))
        return t[0];
    // Stops at the last entry because the interpolation below reads t[d + 1].
    if (position >= weightCount - 1)
        return t[weightCount - 1];
    const auto d = static_cast<std::int32_t> (position);
    const auto frac = static_cast<float> (position - d);
    return t[d] + (t[d + 1] - t[d]) * frac;
}

void LevelMeter::prepare (std::int32_t hop, std::int32_t delayFrames, float sampleRate)
{
    dft_.setup (windowLength, windowLength);
    sampleRate_ = sampleRate;
    hop_ = hop;
    // Room for a full window plus a hop, rounded up so that masking can replace a modulo: hop 256
    // needs 1279 and gets 2048.
    ring_.assign (static_cast<std::uint32_t> (powerOfTwoAtLeast (static_cast<std::int64_t> (hop + windowLength - 1))), 0.0f);
    ringMask_ = static_cast<std::uint32_t> (ring_.size()) - 1;
    written_ = 0;

    window_.resize (windowLength);
    double energy = 0.0;
    for (int i = 0; i < windowLength; ++i)
    {
        // Dividing by windowLength, not windowLength - 1, gives the periodic Hann window. Scaling
        // by the root of its summed squares then makes the window energy 1, so the level does not
        // depend on the window's own gain.
        const double w = 0.5 - 0.5 * std::cos (2.0 * kPi * i / windowLength);
        window_[static_cast<std::size_t> (i)] = static_cast<float> (w);
        energy += w * w;
    }
    const double scale = 1.0 / std::sqrt (energy);
    for (auto& w : window_)
        w = static_cast<float> (w * scale);

    weights_.resize (binCount);
    for (int k = 0; k < binCount; ++k)
    {
        // Bin k lies at k * sampleRate / 1024 Hz and table entries are 31.25 Hz apart, which
        // reduces to this ratio. At 48000 Hz bin 100 is 4687.5 Hz, position 150; bins above 16000
        // Hz take the last entry.
        const double db = weightDbAt (static_cast<double> (k) * sampleRate / 32000.0);
        weights_[static_cast<std::size_t> (k)] = static_cast<float> (std::pow (10.0, 1.6 * db));
    }

    delay_ = std::max (delayFrames, 0);
    levels_.assign (static_cast<std::uint32_t> (powerOfTwoAtLeast (static_cast<std::int64_t> (delay_) + 2)), 0.0f);
    levelMask_ = static_cast<std::uint32_t> (levels_.size()) - 1;
    levelCount_ = 0;
}

void LevelMeter::push (float sample) noexcept
{
    ring_[written_ & ringMask_] = sample;
    ++written_;
}

void LevelMeter::windowedInput (float* out) const noexcept
{
    // The unsigned subtraction may wrap before 1024 samples have arrived; the mask still yields
    // valid slots, which hold the zeros from prepare().
    const std::uint32_t start = written_ - static_cast<std::uint32_t> (windowLength);
    for (int i = 0; i < windowLength; ++i)
        out[i] = ring_[(start + static_cast<std::uint32_t> (i)) & ringMask_] * window_[static_cast<std::size_t> (i)];
}

float LevelMeter::levelOfSpectrum (const float* bins) const noexcept
{
    double energy = 0.0;
    for (int k = 0; k < binCount; ++k)
    {
        const double re = bins[2 * k];
        const double im = bins[2 * k + 1];
        if (std::isinf (re) || std::isinf (im))
        {
            // Pins the result to the top of the range, since a NaN from another bin would
            // otherwise turn the sum into NaN and report silence.
            energy = std::numeric_limits<double>::infinity();
            break;
        }
        // The spectrum holds just the non-negative frequencies, so each bin counts twice for its
        // mirror image, except 0 Hz and the Nyquist bin, which have none.
        const double c = (k == 0 || k == binCount - 1) ? 1.0 : 2.0;
        energy += c * weights_[static_cast<std::size_t> (k)] * (re * re + im * im);
    }
    const double mean = energy / windowLength;
    // Catches NaN as well as tiny or zero power, and keeps the logarithm away from zero.
    if (! (mean >= std::numeric_limits<float>::min()))
        return -1.0f;
    // A mean of -54 dB maps to -1, -24 dB to 0 and 6 dB to 1; anything outside is clamped.
    const double value = (10.0 * std::log10 (mean) - 6.0 + 60.0) * 2.0 / 60.0 - 1.0;
    return static_cast<float> (std::clamp (value, -1.0, 1.0));
}

LevelMeter::Reading LevelMeter::store (float level) noexcept
{
    levels_[levelCount_ & levelMask_] = level;
    // Reading after the write makes a delay of 0 return the new level. Until delay_ earlier levels
    // exist, this returns the ring's initial 0.
    const float delayed = levels_[(levelCount_ - static_cast<std::uint32_t> (delay_)) & levelMask_];
    ++levelCount_;
    return { delayed, level };
}
} // namespace Tvk

namespace Tvk
{
LevelMeter::Reading LevelMeter::measure() noexcept
{
    windowedInput (dft_.work);
    RealFft::transform (dft_, windowLength, 0);
    return store (levelOfSpectrum (dft_.work));
}
} // namespace Tvk
