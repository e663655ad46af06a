#pragma once
#include <juce_core/juce_core.h>

#include <optional>

namespace Zel::lrva::Analytics
{
/**
    Where collection requests go, made from the collection-host setting.

    The setting is a host name or address with an optional port ("collect.example.com",
    "collect.example.com:8443", "[2001:db8::1]"), optionally behind "https://". Requests then go
    over HTTPS. Plain "http://" is taken only for a loopback address given as a literal
    (127.x.x.x or [::1]), which tests use; every other http setting, and any setting with a
    path, query, fragment, user name or a character a host name cannot hold, is refused, and
    nothing is sent.
*/
struct CollectionEndpoint
{
    juce::String origin;   ///< "https://host[:port]" or "http://127.0.0.1:port"
    bool plainHttp = false;

    static std::optional<CollectionEndpoint> fromHostSetting (const juce::String& hostSetting);

    /** origin + "/mp/collect" with "measurement_id" and then "api_secret" as query parameters, escaped by juce::URL. */
    juce::URL makeRequestUrl (const juce::String& measurementId, const juce::String& apiSecret) const;
};
} // namespace Zel::lrva::Analytics
