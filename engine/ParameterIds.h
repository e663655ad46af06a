#pragma once
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

/** Identifiers of the plug-in's parameters and of the parameter-state trees. */
namespace Zel::lrva::ParamID
{
// Public parameters, in the order the host sees them.
inline const juce::Identifier SingingStyle   { "SingingStyle" };
inline const juce::Identifier Formant        { "Formant" };
inline const juce::Identifier Attack         { "Attack" };
inline const juce::Identifier Air            { "Air" };
inline const juce::Identifier Transpose      { "Transpose" };
inline const juce::Identifier FineTune       { "FineTune" };
inline const juce::Identifier PitchbendRange { "PitchbendRange" };
inline const juce::Identifier Power          { "Power" };
inline const juce::Identifier VibratoAuto    { "Vibrato Auto" };
inline const juce::Identifier VibratoManual  { "Vibrato Manual" };
inline const juce::Identifier Presence       { "Presence" };
inline const juce::Identifier Output         { "Output" };
inline const juce::Identifier GuideTone      { "GuideTone" };

// Private parameters, never seen by the host.
inline const juce::Identifier PitchShift     { "PitchShift" };
inline const juce::Identifier Kero           { "Kero" };
inline const juce::Identifier Fuzzy          { "Fuzzy" };
inline const juce::Identifier Timing         { "Timing" };
inline const juce::Identifier KeepVoicing    { "KeepVoicing" };
inline const juce::Identifier Voice          { "Voice" };
inline const juce::Identifier Style          { "Style" };

// The one earlier parameter that was renamed ("Vibrato" became "Vibrato Auto").
inline const juce::Identifier Vibrato        { "Vibrato" };
} // namespace Zel::lrva::ParamID

/** Types and properties of the parameter-state trees. */
namespace Zel::lrva::ParamTree
{
inline const juce::Identifier publicStateType  { "Parameters" };
inline const juce::Identifier privateStateType { "lirava_private" };
inline const juce::Identifier PARAM   { "PARAM" };
inline const juce::Identifier id      { "id" };
inline const juce::Identifier value   { "value" };
inline const juce::Identifier version { "version" };

/** The parameter-state version this build writes. */
constexpr int currentVersion = 2;
} // namespace Zel::lrva::ParamTree
