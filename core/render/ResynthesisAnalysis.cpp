/*
 * Turns a stream of samples into rows of band levels, one new row per analysis. Set-up fixes the
 * window, the transform and two power-of-two rings, and must come first. Samples go into one ring;
 * each analysis reads the newest window from it, adds a row to the other ring and copies the
 * latest rows out. Both rings are addressed by free-running unsigned counters under a mask, so a
 * counter may wrap without a reset.
 */
#include "core/render/ResynthesisAnalysis.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/render/RealFft.h"

#include "core/nn/NetworkState.h"

namespace Tvk
{
namespace
{
constexpr double kPi = 3.14159265358979323846;


bool isPowerOfTwo (std::int32_t n) noexcept
{
    return n > 0 && (n & (n - 1)) == 0;
}
} // namespace

std::vector<float> InputAnalyzer::analysisWindow (std::int32_t length, std::int32_t taper)
{
    std::vector<double> w (static_cast<std::size_t> (length), 0.0);
    if (taper < 0)
    {
        for (std::int32_t i = 0; i < length; ++i)
            w[static_cast<std::size_t> (i)] = 0.5 - 0.5 * std::cos (2.0 * kPi * i / length);
    }
    else
    {
        // The fall starts at 1 where the rise would arrive: length 8 and taper 2 give six rising
        // points, then 1 and 0.5.
        const std::int32_t rise = length - taper;
        for (std::int32_t i = 0; i < rise; ++i)
            w[static_cast<std::size_t> (i)] = 0.5 - 0.5 * std::cos (kPi * i / rise);
        for (std::int32_t i = 0; i < taper; ++i)
            w[static_cast<std::size_t> (rise + i)] = 0.5 + 0.5 * std::cos (kPi * i / taper);
    }
    double sum = 0.0;
    for (double v : w)
        sum += v;
    std::vector<float> out (w.size());
    // Dividing by half the sum lets a sine of amplitude 1 centred on a bin read about 1, which is
    // 0 dB.
    for (std::size_t i = 0; i < w.size(); ++i)
        out[i] = static_cast<float> (w[i] / (0.5 * sum));
    return out;
}

void InputAnalyzer::prepare (const MelConfig& config, std::int32_t framesBefore, std::int32_t framesAfter)
{
    const std::int32_t L = config.windowLength;
    // A taper as long as the window would leave no rise to divide by. The negated comparison also
    // rejects a NaN sample rate.
    if (config.hop < 1 || L < 2 || ! isPowerOfTwo (config.fftSize) || config.fftSize > 16384 || L > config.fftSize
        || config.taperLength >= L || config.bandCount < 1 || ! (config.sampleRate > 0.0f) || framesBefore < 0
        || framesAfter < 1)
        throw std::invalid_argument ("The analysis settings cannot be used for the input analysis.");

    config_ = config;
    fftSize_ = config.fftSize;
    before_ = framesBefore;
    after_ = framesAfter;
    direct_ = config.bandCount == fftSize_ / 2 + 1;
    if (! direct_)
        FrameSynthesizer::layoutBands (layout_, config_);

    dft_.setup (fftSize_, fftSize_);
    window_ = analysisWindow (L, config.taperLength);

    ring_.assign (static_cast<std::uint32_t> (powerOfTwoAtLeast (static_cast<std::int64_t> (config.hop + L - 1))), 0.0f);
    ringMask_ = static_cast<std::uint32_t> (ring_.size()) - 1;
    written_ = 0;
    magnitudes_.assign (static_cast<std::size_t> (fftSize_ / 2 + 1), 0.0f);

    const auto depth = static_cast<std::uint32_t> (powerOfTwoAtLeast (static_cast<std::int64_t> (framesBefore + framesAfter + 1)));
    // Rows start at the floor level, so the first stacks are padded with floor rows.
    rows_.assign (static_cast<std::size_t> (depth) * static_cast<std::size_t> (config.bandCount), config.minLevelDb);
    rowMask_ = depth - 1;
    rowCount_ = 0;
}

void InputAnalyzer::push (float sample) noexcept
{
    ring_[written_ & ringMask_] = sample;
    ++written_;
}

void InputAnalyzer::analyze (float* out) noexcept
{
    float* data = dft_.work;
    // The newest window of samples, zero-padded to the transform length.
    const auto L = static_cast<std::int32_t> (window_.size());
    // Until a full window has been pushed, this wraps to slots that are still zero.
    const std::uint32_t start = written_ - static_cast<std::uint32_t> (L);
    for (std::int32_t i = 0; i < L; ++i)
        data[i] = ring_[(start + static_cast<std::uint32_t> (i)) & ringMask_] * window_[static_cast<std::size_t> (i)];
    // The transform works in place and leaves fftSize / 2 + 1 complex pairs, hence the two extra
    // floats.
    std::fill (data + L, data + fftSize_ + 2, 0.0f);
    RealFft::transform (dft_, fftSize_, 0);
    for (std::int32_t k = 0; k <= fftSize_ / 2; ++k)
        magnitudes_[static_cast<std::size_t> (k)] = std::hypot (data[2 * k], data[2 * k + 1]);

    const auto bands = static_cast<std::size_t> (config_.bandCount);
    float* row = rows_.data() + static_cast<std::size_t> (rowCount_ & rowMask_) * bands;
    if (direct_)
    {
        // Adding the floor keeps the logarithm finite: a silent bin reads minLevelDb.
        const float floor = std::pow (10.0f, config_.minLevelDb / 20.0f);
        for (std::size_t k = 0; k < bands; ++k)
            row[k] = 20.0f * std::log10 (magnitudes_[k] + floor);
    }
    else
    {
        FrameSynthesizer::filterbankToDb (layout_, magnitudes_.data(), row, false);
    }
    // Keeps NaN and infinite levels out of the stored rows, which later calls copy out again.
    for (std::size_t k = 0; k < bands; ++k)
        if (! std::isfinite (row[k]))
            row[k] = -140.0f;
    ++rowCount_;

    for (std::int32_t r = 0; r < after_; ++r)
    {
        // The counter has already moved past the new row: at 10 with three rows wanted, rows 7, 8
        // and 9 are copied.
        const std::uint32_t index = rowCount_ - static_cast<std::uint32_t> (after_) + static_cast<std::uint32_t> (r);
        std::copy_n (rows_.data() + static_cast<std::size_t> (index & rowMask_) * bands, bands,
                     out + static_cast<std::size_t> (r) * bands);
    }
}
} // namespace Tvk
