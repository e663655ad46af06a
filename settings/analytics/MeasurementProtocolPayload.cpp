/*
 * Builds the JSON body for a batch of events and decides which events may go into one body
 * together. Identity and device values are read from the batch's first event alone, so a batch has
 * to be grouped with haveSameIdentity before buildPayload sees it. Both functions walk the same
 * list of device members, while the per-event part is driven by a table indexed by event type.
 */
#include "settings/analytics/MeasurementProtocolPayload.h"

#include "settings/analytics/AnalyticsEventContext.h"
#include "settings/analytics/AnalyticsValues.h"

namespace Zel::lrva::Analytics
{
namespace
{
// Each name serves twice: "category" is the member written to the JSON and, behind the prefix, the
// property key "ga::device::category".
const char* const deviceMembers[] = { "category", "language", "screen_resolution", "operating_system",
                                      "operating_system_version", "model", "brand", "browser", "browser_version" };

struct EventTypeEntry
{
    const char* name;
    std::initializer_list<const char*> parameters;
};

// The type is used directly as the index, so the rows must stay in the order of the event type
// values, and the caller must have checked the range. The table is static because a reference into
// it is returned.
const EventTypeEntry& eventTypeEntry (int type)
{
    static const EventTypeEntry table[] = {
        { "startup", { "version", "host", "host_file", "os", "device", "manufacturer", "cpu_cores", "cpu_logical_cores",
                       "memory", "cpu_vendor", "cpu_model", "cpu_speed", "language", "utc" } },
        { "shutdown", { "version", "total_time", "usage_minutes" } }, // then the click counters and "doubleclick"
        { "close_window", { "version", "screen_width", "screen_height", "screen_dpi", "screen_scale", "window_width",
                            "window_height", "window_scale" } },
        { "voice_load", { "version", "voice" } },
        { "smpl_voice_synth", { "version", "voice", "singer_style", "voicing_seconds" } },
        { "synth_time", { "version", "synth_time" } },
        { "delete_plugin", { "version", "default_phoneme" } },
    };
    return table[type];
}

// Parameters outside the type's list are dropped; a listed one that the event lacks goes out as an
// empty string.
juce::var makeParams (const AnalyticsEvent& event)
{
    auto* params = new juce::DynamicObject();
    const auto& source = event.parameters;

    for (const auto* name : eventTypeEntry (event.eventType).parameters)
        params->setProperty (name, source[name]);

    if (event.eventType == shutdownEvent)
    {
        // A counter the event lacks is sent as "0" instead of an empty string.
        for (const auto& name : getReportedClickCounters())
            params->setProperty (name, source.containsKey (name) ? source[name] : juce::String ("0"));

        params->setProperty ("doubleclick", source["doubleclick"]);
    }

    // Unlike the listed parameters, these three are left out altogether when the event lacks them.
    if (source.containsKey ("debug_mode"))
        params->setProperty ("debug_mode", leadingInteger (source["debug_mode"]) != 0);
    if (source.containsKey ("session_id"))
        params->setProperty ("session_id", leadingInteger (source["session_id"]));
    if (source.containsKey ("engagement_time_msec"))
        params->setProperty ("engagement_time_msec", leadingInteger (source["engagement_time_msec"]));

    return params;
}
} // namespace

juce::String buildPayload (const juce::Array<AnalyticsEvent>& batch)
{
    auto* root = new juce::DynamicObject();
    const juce::var rootVar (root);
    // The conditional yields a temporary copy, which the const reference keeps alive until the
    // function returns.
    const auto& properties = batch.isEmpty() ? juce::StringPairArray() : batch.getReference (0).userProperties;

    root->setProperty ("client_id", properties["client_id"]);
    root->setProperty ("user_id", properties["user_id"]);
    root->setProperty ("non_personalized_ads", true);

    auto* device = new juce::DynamicObject();
    for (const auto* member : deviceMembers)
        device->setProperty (member, properties[juce::String ("ga::device::") + member]);
    root->setProperty ("device", device);

    juce::Array<juce::var> events;
    for (const auto& event : batch)
    {
        if (event.eventType < startupEvent || event.eventType > deletePluginEvent)
        {
            // An unknown type becomes a null entry, and never reaches the unchecked table index.
            events.add (juce::var());
            continue;
        }

        auto* object = new juce::DynamicObject();
        object->setProperty ("name", eventTypeEntry (event.eventType).name);
        object->setProperty ("params", makeParams (event));
        events.add (object);
    }
    root->setProperty ("events", events);

    return juce::JSON::toString (rootVar, true);
}

// Must compare every property that buildPayload takes from the first event, or another event's
// value would be lost. A missing key equals an empty value, just as both are written alike.
bool haveSameIdentity (const AnalyticsEvent& a, const AnalyticsEvent& b)
{
    for (const char* key : { "client_id", "user_id" })
        if (a.userProperties[key] != b.userProperties[key])
            return false;

    for (const auto* member : deviceMembers)
    {
        const auto key = juce::String ("ga::device::") + member;
        if (a.userProperties[key] != b.userProperties[key])
            return false;
    }

    return true;
}
} // namespace Zel::lrva::Analytics
