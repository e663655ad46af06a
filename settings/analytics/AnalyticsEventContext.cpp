/*
 * Collects usage figures and turns them into analytics events. Clicks and sounding time go into
 * counters as they happen; flushVoicingTime later converts the accumulated time into events, while
 * setVoice logs at once. The session id, debug flag and last event time are shared by all contexts
 * alive in the process, so engagement time runs across them.
 */
#include "settings/analytics/AnalyticsEventContext.h"

#include <juce_analytics/juce_analytics.h>

#include "settings/analytics/AnalyticsValues.h"

namespace Zel::lrva::Analytics
{
namespace
{
/** Shares the live value of the process, or makes it when no context holds one. */
template <typename Value>
std::shared_ptr<Value> shareOrCreate (juce::SpinLock& lock, std::weak_ptr<Value>& shared, Value initial)
{
    // The lock covers both the look-up and the store, so two contexts constructed at once cannot
    // each create a value.
    const juce::SpinLock::ScopedLockType sl (lock);

    // The weak pointer does not keep the value alive: once the last context has gone, the next one
    // starts again from initial.
    if (auto live = shared.lock())
        return live;

    auto fresh = std::make_shared<Value> (std::move (initial));
    shared = fresh;
    return fresh;
}

std::shared_ptr<juce::String> shareSessionId()
{
    static juce::SpinLock lock;
    static std::weak_ptr<juce::String> shared;
    return shareOrCreate (lock, shared, juce::String());
}

std::shared_ptr<bool> shareDebugFlag()
{
    static juce::SpinLock lock;
    static std::weak_ptr<bool> shared;
    return shareOrCreate (lock, shared, false);
}

std::shared_ptr<juce::Time> shareLastEventTime()
{
    static juce::SpinLock lock;
    static std::weak_ptr<juce::Time> shared;
    return shareOrCreate (lock, shared, juce::Time (0));
}

void logEvent (const char* name, juce::StringPairArray& parameters, EventType type)
{
    juce::Analytics::getInstance()->logEvent (name, parameters, type);
}
} // namespace

// The names carry the prefix countMouseEvent puts before a tag, so the tag "air" is counted under
// "parameter_air".
const juce::StringArray& getReportedClickCounters()
{
    static const juce::StringArray names { "parameter_formant", "parameter_attack", "parameter_air",
                                           "parameter_transpose", "parameter_finetune", "parameter_pitchbend",
                                           "parameter_power", "parameter_vibrato_auto", "parameter_vibrato_manual",
                                           "parameter_presence", "parameter_output" };
    return names;
}

AnalyticsEventContext::AnalyticsEventContext()
    : sessionId (shareSessionId()),
      debugFlag (shareDebugFlag()),
      lastEventTime (shareLastEventTime())
{
    dispatcherTimer = std::make_unique<DispatcherTimer> (*this);
}

AnalyticsEventContext::~AnalyticsEventContext()
{
    // The timer stops before the last flush, and the shared values are released after it because
    // addSessionParameters dereferences them. Without a running timer nothing is flushed.
    if (dispatcherTimer->isTimerRunning())
    {
        dispatcherTimer->stopTimer();
        flushVoicingTime();
    }

    dispatcherTimer.reset();
    lastEventTime.reset();
    debugFlag.reset();
    sessionId.reset();
}

void AnalyticsEventContext::setVoice (const juce::String& voice)
{
    if (voice == currentVoice)
        return;

    // An empty voice is remembered without an event, so loading A, clearing it and loading A again
    // logs two loads.
    currentVoice = voice;

    if (voice.isEmpty())
        return;

    juce::StringPairArray parameters;
    parameters.set ("event_time", eventTimeText());
    parameters.set ("version", versionText);
    parameters.set ("voice", voice);
    addSessionParameters (parameters);
    logEvent ("voice_load", parameters, voiceLoadEvent);
}

void AnalyticsEventContext::flushVoicingTime()
{
    for (auto* entry : voicingTimeMs.entriesInKeyOrder())
    {
        // Less than a second stays in the counter for a later flush. With 2750 ms the exchange
        // takes everything and the event reports 2 seconds.
        if (entry->milliseconds.load() < 1000)
            continue;

        // What the audio thread adds after the exchange belongs to the next flush.
        const auto taken = entry->milliseconds.exchange (0);

        juce::StringPairArray parameters;
        parameters.set ("event_time", eventTimeText());
        parameters.set ("version", versionText);
        parameters.set ("voice", entry->voice);
        parameters.set ("singer_style", juce::String (entry->style));
        parameters.set ("voicing_seconds", juce::String (taken / 1000));
        addSessionParameters (parameters);
        logEvent ("smpl_voice_synth", parameters, voicingTimeEvent);
    }

    // This total spans all voices and styles, so it can be due when no single entry is: 400 ms and
    // 700 ms in two entries make 1100 ms here, reported as 1.
    if (synthTimeMs.load() >= 1000)
    {
        const auto taken = synthTimeMs.exchange (0);

        juce::StringPairArray parameters;
        parameters.set ("event_time", eventTimeText());
        parameters.set ("version", versionText);
        parameters.set ("synth_time", juce::String (taken / 1000));
        addSessionParameters (parameters);
        logEvent ("synth_time", parameters, synthTimeEvent);
    }
}

// Call this once per event, just before logging, because it moves the shared last event time
// forward and the next event is measured from there.
void AnalyticsEventContext::addSessionParameters (juce::StringPairArray& parameters)
{
    if (*debugFlag)
        parameters.set ("debug_mode", "1");

    parameters.set ("session_id", *sessionId);

    const auto now = juce::Time::getCurrentTime();
    parameters.set ("engagement_time_msec", juce::String ((now - *lastEventTime).inMilliseconds()));
    *lastEventTime = now;
}

void AnalyticsEventContext::countMouseEvent (const MouseEventRecord& event)
{
    if (countingDisabled.load())
        return;

    if (event.isDoubleClick)
    {
        // A double click is counted here alone and adds nothing to the counter of its tag.
        ++doubleClickCount;
        return;
    }

    ++clickCounts["parameter_" + event.tag];
}

void AnalyticsEventContext::countSoundingBlock (const juce::String& voice, juce::int32 style, int numSamples, double sampleRate) noexcept
{
    // Written as a negated comparison so that a NaN sample rate is rejected along with zero and
    // negative ones.
    if (countingDisabled.load() || ! (sampleRate > 0.0) || numSamples < 0)
        return;

    // The cast drops the fraction: 512 samples at 48000 Hz are 10.67 ms and count as 10.
    const auto ms = (juce::int32) ((double) numSamples / sampleRate * 1000.0);
    synthTimeMs.fetch_add (ms);
    usageTimeMs.fetch_add (ms);
    voicingTimeMs.add (voice, style, ms);
}

// Counts are added but endTimeMs is overwritten. This context keeps its figures, so merging twice
// adds them twice; synthTimeMs and voicingTimeMs are not carried over.
void AnalyticsEventContext::mergeInto (AnalyticsEventContext& target) const
{
    for (const auto& [name, count] : clickCounts)
        target.clickCounts[name].fetch_add (count.load());

    target.doubleClickCount.fetch_add (doubleClickCount.load());
    target.usageTimeMs.fetch_add (usageTimeMs.load());
    target.endTimeMs = endTimeMs;
}
} // namespace Zel::lrva::Analytics
