#pragma once
#include <cstdint>
#include <vector>

namespace Tvk
{
/** Configuration record of a sequence-network model (pitch and timbre models); copied whole into the model. */
struct ModelConfig
{
    float pitchRangeLow = 0.0f;
    float pitchRangeHigh = 0.0f;
    float minDuration = 0.0f;
    float maxDuration = 0.0f;
    std::int32_t hopSize = 0;
    float sampleRate = 0.0f;
    std::int32_t kindWidth = 0;
    std::int32_t kind = 0;
    std::int32_t branchEnabled = 1;
    std::vector<float> synthTable;
    float slopeScale = 0.0f; // when the file has none
    bool extraInput = false;
    bool phaseInput = false;
    std::int32_t firstPitchInputMode = 0;
    std::int32_t secondPitchInputMode = 2;
    std::int32_t relativeInputCountA = 0;
    std::int32_t relativeInputCountB = 0;
    std::int32_t outputStep = 1;
    std::int32_t precedingContext = 0;
    std::int32_t followingContext = 0;
    std::int32_t trailingOutputs = 0;
    bool withMarkFlag = false;
    bool blockLayout = false;
    bool reservedFlag = false;
    std::int32_t valueClasses = 0;
    /** Further analysis frames the resynthesis engine keeps in its history (A). */
    std::int32_t spareIntA = 0;
    /** Analysis frames stacked into one input of the timbre model's analysis network (B). */
    std::int32_t spareIntB = 1;

    /** Seconds per frame, computed as the models do (int over float). */
    float framePeriod() const noexcept { return static_cast<float> (hopSize) / sampleRate; }
};
} // namespace Tvk
