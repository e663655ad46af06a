#pragma once
#include <juce_events/juce_events.h>
#include <atomic>
#include <map>

namespace Zel::lrva::Analytics
{

/** The usage counters and session stamps of one plug-in instance. */
class AnalyticsEventContext : private juce::Timer
{
public:
    AnalyticsEventContext();
    ~AnalyticsEventContext() override;

    juce::Uuid identifier;
    juce::int64 sessionStartMs = 0;
    std::atomic<juce::int64> sessionEndMs { 0 };
    std::atomic<juce::int64> totalVoicingTimeMs { 0 };
    std::atomic<juce::int64> pendingVoicingTimeMs { 0 };
    std::map<juce::String, int> clickCounters;
    std::atomic<int> doubleClickCount { 0 };
    /** While set, no click and no voicing time is counted. */
    std::atomic<bool> countingOff { false };
    /** The voicebank the current render resource sings (message thread); empty when none. */
    juce::String voicebankInUse;

    void startDispatching (int periodMs) { startTimer (periodMs); }
    void stopDispatching() { stopTimer(); }
    bool isDispatching() const { return isTimerRunning(); }

    /** Moves the voicing time gathered so far into the total (message thread). */
    void flushVoicingTime();

    /** Appends "session_id" and "engagement_time_msec" to an event's parameters. */
    void addSessionParameters (juce::StringPairArray& parameters);

private:
    void timerCallback() override { flushVoicingTime(); }

    juce::int64 lastEngagementMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalyticsEventContext)
};

} // namespace Zel::lrva::Analytics
