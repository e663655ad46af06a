#pragma once
#include <array>

#include "engine/SynthRTEngine.h"

namespace Zel::SynthRT
{
/** The 17 engine parameter identifiers in their fixed order; the frontend maps each to a plug-in parameter. */
inline const std::array<const juce::Identifier*, 17> kEngineParameterIds {
    &SynthRTEngine::ParameterID::Air,          &SynthRTEngine::ParameterID::Attack,
    &SynthRTEngine::ParameterID::Formant,      &SynthRTEngine::ParameterID::Fuzzy,
    &SynthRTEngine::ParameterID::KeepVoicing,  &SynthRTEngine::ParameterID::Kero,
    &SynthRTEngine::ParameterID::Key,          &SynthRTEngine::ParameterID::MIDIPitchbendRange,
    &SynthRTEngine::ParameterID::OutGain,      &SynthRTEngine::ParameterID::Power,
    &SynthRTEngine::ParameterID::PitchShift,   &SynthRTEngine::ParameterID::Presence,
    &SynthRTEngine::ParameterID::SingerStyle,  &SynthRTEngine::ParameterID::Timing,
    &SynthRTEngine::ParameterID::Tuning,       &SynthRTEngine::ParameterID::VibratoAuto,
    &SynthRTEngine::ParameterID::VibratoManual,
};
} // namespace Zel::SynthRT
