#pragma once
#include <cstdint>
#include <vector>

#include "core/render/Dft.h"

namespace Tvk
{
/**
    The resynthesis engine's input level: A-weighted power of the newest 1024
    samples mapped from -60..0 dB to [-1, 1], kept in a ring so that a value
    lined up with the delayed analysis can be read back.
*/
class LevelMeter
{
public:
    static constexpr std::int32_t windowLength = 1024;
    static constexpr std::int32_t binCount = windowLength / 2 + 1;
    static constexpr std::int32_t weightCount = 513;

    /** The weighting curve in dB, one value per 31.25 Hz from 0 to 16000 Hz. */
    static const float* weightTableDb() noexcept;

    /** The curve at a fractional table position (clamped to the table), linearly interpolated. */
    static float weightDbAt (double position) noexcept;

    /** Sizes the rings, the weights and the transform; the read-back lags delayFrames values. Throws "malloc failed.". */
    void prepare (std::int32_t hop, std::int32_t delayFrames, float sampleRate);

    /** Takes one input sample. */
    void push (float sample) noexcept;

    /** The newest 1024 samples times the unit-energy Hann window, oldest first, into out. */
    void windowedInput (float* out) const noexcept;

    /**
        The level of a spectrum of the windowed input (binCount interleaved
        complex bins of a 1024-point transform): the weighted power mapped to
        [-1, 1], -1 when it is below the smallest normal float.
    */
    float levelOfSpectrum (const float* bins) const noexcept;

    struct Reading
    {
        float delayed;
        float current;
    };

    /** Stores a new level and returns it with the one delayFrames back. */
    Reading store (float level) noexcept;

    /** Measures the newest 1024 samples and stores their level. */
    Reading measure() noexcept;

    std::int32_t delay() const noexcept { return delay_; }
    const std::vector<float>& binWeights() const noexcept { return weights_; }

private:
    Dft dft_;
    float sampleRate_ = 0.0f;
    std::int32_t hop_ = 0;
    std::vector<float> window_;
    std::vector<float> ring_;
    std::uint32_t ringMask_ = 0;
    std::uint32_t written_ = 0;
    std::vector<float> weights_;
    std::vector<float> levels_;
    std::uint32_t levelMask_ = 0;
    std::uint32_t levelCount_ = 0;
    std::int32_t delay_ = 0;
};
} // namespace Tvk
