#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstddef>
#include <map>
#include <vector>

namespace Zel::lrva
{

/** The parts of the VST3 client extensions that JUCE 7 lacks, in the shape later
    JUCE versions give them: compatible classes and parameter-identifier remapping. */
struct VST3ClientExtensionsCompat : public juce::VST3ClientExtensions
{
    using InterfaceId = std::array<std::byte, 16>;

    /** Classes this plug-in can stand in for. */
    virtual std::vector<InterfaceId> getCompatibleClasses() const { return {}; }

    /** For a class this plug-in replaces: host parameter id of that class -> current parameter id. */
    virtual std::map<uint32_t, juce::String> getCompatibleParameterIds (const InterfaceId&) const { return {}; }

    /** The host parameter id the VST3 client gives a JUCE parameter id. */
    static uint32_t convertJuceParameterId (const juce::String& parameterId, bool studioOneCompatible = true)
    {
        auto hash = static_cast<uint32_t> (parameterId.hashCode());

        if (studioOneCompatible)
            hash &= 0x7fffffffu;

        return hash;
    }
};

} // namespace Zel::lrva
