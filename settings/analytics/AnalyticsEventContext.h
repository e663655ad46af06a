#pragma once
#include <juce_events/juce_events.h>

#include "settings/analytics/VoicingTimeTable.h"

#include <atomic>
#include <map>
#include <memory>

namespace Zel::lrva::Analytics
{
/** Component properties that make a control take part in click counting; the value is its tag. */
namespace EventTag
{
inline const juce::Identifier MouseSingleClick { "Zel::lrva::Analytics::EventTag::MouseSingleClick" };
inline const juce::Identifier MouseDoubleClick { "Zel::lrva::Analytics::EventTag::MouseDoubleClick" };
} // namespace EventTag

/** The click counters the "shutdown" event reports, in its order. */
const juce::StringArray& getReportedClickCounters();

/** One click on a tagged control, as the mouse delegate reports it. */
struct MouseEventRecord
{
    juce::String tag;
    bool isDoubleClick = false;
};

/**
    The usage counters of one plug-in instance (or, owned by the analytics destination, of the
    session), and the session parameters every event of the process carries.

    Message thread, except the audio block's countSoundingBlock and the atomic members it touches.
    The session id, the debug flag and the previous-event time are shared by every context alive
    in the process.
*/
class AnalyticsEventContext
{
public:
    /** The 10-second reporting timer; the owner starts it. */
    class DispatcherTimer : public juce::Timer
    {
    public:
        explicit DispatcherTimer (AnalyticsEventContext& context) : owner (context) {}
        ~DispatcherTimer() override { stopTimer(); }

        void timerCallback() override { owner.flushVoicingTime(); }

    private:
        AnalyticsEventContext& owner;
    };

    AnalyticsEventContext();
    ~AnalyticsEventContext();

    /** The voice the message thread's render resource sings (empty: none); a new voice logs "voice_load". */
    void setVoice (const juce::String& voice);

    /** Logs one "smpl_voice_synth" per key that gathered a second or more, then "synth_time"; resets what it reports. */
    void flushVoicingTime();

    /** Appends "debug_mode" (only when set), "session_id" and "engagement_time_msec"; moves the previous-event time to now. */
    void addSessionParameters (juce::StringPairArray& parameters);

    /** Counts a click unless counting is disabled. */
    void countMouseEvent (const MouseEventRecord& event);

    /**
        Audio thread: one block in which the voice sounded. Adds its whole milliseconds to the
        totals and to the (voice, style) counter, entering a new key with 0. Neither allocates nor
        locks; does nothing while counting is disabled.
    */
    void countSoundingBlock (const juce::String& voice, juce::int32 style, int numSamples, double sampleRate) noexcept;

    /** Adds this context's click counts, double clicks and usage time into target and copies the end time (last instance's teardown). */
    void mergeInto (AnalyticsEventContext& target) const;

    juce::int64 startTimeMs = 0;
    juce::int64 endTimeMs = 0;
    juce::String currentVoice;
    std::atomic<juce::int64> synthTimeMs { 0 };
    std::atomic<juce::int64> usageTimeMs { 0 };
    VoicingTimeTable voicingTimeMs;
    std::map<juce::String, std::atomic<juce::int32>> clickCounts;
    std::atomic<juce::int32> doubleClickCount { 0 };
    std::atomic<bool> countingDisabled { false };
    std::unique_ptr<DispatcherTimer> dispatcherTimer;
    std::shared_ptr<juce::String> sessionId;
    std::shared_ptr<bool> debugFlag;
    std::shared_ptr<juce::Time> lastEventTime;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalyticsEventContext)
};
} // namespace Zel::lrva::Analytics
