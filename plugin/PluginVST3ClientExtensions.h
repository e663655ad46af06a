#pragma once
#include "plugin/VST3ClientExtensionsCompat.h"
#include "plugin/svs/VST3ExtensionSVSSupport.h"

#include <memory>

namespace Zel::lrva
{

/** The VST3 client extensions the processor hands out: the singing-voice host
    extension's interface queries, and the parameter remap for the earlier
    "Vibrato" parameter. */
class PluginVST3ClientExtensions : public VST3ClientExtensionsCompat
{
public:
    explicit PluginVST3ClientExtensions (std::unique_ptr<VST3ExtensionSVSSupport> support);
    ~PluginVST3ClientExtensions() override;

    int32_t queryIEditController (const Steinberg::TUID queriedIid, void** obj) override;
    int32_t queryIAudioProcessor (const Steinberg::TUID queriedIid, void** obj) override;
    void setIHostApplication (Steinberg::FUnknown* host) override;

    std::map<uint32_t, juce::String> getCompatibleParameterIds (const InterfaceId& classId) const override;

    /** The plug-in's own VST3 component class id (from the codes Tsly and Pwix). */
    static InterfaceId getComponentClassId();

    /** Builds the extensions with their support object and a fresh singing-voice object. */
    static std::unique_ptr<PluginVST3ClientExtensions> create();

    VST3ExtensionSVSSupport* getSupport() const noexcept { return support.get(); }
    SVSPluginImpl* getSVSPlugin() const noexcept { return support != nullptr ? support->getPlugin() : nullptr; }

private:
    std::unique_ptr<VST3ExtensionSVSSupport> support;

    JUCE_DECLARE_NON_COPYABLE (PluginVST3ClientExtensions)
};

} // namespace Zel::lrva
