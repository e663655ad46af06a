#include "engine/MidiControlMap.h"
#include "engine/SynthRTEngine.h"

namespace Zel::lrva
{

juce::String getMidiControlledParameterId (int controllerNumber)
{
    switch (controllerNumber)
    {
        case 1:  return SynthRTEngine::ParameterID::VibratoManual.toString();
        case 7:  return SynthRTEngine::ParameterID::OutGain.toString();
        case 11: return SynthRTEngine::ParameterID::Power.toString();
        default: return "null";
    }
}

std::unique_ptr<MidiControlMap> createMidiControlMap()
{
    auto map = std::make_unique<MidiControlMap>();
    for (const auto* id : { &SynthRTEngine::ParameterID::Power,
                            &SynthRTEngine::ParameterID::VibratoManual,
                            &SynthRTEngine::ParameterID::OutGain })
        map->try_emplace (id->toString(), id->toString());

    map->try_emplace ("dummy");
    return map;
}

} // namespace Zel::lrva
