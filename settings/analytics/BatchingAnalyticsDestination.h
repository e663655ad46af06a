#pragma once
#include <juce_analytics/juce_analytics.h>

#include "settings/analytics/DispatchClock.h"

#include <deque>
#include <memory>
#include <optional>

namespace Zel::lrva::Analytics
{
/**
    An analytics destination that queues events and hands them, in batches, to its own thread.

    It has the shape of juce::ThreadedAnalyticsDestination (the same five operations for the
    subclass, the same start and stop calls) with what that class cannot give:
    - the queue holds at most maximumQueuedEvents, the oldest going first;
    - a batch holds events of one identity only (canShareBatch), so an event never travels
      under another event's identity;
    - the thread waits on an injectable clock that stop wakes at once, so stopping never waits
      out a period and tests need not sleep through back-off;
    - acceptsEvent lets the subclass refuse an event before it is queued.

    After each call of logBatchedEvents the thread waits until the batch period has passed since
    the call began. A successful batch leaves the queue; a failed one stays first and is offered
    again (topped up with later events of its identity).
*/
class BatchingAnalyticsDestination : public juce::AnalyticsDestination
{
public:
    static constexpr int maximumQueuedEvents = 1000;

    /** clock: null for the steady system clock. */
    explicit BatchingAnalyticsDestination (const juce::String& threadName, std::shared_ptr<DispatchClock> clock = nullptr);

    /** The subclass must have called stopAnalyticsThread. */
    ~BatchingAnalyticsDestination() override;

    /** Any thread: queues a copy unless acceptsEvent refuses it. */
    void logEvent (const AnalyticsEvent& event) final;

    void setBatchPeriod (int newPeriodMs) noexcept { batchPeriod.store (newPeriodMs); }
    int getBatchPeriod() const noexcept { return batchPeriod.load(); }

    int getNumQueuedEvents() const;

    DispatchClock& getClock() noexcept { return *clock; }

    virtual int getMaximumBatchSize() = 0;

    /** The destination's thread; true when the batch was delivered. */
    virtual bool logBatchedEvents (const juce::Array<AnalyticsEvent>& events) = 0;

    /** The stopping thread, after the thread was told to exit: end any request in flight now. */
    virtual void stopLoggingEvents() = 0;

protected:
    /** Whether the event may be queued at all. */
    virtual bool acceptsEvent (const AnalyticsEvent&) { return true; }

    /** Whether two events may travel in one batch. */
    virtual bool canShareBatch (const AnalyticsEvent&, const AnalyticsEvent&) { return true; }

    void startAnalyticsThread (int initialBatchPeriodMs);

    /** Tells the thread to exit, calls stopLoggingEvents, wakes and joins the thread, then saves
        what is queued; once only, later calls answer as the first did. True when the thread left
        on its own within timeoutMs (else JUCE killed it). */
    bool stopAnalyticsThread (int timeoutMs);

    /** For long work on the destination's thread: true once it is told to exit. */
    bool threadShouldExit() const { return dispatcher.threadShouldExit(); }

private:
    /** The stopping thread, after the thread ended: what is still queued, oldest first. */
    virtual void saveUnloggedEvents (const std::deque<AnalyticsEvent>& eventsToSave) = 0;

    /** The destination's thread, before its first batch: events to put in front of the queue. */
    virtual void restoreUnloggedEvents (std::deque<AnalyticsEvent>& restoredEventQueue) = 0;

    struct QueuedEvent
    {
        juce::int64 sequence = 0;
        AnalyticsEvent event;
    };

    class Dispatcher : public juce::Thread
    {
    public:
        Dispatcher (const juce::String& name, BatchingAnalyticsDestination& destination) : juce::Thread (name), owner (destination) {}
        void run() override { owner.runDispatcher(); }

    private:
        BatchingAnalyticsDestination& owner;
    };

    void runDispatcher();
    void enqueueFront (std::deque<AnalyticsEvent>& restored);
    void dropOldestBeyondCapacity();

    std::shared_ptr<DispatchClock> clock;
    std::atomic<int> batchPeriod { 1000 };
    juce::CriticalSection queueLock;
    std::deque<QueuedEvent> queue;
    juce::int64 nextSequence = 1;
    Dispatcher dispatcher;
    std::optional<bool> stoppedOnItsOwn;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BatchingAnalyticsDestination)
};
} // namespace Zel::lrva::Analytics
