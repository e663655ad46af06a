/*
 * Turns the collection-host setting into a checked origin and builds request URLs from it. Parsing
 * strips the scheme and one trailing slash, splits host from port, validates each, and only then
 * decides whether plain HTTP is allowed. A setting that fails any step gives no endpoint, so there
 * is never a partly filled one.
 */
#include "settings/analytics/CollectionEndpoint.h"

namespace Zel::lrva::Analytics
{
namespace
{
// ASCII only. Leaving out '/', '?', '#', '@' and '%' is what refuses paths, queries, fragments and
// user names.
bool isHostNameCharacter (juce::juce_wchar c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool isValidHostName (const juce::String& host)
{
    if (host.isEmpty() || host.length() > 253 || host.startsWithChar ('-') || host.startsWithChar ('.'))
        return false;

    for (auto p = host.getCharPointer(); ! p.isEmpty();)
        if (! isHostNameCharacter (p.getAndAdvance()))
            return false;

    return true;
}

bool isValidIPv6Literal (const juce::String& host)
{
    if (! host.startsWithChar ('[') || ! host.endsWithChar (']') || host.length() < 4)
        return false;

    return host.substring (1, host.length() - 1).containsOnly ("0123456789abcdefABCDEF:.");
}

bool isLoopbackLiteral (const juce::String& host)
{
    if (host == "[::1]")
        return true;

    const auto parts = juce::StringArray::fromTokens (host, ".", {});
    if (parts.size() != 4 || ! host.containsOnly ("0123456789.") || host.contains (".."))
        return false;

    for (const auto& part : parts)
        if (part.isEmpty() || part.length() > 3 || part.getIntValue() > 255)
            return false;

    return parts[0] == "127";
}

bool isValidPort (const juce::String& port)
{
    // The length limit comes before the conversion, so the number fits an int: at most 99999, of
    // which 65536 and up are refused.
    return port.isNotEmpty() && port.length() <= 5 && port.containsOnly ("0123456789")
        && port.getIntValue() >= 1 && port.getIntValue() <= 65535;
}
} // namespace

std::optional<CollectionEndpoint> CollectionEndpoint::fromHostSetting (const juce::String& hostSetting)
{
    auto rest = hostSetting.trim();
    bool plainHttp = false;

    if (rest.startsWithIgnoreCase ("https://"))
    {
        rest = rest.substring (8);
    }
    else if (rest.startsWithIgnoreCase ("http://"))
    {
        rest = rest.substring (7);
        plainHttp = true;
    }

    // Removes one slash only; a second one, or a path, stays in the text and fails the validation
    // below.
    if (rest.endsWithChar ('/'))
        rest = rest.dropLastCharacters (1);

    // Host and optional port; an IPv6 literal keeps its brackets.
    juce::String host = rest, port;
    if (rest.startsWithChar ('['))
    {
        const int close = rest.indexOfChar (']');
        if (close < 0)
            return std::nullopt;

        host = rest.substring (0, close + 1);
        const auto after = rest.substring (close + 1);
        if (after.isNotEmpty())
        {
            if (! after.startsWithChar (':'))
                return std::nullopt;
            port = after.substring (1);
        }
    }
    else if (const int colon = rest.indexOfChar (':'); colon >= 0)
    {
        host = rest.substring (0, colon);
        port = rest.substring (colon + 1);
    }

    const bool hostOk = host.startsWithChar ('[') ? isValidIPv6Literal (host) : isValidHostName (host);
    // The last condition refuses a colon with nothing after it, as in "host:". Bracketed hosts are
    // exempt because the address itself contains colons.
    if (! hostOk || (port.isNotEmpty() && ! isValidPort (port)) || (rest.containsChar (':') && port.isEmpty() && ! host.startsWithChar ('[')))
        return std::nullopt;

    // The secret travels in the query: in the clear only to this machine itself.
    if (plainHttp && ! isLoopbackLiteral (host))
        return std::nullopt;

    CollectionEndpoint endpoint;
    endpoint.plainHttp = plainHttp;
    endpoint.origin = juce::String (plainHttp ? "http://" : "https://") + host.toLowerCase() + (port.isNotEmpty() ? ":" + port : juce::String());
    return endpoint;
}

juce::URL CollectionEndpoint::makeRequestUrl (const juce::String& measurementId, const juce::String& apiSecret) const
{
    // withParameter returns a new URL, so the endpoint is unchanged and can serve many requests.
    return juce::URL (origin + "/mp/collect")
        .withParameter ("measurement_id", measurementId)
        .withParameter ("api_secret", apiSecret);
}
} // namespace Zel::lrva::Analytics
