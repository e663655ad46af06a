#include "devtools/DeveloperOptionsProvider.h"
#include "util/ParserInputGuard.h"

namespace Zel::lrva
{

JUCE_IMPLEMENT_SINGLETON (DeveloperOptionsProvider)

DeveloperOptionsProvider::~DeveloperOptionsProvider()
{
    clearSingletonInstance();
}

void DeveloperOptionsProvider::loadFromFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return;

    juce::FileInputStream in (file);
    if (! in.openedOk())
        return;

    const auto parsed = Zel::Utility::ParserInputGuard::parseJson (in, "\"developer.json\"");
    const auto* object = parsed.getDynamicObject();
    const auto member = [object] (const char* name) { return object != nullptr ? object->getProperty (name) : juce::var(); };

    setOption (analyticsGaSendDebugFlag, member ("analytics_ga_send_debug_flag"));
    setOption (analyticsGaCustomDeviceName, member ("analytics_ga_custom_device_name"));
}

juce::var DeveloperOptionsProvider::getOption (Option option) const
{
    const juce::ScopedLock sl (lock);
    const auto found = options.find ((int) option);
    return found != options.end() ? found->second : juce::var();
}

void DeveloperOptionsProvider::setOption (Option option, const juce::var& value)
{
    const juce::ScopedLock sl (lock);
    options[(int) option] = value;
}

} // namespace Zel::lrva
