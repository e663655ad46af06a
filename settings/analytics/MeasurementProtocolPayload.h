#pragma once
#include <juce_analytics/juce_analytics.h>

namespace Zel::lrva::Analytics
{
using AnalyticsEvent = juce::AnalyticsDestination::AnalyticsEvent;

/**
    The JSON body of one collection request: identity and device block from the batch's first
    event, then per event its type's name and exactly its type's parameters, with "debug_mode" as a
    boolean and "session_id" and "engagement_time_msec" as 64-bit integers. One line, members in
    order. Pure: no state, no side effects.
*/
juce::String buildPayload (const juce::Array<AnalyticsEvent>& batch);

/** Whether two events carry the same identity and device block, so one request may hold both. */
bool haveSameIdentity (const AnalyticsEvent& a, const AnalyticsEvent& b);
} // namespace Zel::lrva::Analytics
