#include "devtools/DeveloperOptionsProvider.h"
#include "util/ParserInputGuard.h"

#include "util/RegularFileInputStream.h"

namespace Zel::lrva
{

JUCE_IMPLEMENT_SINGLETON (DeveloperOptionsProvider)

DeveloperOptionsProvider::~DeveloperOptionsProvider()
{
    {
        const juce::ScopedLock sl (lock);
        options.clear();
    }
    clearSingletonInstance();
}

void DeveloperOptionsProvider::loadFromFile (const juce::File& file)
{
    // Folders, pipes and devices are no options file: a FIFO would block the reader for good.
    if (file.getFullPathName().isEmpty() || ! Utility::isRegularFile (file))
        return;

    auto stream = Utility::RegularFileInputStream::open (file);
    if (stream == nullptr)
        return;

    // From here on the file exists and can be read: both options are replaced, void where it gives nothing.
    juce::var parsed;
    juce::MemoryBlock content;
    if (stream->getTotalLength() <= maximumFileBytes && stream->readIntoMemoryBlock (content, maximumFileBytes + 1) <= maximumFileBytes)
    {
        const auto text = juce::String::createStringFromData (content.getData(), (int) content.getSize());
        // JUCE's parser recurses once per level without a limit: the shared check goes first.
        Zel::Utility::ParserInputGuard::parseJson (text, parsed, "\"developer.json\"");
    }

    const auto* object = parsed.getDynamicObject();
    const auto member = [object] (const char* name) { return object != nullptr ? object->getProperty (name) : juce::var(); };

    setOption (analyticsGaSendDebugFlag, member ("analytics_ga_send_debug_flag"));
    setOption (analyticsGaCustomDeviceName, member ("analytics_ga_custom_device_name"));
}

juce::var DeveloperOptionsProvider::getOption (Option option) const
{
    const juce::ScopedLock sl (lock);
    const auto found = options.find (option);
    return found != options.end() ? found->second : juce::var();
}

void DeveloperOptionsProvider::setOption (Option option, const juce::var& value)
{
    const juce::ScopedLock sl (lock);
    options[option] = value;
}

} // namespace Zel::lrva
