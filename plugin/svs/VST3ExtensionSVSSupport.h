#pragma once
#include "plugin/VST3ClientExtensionsCompat.h"
#include "plugin/svs/SVSPluginImpl.h"

#include <memory>

namespace Zel
{

/** Owns the singing-voice plug-in object and answers the host's interface queries
    on the component and the edit controller with it. */
class VST3ExtensionSVSSupport : public lrva::VST3ClientExtensionsCompat
{
public:
    explicit VST3ExtensionSVSSupport (std::unique_ptr<SVSPluginImpl> plugin);
    ~VST3ExtensionSVSSupport() override;

    int32_t queryIEditController (const Steinberg::TUID queriedIid, void** obj) override;
    int32_t queryIAudioProcessor (const Steinberg::TUID queriedIid, void** obj) override;
    void setIHostApplication (Steinberg::FUnknown* host) override;

    SVSPluginImpl* getPlugin() const noexcept { return plugin.get(); }
    Steinberg::FUnknown* getHostApplication() const noexcept { return hostApplication; }

private:
    int32_t query (const Steinberg::TUID queriedIid, void** obj);

    std::unique_ptr<SVSPluginImpl> plugin;
    Steinberg::FUnknown* hostApplication = nullptr;

    JUCE_DECLARE_NON_COPYABLE (VST3ExtensionSVSSupport)
};

} // namespace Zel
