#pragma once
#include <cstdint>
#include <string>

#include "engine/resources/CoreModelCalls.h"

namespace Zel::SynthRT::Resource
{
/**
    Sizes the audio path is built for. A model whose frames would not fit is
    refused when its resource is built, never discovered on the audio thread.
*/
namespace RenderLimits
{
constexpr std::int32_t sampleRate = 32000;      ///< the frame supplier renders at this rate
constexpr std::int32_t hop = 160;               ///< samples per rendered frame
constexpr std::int32_t renderOutputFloats = 512; ///< the render call's output block
constexpr std::int32_t breathOffset = 256;      ///< where the breath part starts in that block
constexpr std::int32_t maxPitchDim = 1024;      ///< floats per pitch row the supplier can hold
constexpr std::int32_t maxTimbreDim = 1024;     ///< floats per timbre row the supplier can hold
constexpr std::int32_t minPitchDim = 2;         ///< pitch rows carry at least the two lead columns
} // namespace RenderLimits

/** Empty when the pitch model fits the audio path, else the reason it does not. */
std::string checkPitchModelInfo (const Core::PitchModelInfo& info);

/** Empty when the timbre model fits the audio path, else the reason it does not. */
std::string checkTimbreModelInfo (const Core::TimbreModelInfo& info);
} // namespace Zel::SynthRT::Resource
