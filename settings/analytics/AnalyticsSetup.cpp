/*
 * Prepares analytics for a process: it derives an anonymous-looking short id and descriptive
 * properties from the system facts, applies the consent, finds or adds the destination, opens a
 * new session in it and logs "startup". The helper functions only turn their arguments, the clock
 * or a random id into values, while run applies them to juce::Analytics in a fixed order. Identity
 * and consent come first, then the session values, and the event last, because it picks up all of
 * them.
 */
#include "settings/analytics/AnalyticsSetup.h"

#include <juce_analytics/juce_analytics.h>
#include <juce_cryptography/juce_cryptography.h>

#include "settings/analytics/AnalyticsEventContext.h"
#include "settings/analytics/AnalyticsValues.h"
#include "settings/analytics/GoogleAnalyticsDestination.h"

namespace Zel::lrva::Analytics::AnalyticsSetup
{
namespace
{
constexpr const char* pluginName = "Lirava Beta";
} // namespace

GoogleAnalyticsDestination* findDestination()
{
    // The list may hold destinations of other types; the first one of our type is taken.
    for (auto* destination : juce::Analytics::getInstance()->getDestinations())
        if (auto* ours = dynamic_cast<GoogleAnalyticsDestination*> (destination))
            return ours;

    return nullptr;
}

juce::String makeClientId (const juce::String& deviceId, const juce::String& logonName, const juce::String& salt)
{
    // The parts are joined without separators, and their order matters: changing either, or the
    // salt, gives the same user a new id. Ten hexadecimal digits keep 40 of the hash's 128 bits.
    return juce::MD5::fromUTF32 (deviceId + logonName + salt).toHexString().toUpperCase().substring (0, 10);
}

std::pair<juce::String, juce::String> describeOperatingSystem (int type, const juce::String& operatingSystemName)
{
    struct Row
    {
        int type;
        const char* name;
        const char* version;
    };

    static const Row rows[] = {
        { 0x110, "macOS", "11 (Big Sur)" },  { 0x111, "macOS", "12 (Monterey)" }, { 0x112, "macOS", "13 (Ventura)" },
        { 0x113, "macOS", "14 (Sonoma)" },   { 0x114, "macOS", "15 (Sequoia)" },  { 0x115, "macOS", "26 (Tahoe)" },
        { 0x201, "Windows", "2000" },        { 0x202, "Windows", "XP" },          { 0x203, "Windows", "Vista" },
        { 0x204, "Windows", "7" },           { 0x205, "Windows", "8.0" },         { 0x206, "Windows", "8.1" },
        { 0x207, "Windows", "10" },          { 0x208, "Windows", "11" },          { 0x400, "Linux", "Unknown" },
    };

    // Exact matches go first, because the family test further down would also catch the listed
    // macOS types and lose their version.
    for (const auto& row : rows)
        if (row.type == type)
            return { row.name, row.version };

    // The version is cut from the system name by dropping its first four characters, so "iOS 17.2"
    // gives "17.2".
    if (type == 0x1000)
        return { "iOS", operatingSystemName.substring (4).trim() };

    // Catches macOS types newer than the table: 0x116 has the 0x100 bit and becomes "macOS",
    // "Unknown", while 0x209 lacks it and falls through to "Unknown" for both.
    if ((type & 0x100) != 0)
        return { "macOS", "Unknown" };

    return { "Unknown", "Unknown" };
}

juce::StringPairArray makeUserProperties (const juce::String& clientId, const SystemFacts& facts, const juce::var& customDeviceName)
{
    juce::StringPairArray properties;
    properties.set ("client_id", clientId);
    properties.set ("user_id", clientId);

    const auto [osName, osVersion] = describeOperatingSystem (facts.operatingSystemType, facts.operatingSystemName);

    juce::StringPairArray device;
    device.set ("ga::device::category", "desktop");
    device.set ("ga::device::language", facts.userLanguage);
    device.set ("ga::device::operating_system", osName);
    device.set ("ga::device::operating_system_version", osVersion);
    device.set ("ga::device::model", facts.deviceDescription);
    device.set ("ga::device::brand", facts.deviceDescription);
    device.set ("ga::device::browser", pluginName);
    device.set ("ga::device::browser_version", versionText);
    properties.addArray (device);

    // Setting an existing key replaces its value in place, so the order of the properties stays
    // the same. A void or empty option leaves the device description in both.
    for (const char* key : { "ga::device::model", "ga::device::brand" })
        if (properties.containsKey (key) && ! customDeviceName.isVoid() && customDeviceName.toString().isNotEmpty())
            properties.set (key, customDeviceName.toString());

    return properties;
}

juce::StringPairArray makeStartupParameters (const SystemFacts& facts)
{
    // Read once, so that "event_time" and "utc" describe the same moment, even across a clock
    // change.
    const auto now = juce::Time::getCurrentTime();

    juce::StringPairArray parameters;
    parameters.set ("event_time", now.toISO8601 (true));
    parameters.set ("version", versionText);
    parameters.set ("host", facts.hostDescription);
    parameters.set ("host_file", facts.hostFileName);
    parameters.set ("os", facts.operatingSystemName);
    parameters.set ("device", facts.deviceDescription);
    parameters.set ("manufacturer", facts.deviceManufacturer);
    parameters.set ("cpu_cores", juce::String (facts.numPhysicalCpus));
    parameters.set ("cpu_logical_cores", juce::String (facts.numCpus));
    parameters.set ("memory", juce::String (facts.memorySizeMb));
    parameters.set ("cpu_vendor", facts.cpuVendor);
    parameters.set ("cpu_model", facts.cpuModel);
    parameters.set ("cpu_speed", juce::String (facts.cpuSpeedMHz));
    parameters.set ("language", facts.userLanguage + "-" + facts.userRegion);
    parameters.set ("utc", now.getUTCOffsetString (true));
    return parameters;
}

juce::String makeSessionId()
{
    // The request body carries the id as a signed 64-bit number: ids from 2^63 up would all
    // reach the server as the same clamped value.
    return juce::String ((juce::uint64) (juce::Uuid().hash() & 0x7fffffffffffffffULL));
}

GoogleAnalyticsDestination* run (const Inputs& inputs)
{
    auto* analytics = juce::Analytics::getInstance();

    const auto clientId = makeClientId (inputs.facts.uniqueDeviceId, inputs.facts.logonName, inputs.clientIdSalt);
    // juce::Analytics copies the user id and properties into each event as it is logged, so both
    // must be set before "startup".
    analytics->setUserId (clientId);
    analytics->setUserProperties (makeUserProperties (clientId, inputs.facts, inputs.customDeviceName));

    // While suspended, juce::Analytics passes no events on, so without consent the "startup"
    // logged at the end of this function reaches no destination.
    analytics->setSuspended (! inputs.usageAccepted);
    // Suspension stops events only; this flag stops the instance's counters as well.
    inputs.instanceContext.countingDisabled.exchange (! inputs.usageAccepted);

    // One destination serves the process, however often the set-up runs in it.
    auto* destination = findDestination();
    if (destination == nullptr)
    {
        auto made = inputs.makeDestination != nullptr ? inputs.makeDestination() : std::make_unique<GoogleAnalyticsDestination>();
        // The pointer is taken before release gives up ownership; from then on juce::Analytics
        // owns the destination and this function only borrows it.
        destination = made.get();
        analytics->addDestination (made.release());
    }

    destination->startNewSessionContext();
    auto& session = *destination->eventContext;
    // The session begins when the instance did, not when the set-up ran, so the duration in
    // "shutdown" covers the time before this point too.
    session.startTimeMs = inputs.instanceContext.startTimeMs;
    *session.sessionId = makeSessionId();
    *session.lastEventTime = juce::Time::getCurrentTime();
    *session.debugFlag = (bool) inputs.debugOption;

    auto parameters = makeStartupParameters (inputs.facts);
    // The instance shares the session id, debug flag and previous-event time with the session
    // context, so this must follow the writes above for "startup" to carry the new session's
    // values.
    inputs.instanceContext.addSessionParameters (parameters);
    analytics->logEvent ("startup", parameters, startupEvent);
    return destination;
}
} // namespace Zel::lrva::Analytics::AnalyticsSetup
