/*
 * Builds and logs the two events that close things down: one as an instance goes, one for the
 * whole session. The session report works on the context owned by each analytics destination,
 * which first takes in the last instance's counters and end time and is then turned into text
 * parameters. Session parameters are appended last, just before logging.
 */
#include "settings/analytics/AnalyticsSession.h"

#include <juce_analytics/juce_analytics.h>

#include "settings/analytics/AnalyticsEventContext.h"
#include "settings/analytics/AnalyticsValues.h"
#include "settings/analytics/GoogleAnalyticsDestination.h"

namespace Zel::lrva::Analytics::AnalyticsSession
{
juce::StringPairArray makeShutdownParameters (const AnalyticsEventContext& session)
{
    // Spans the way juce::RelativeTime turns them into units (milliseconds through seconds).
    const auto span = juce::RelativeTime::milliseconds (session.endTimeMs - session.startTimeMs);
    const auto usage = juce::RelativeTime::milliseconds (session.usageTimeMs.load());

    juce::StringPairArray parameters;
    parameters.set ("event_time", eventTimeText());
    parameters.set ("version", versionText);
    parameters.set ("duration_milliseconds", juce::String (span.inMilliseconds()));
    // The cast drops the fraction: a span of 90,000 ms is 1.5 minutes and reports "1", and
    // anything under a minute reports "0".
    parameters.set ("total_time", juce::String ((juce::int64) span.inMinutes()));
    parameters.set ("usage_minutes", juce::String ((juce::int64) usage.inMinutes()));

    for (const auto& name : getReportedClickCounters())
    {
        // A counter that was never clicked may have no map entry; it is still reported, as "0", so
        // the event has the same keys in each session.
        const auto found = session.clickCounts.find (name);
        parameters.set (name, found != session.clickCounts.end() ? juce::String (found->second.load()) : juce::String ("0"));
    }

    parameters.set ("doubleclick", juce::String (session.doubleClickCount.load()));
    return parameters;
}

void reportEnd (AnalyticsEventContext& lastInstance)
{
    auto* analytics = juce::Analytics::getInstance();

    for (auto* destination : analytics->getDestinations())
    {
        auto* ours = dynamic_cast<GoogleAnalyticsDestination*> (destination);
        if (ours == nullptr || ours->eventContext == nullptr)
            continue;

        // Must come before the parameters are made: the merge supplies the end time that the
        // duration is computed from, as well as the last instance's counts.
        lastInstance.mergeInto (*ours->eventContext);

        auto parameters = makeShutdownParameters (*ours->eventContext);
        lastInstance.addSessionParameters (parameters);
        analytics->logEvent ("shutdown", parameters, shutdownEvent);
    }
}

void reportInstanceDeleted (AnalyticsEventContext& instance, const juce::String& defaultLyric)
{
    juce::StringPairArray parameters;
    parameters.set ("event_time", eventTimeText());
    parameters.set ("version", versionText);
    parameters.set ("default_phoneme", defaultLyric);
    instance.addSessionParameters (parameters);
    juce::Analytics::getInstance()->logEvent ("delete_plugin", parameters, deletePluginEvent);
}
} // namespace Zel::lrva::Analytics::AnalyticsSession
