/*
 * Gathers pending voicing time into a total and stamps events with session id and engagement time.
 */
#include "settings/AnalyticsEventContext.h"

namespace Zel::lrva::Analytics
{

AnalyticsEventContext::AnalyticsEventContext()
    : lastEngagementMs (juce::Time::currentTimeMillis())
{
}

AnalyticsEventContext::~AnalyticsEventContext()
{
    if (isTimerRunning())
    {
        stopTimer();
        flushVoicingTime();
    }
}

void AnalyticsEventContext::flushVoicingTime()
{
    // Read and zeroed in one atomic step, so time added concurrently waits for the next flush.
    const auto pending = pendingVoicingTimeMs.exchange (0);
    if (pending > 0)
        totalVoicingTimeMs += pending;
}

void AnalyticsEventContext::addSessionParameters (juce::StringPairArray& parameters)
{
    const auto now = juce::Time::currentTimeMillis();
    parameters.set ("session_id", identifier.toDashedString());
    // Counts from the previous call, or construction: calls at 1000 and 1750 ms report 750.
    parameters.set ("engagement_time_msec", juce::String (now - lastEngagementMs));
    lastEngagementMs = now;
}

} // namespace Zel::lrva::Analytics
