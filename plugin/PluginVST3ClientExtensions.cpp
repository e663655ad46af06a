/*
 * Answers a VST3 host's interface queries through an owned support object, and names the current
 * parameter that stands in for an earlier one. A query goes to the support object when there is
 * one and to the base class otherwise; only the support object's results are narrowed to 0 or 1 on
 * the way back. The parameter remap uses neither and depends on the class id alone.
 */
#include "plugin/PluginVST3ClientExtensions.h"

namespace Zel::lrva
{

namespace
{
    // Identifiers of the earlier parameter version; of these only "Vibrato" was renamed.
    const juce::Identifier earlierSingingStyle { "SingingStyle" }, earlierFormant { "Formant" },
        earlierAttack { "Attack" }, earlierAir { "Air" }, earlierTranspose { "Transpose" },
        earlierFineTune { "FineTune" }, earlierPitchbendRange { "PitchbendRange" }, earlierPower { "Power" },
        earlierVibrato { "Vibrato" }, earlierPresence { "Presence" }, earlierOutput { "Output" },
        earlierGuideTone { "GuideTone" }, earlierFuzzy { "Fuzzy" }, earlierKero { "Kero" },
        earlierKeepVoicing { "KeepVoicing" }, earlierPitchShift { "PitchShift" }, earlierTiming { "Timing" },
        earlierVoice { "Voice" }, earlierStyle { "Style" };

    const char* const vibratoAutoId = "Vibrato Auto";

    // Zero stays zero and every other code, negative ones included, becomes 1: a result of -1
    // reaches the caller as 1.
    int32_t passOn (int32_t result) noexcept { return result == 0 ? 0 : 1; }

    // The array type admits four-character literals only, the fifth char being the terminator.
    // Bytes 0-7 take the prefix, 8-11 the manufacturer and 12-15 the plug-in, so "Tsly" starts at
    // byte 8 and "Pwix" at byte 12.
    VST3ClientExtensionsCompat::InterfaceId makeClassId (const char (&manufacturer)[5], const char (&plugin)[5])
    {
        VST3ClientExtensionsCompat::InterfaceId id {};
        const unsigned char prefix[] = { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB };

        for (size_t i = 0; i < 8; ++i)
            id[i] = static_cast<std::byte> (prefix[i]);

        for (size_t i = 0; i < 4; ++i)
        {
            id[8 + i] = static_cast<std::byte> (manufacturer[i]);
            id[12 + i] = static_cast<std::byte> (plugin[i]);
        }

        return id;
    }
} // namespace

PluginVST3ClientExtensions::PluginVST3ClientExtensions (std::unique_ptr<VST3ExtensionSVSSupport> supportIn)
    : support (std::move (supportIn))
{
}

PluginVST3ClientExtensions::~PluginVST3ClientExtensions() = default;

std::unique_ptr<PluginVST3ClientExtensions> PluginVST3ClientExtensions::create()
{
    // Ownership is nested: the extensions own the support object, which takes over the
    // singing-voice object.
    return std::make_unique<PluginVST3ClientExtensions> (
        std::make_unique<VST3ExtensionSVSSupport> (std::make_unique<SVSPluginImpl>()));
}

int32_t PluginVST3ClientExtensions::queryIEditController (const Steinberg::TUID queriedIid, void** obj)
{
    if (support == nullptr)
        return VST3ClientExtensionsCompat::queryIEditController (queriedIid, obj);

    return passOn (support->queryIEditController (queriedIid, obj));
}

int32_t PluginVST3ClientExtensions::queryIAudioProcessor (const Steinberg::TUID queriedIid, void** obj)
{
    if (support == nullptr)
        return VST3ClientExtensionsCompat::queryIAudioProcessor (queriedIid, obj);

    return passOn (support->queryIAudioProcessor (queriedIid, obj));
}

void PluginVST3ClientExtensions::setIHostApplication (Steinberg::FUnknown* host)
{
    if (support != nullptr)
        support->setIHostApplication (host);
}

VST3ClientExtensionsCompat::InterfaceId PluginVST3ClientExtensions::getComponentClassId()
{
    return makeClassId ("Tsly", "Pwix");
}

std::map<uint32_t, juce::String> PluginVST3ClientExtensions::getCompatibleParameterIds (const InterfaceId& classId) const
{
    // Another component's id gets an empty map, so nothing is remapped for it.
    if (classId != getComponentClassId())
        return {};

    // The key is the numeric id derived from the old text "Vibrato"; the value is the current text
    // id.
    return { { convertJuceParameterId (earlierVibrato.toString()), vibratoAutoId } };
}

} // namespace Zel::lrva
