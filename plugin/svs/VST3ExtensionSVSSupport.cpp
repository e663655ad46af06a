#include "plugin/svs/VST3ExtensionSVSSupport.h"

namespace Zel
{

VST3ExtensionSVSSupport::VST3ExtensionSVSSupport (std::unique_ptr<SVSPluginImpl> pluginIn)
    : plugin (std::move (pluginIn))
{
}

VST3ExtensionSVSSupport::~VST3ExtensionSVSSupport() = default;

int32_t VST3ExtensionSVSSupport::query (const Steinberg::TUID queriedIid, void** obj)
{
    if (obj == nullptr)
        return SVS::kResultFalse;

    // The identity query belongs to the component or controller being asked: answering
    // it with the singing-voice object would give that VST3 object a second identity.
    if (plugin == nullptr || SVS::funknownIid.matches (queriedIid))
    {
        *obj = nullptr;
        return SVS::kResultFalse;
    }

    return plugin->queryInterface (queriedIid, obj) == SVS::kResultOk ? SVS::kResultOk : SVS::kResultFalse;
}

int32_t VST3ExtensionSVSSupport::queryIEditController (const Steinberg::TUID queriedIid, void** obj)
{
    return query (queriedIid, obj);
}

int32_t VST3ExtensionSVSSupport::queryIAudioProcessor (const Steinberg::TUID queriedIid, void** obj)
{
    return query (queriedIid, obj);
}

void VST3ExtensionSVSSupport::setIHostApplication (Steinberg::FUnknown* host)
{
    hostApplication = host;
}

} // namespace Zel
