#pragma once
#include <cstdint>
#include <vector>

#include <picojson.h>

namespace Tvk
{
/** Settings of one short-time spectral analysis on a mel-type scale. */
struct MelConfig
{
    float sampleRate = 0.0f;
    /** Level floor in dB (a power level when isPower is set). */
    float minLevelDb = 0.0f;
    std::int32_t hop = 0;
    std::int32_t fftSize = 0;
    std::int32_t windowLength = 0;
    /** Negative: a plain Hann window; otherwise the falling taper's length. */
    std::int32_t taperLength = 0;
    /** One of kModeStandard, kModeExtended, kModePlain. */
    std::int32_t modeCode = 0;
    float minFrequency = 0.0f;
    float maxFrequency = 0.0f;
    std::int32_t bandCount = 0;
    bool isPower = false;
    /** 0 Slaney mel, 1 HTK mel, 2 all-pass warping by warpAlpha. */
    std::int32_t scaleKind = 0;
    float warpAlpha = 0.0f;
    std::vector<float> bandValues;

    static constexpr std::int32_t kModeStandard = 1;
    static constexpr std::int32_t kModeExtended = 15;
    static constexpr std::int32_t kModePlain = 0;

    static constexpr std::int32_t kScaleSlaney = 0;
    static constexpr std::int32_t kScaleHtk = 1;
    static constexpr std::int32_t kScaleWarped = 2;

    /**
        The settings used when a file gives none. A default-constructed record
        (as made when a list grows) is all zero instead.
    */
    static MelConfig defaults();

    /**
        Resets the destination to the defaults, then takes every member present
        in the object. A member of the wrong JSON type throws LoadError.
    */
    static void read (MelConfig& destination, const picojson::object& object);
};
} // namespace Tvk
