#pragma once
#include <juce_events/juce_events.h>
#include <map>

namespace Zel::lrva
{

/** The process-wide developer options read from "developer.json" in the settings folder. Every
    plug-in instance loads the file at its construction; the values stay until shutdown. */
class DeveloperOptionsProvider : public juce::DeletedAtShutdown
{
public:
    enum Option : int
    {
        analyticsGaSendDebugFlag = 0,   ///< "analytics_ga_send_debug_flag", boolean
        analyticsGaCustomDeviceName = 1 ///< "analytics_ga_custom_device_name", string
    };

    /** A file larger than this is damaged (the real one holds two members); it is not read in. */
    static constexpr juce::int64 maximumFileBytes = 64 * 1024;

    ~DeveloperOptionsProvider() override;

    /** Nothing happens when the path is empty or names no readable regular file. Otherwise both
        options are replaced from the file: a member that is missing or null, a text that is not a
        JSON object (malformed, cut off, nested too deeply, too large) leaves that option not set. */
    void loadFromFile (const juce::File& file);

    /** A copy of the option; void when it is not set. */
    juce::var getOption (Option option) const;
    void setOption (Option option, const juce::var& value);

    JUCE_DECLARE_SINGLETON (DeveloperOptionsProvider, false)

private:
    DeveloperOptionsProvider() = default;

    // Hosts may build instances off the message thread.
    juce::CriticalSection lock;
    std::map<Option, juce::var> options;
};

} // namespace Zel::lrva
