#pragma once
#include <juce_events/juce_events.h>
#include <map>

namespace Zel::lrva
{

/** The process-wide developer options read from "developer.json". */
class DeveloperOptionsProvider : public juce::DeletedAtShutdown
{
public:
    enum Option : int
    {
        analyticsGaSendDebugFlag = 0,   ///< "analytics_ga_send_debug_flag"
        analyticsGaCustomDeviceName = 1 ///< "analytics_ga_custom_device_name"
    };

    ~DeveloperOptionsProvider() override;

    /** Sets both options from the file; a file that is missing, a folder or unreadable changes nothing,
        a text that is not a JSON object or lacks a member leaves that option void. */
    void loadFromFile (const juce::File& file);

    /** A copy of the option, void when it is not set. */
    juce::var getOption (Option option) const;
    void setOption (Option option, const juce::var& value);

    JUCE_DECLARE_SINGLETON (DeveloperOptionsProvider, false)

private:
    DeveloperOptionsProvider() = default;

    juce::CriticalSection lock;
    std::map<int, juce::var> options;
};

} // namespace Zel::lrva
