#pragma once
#include <cstdint>
#include <vector>

#include "core/render/Dft.h"
#include "core/render/FrameSynthesizer.h"
#include "core/render/MelConfig.h"

namespace Tvk
{
/**
    The resynthesis engine's spectral analysis of its input: once per hop the
    newest window of samples is windowed, transformed and mapped to band
    levels in dB (through the configuration's mel bands, or straight from the
    bins when there are as many bands as bins). The newest rows are kept so a
    stack of consecutive frames can be handed out, oldest first.
    Sized at set-up; analyze() allocates nothing.
*/
class InputAnalyzer
{
public:
    /** Throws std::invalid_argument for settings it cannot analyse with; "malloc failed." when out of memory. */
    void prepare (const MelConfig& config, std::int32_t framesBefore, std::int32_t framesAfter);

    void push (float sample) noexcept;

    /** Analyses the newest window; out receives framesAfter rows of bandCount levels, oldest first. */
    void analyze (float* out) noexcept;

    /** The analysis window (sums to 2); the transform pads it with zeros. */
    const std::vector<float>& window() const noexcept { return window_; }
    std::int32_t bands() const noexcept { return config_.bandCount; }
    std::int32_t framesAfter() const noexcept { return after_; }
    bool mapsBinsDirectly() const noexcept { return direct_; }
    const MelConfig& config() const noexcept { return config_; }

    /** The window shape for a length and taper: periodic Hann (taper < 0) or a Hann rise into a half-cosine fall. */
    static std::vector<float> analysisWindow (std::int32_t length, std::int32_t taper);

private:
    MelConfig config_;
    BandLayout layout_;
    Dft dft_;
    std::vector<float> window_;
    std::vector<float> ring_;
    std::uint32_t ringMask_ = 0;
    std::uint32_t written_ = 0;
    std::vector<float> magnitudes_;
    std::vector<float> rows_;
    std::uint32_t rowMask_ = 0;
    std::uint32_t rowCount_ = 0;
    std::int32_t before_ = 0;
    std::int32_t after_ = 0;
    std::int32_t fftSize_ = 0;
    bool direct_ = false;
};
} // namespace Tvk
