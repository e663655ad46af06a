/*
 * Keeps a fixed set of parameter ids with their controller state, and turns a controller number
 * into such an id. The constructor builds the entries and lookups scan them in order. In the map
 * createMidiControlMap builds, the id "null" has no entry, so atOrDummy answers it with the
 * fallback.
 */
#include "engine/MidiControlMap.h"
#include "engine/SynthRTEngine.h"

#include <stdexcept>

namespace Zel::lrva
{

namespace
{
const juce::String dummyId { "dummy" };
} // namespace

MidiControlMap::MidiControlMap (const juce::StringArray& controlledIds)
{
    // A repeated id is skipped, so { A, B, A } gives entries A and B, then "dummy".
    for (const auto& id : controlledIds)
        if (! contains (id))
            entries.emplace_back (id, id);

    if (! contains (dummyId))
        entries.emplace_back (dummyId, juce::String());
}

MidiControlState* MidiControlMap::find (const juce::String& id) noexcept
{
    for (auto& entry : entries)
        if (entry.id == id)
            return &entry.state;
    return nullptr;
}

const MidiControlState* MidiControlMap::find (const juce::String& id) const noexcept
{
    // The cast only lets both versions share one search; the non-const find changes nothing.
    return const_cast<MidiControlMap&> (*this).find (id);
}

MidiControlState& MidiControlMap::at (const juce::String& id)
{
    if (auto* state = find (id))
        return *state;
    throw std::out_of_range ("map::at:  key not found");
}

const MidiControlState& MidiControlMap::at (const juce::String& id) const
{
    return const_cast<MidiControlMap&> (*this).at (id);
}

MidiControlState& MidiControlMap::atOrDummy (const juce::String& id)
{
    if (auto* state = find (id))
        return *state;
    // The constructor guarantees a "dummy" entry, so this at() finds one and does not throw.
    return at (dummyId);
}

const juce::String& getMidiControlledParameterId (int controllerNumber)
{
    // The function statics are built once, on the first call, and later calls hand out references
    // to the same strings.
    static const juce::String vibratoManual = SynthRTEngine::ParameterID::VibratoManual.toString();
    static const juce::String outGain = SynthRTEngine::ParameterID::OutGain.toString();
    static const juce::String power = SynthRTEngine::ParameterID::Power.toString();
    static const juce::String none { "null" };

    switch (controllerNumber)
    {
        case 1:  return vibratoManual;
        case 7:  return outGain;
        case 11: return power;
        default: return none;
    }
}

std::unique_ptr<MidiControlMap> createMidiControlMap()
{
    return std::make_unique<MidiControlMap> (juce::StringArray { SynthRTEngine::ParameterID::Power.toString(),
                                                                 SynthRTEngine::ParameterID::VibratoManual.toString(),
                                                                 SynthRTEngine::ParameterID::OutGain.toString() });
}

} // namespace Zel::lrva
