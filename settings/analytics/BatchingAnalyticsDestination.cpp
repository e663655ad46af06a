/*
 * Queues events from callers and delivers them from a dedicated thread. Each event gets a rising
 * sequence number under the queue lock; the thread copies a batch from the front, delivers it
 * without the lock, and removes it by number only on success. Stopping ends the thread first and
 * then hands whatever is still queued to the subclass to save, from where the next start puts it
 * back in front.
 */
#include "settings/analytics/BatchingAnalyticsDestination.h"

namespace Zel::lrva::Analytics
{
// Does not start the thread, since its loop calls pure virtual functions that exist only once the
// subclass is constructed.
BatchingAnalyticsDestination::BatchingAnalyticsDestination (const juce::String& threadName, std::shared_ptr<DispatchClock> dispatchClock)
    : clock (dispatchClock != nullptr ? std::move (dispatchClock) : std::make_shared<SystemDispatchClock>()),
      dispatcher (threadName, *this)
{
}

BatchingAnalyticsDestination::~BatchingAnalyticsDestination()
{
    // The subclass stops the thread in its destructor, while its overrides still exist.
    jassert (! dispatcher.isThreadRunning());
}

void BatchingAnalyticsDestination::logEvent (const AnalyticsEvent& event)
{
    if (! acceptsEvent (event))
        return;

    const juce::ScopedLock sl (queueLock);
    // Numbering under the lock keeps queue order and sequence order the same, which removal after
    // delivery relies on.
    queue.push_back ({ nextSequence++, event });
    dropOldestBeyondCapacity();
}

int BatchingAnalyticsDestination::getNumQueuedEvents() const
{
    const juce::ScopedLock sl (queueLock);
    return (int) queue.size();
}

void BatchingAnalyticsDestination::startAnalyticsThread (int initialBatchPeriodMs)
{
    setBatchPeriod (initialBatchPeriodMs);
    dispatcher.startThread();
}

bool BatchingAnalyticsDestination::stopAnalyticsThread (int timeoutMs)
{
    if (stoppedOnItsOwn.has_value())
        return *stoppedOnItsOwn;

    // The exit flag goes up before the request is ended and the clock woken, so the thread finds
    // it set when either returns and does not begin another round.
    dispatcher.signalThreadShouldExit();
    stopLoggingEvents();
    clock->wake();
    stoppedOnItsOwn = dispatcher.stopThread (timeoutMs);
    if (! *stoppedOnItsOwn)
        juce::Logger::writeToLog (dispatcher.getThreadName() + " did not stop within " + juce::String (timeoutMs) + " ms and was killed.");

    std::deque<AnalyticsEvent> remaining;
    {
        const juce::ScopedLock sl (queueLock);
        for (const auto& queued : queue)
            remaining.push_back (queued.event);
    }

    // Called after the lock is released, so the subclass may take its time or use the queue.
    if (! remaining.empty())
        saveUnloggedEvents (remaining);

    return *stoppedOnItsOwn;
}

// The caller holds queueLock.
void BatchingAnalyticsDestination::dropOldestBeyondCapacity()
{
    while (queue.size() > (size_t) maximumQueuedEvents)
        queue.pop_front();
}

// Numbers downwards from the newest restored event: with 1 at the front, three restored events
// become -2, -1 and 0. If all exceed the capacity, the restored ones go first: 300 restored before
// 800 queued lose their oldest 100.
void BatchingAnalyticsDestination::enqueueFront (std::deque<AnalyticsEvent>& restored)
{
    const juce::ScopedLock sl (queueLock);

    // Restored events are older than anything queued meanwhile: they go in front, numbered below it.
    auto sequence = (queue.empty() ? nextSequence : queue.front().sequence) - 1;

    for (auto it = restored.rbegin(); it != restored.rend(); ++it)
        queue.push_front ({ sequence--, std::move (*it) });

    dropOldestBeyondCapacity();
}

void BatchingAnalyticsDestination::runDispatcher()
{
    {
        std::deque<AnalyticsEvent> restored;
        restoreUnloggedEvents (restored);
        enqueueFront (restored);
    }

    // At least 1, since a limit of 0 would leave each batch empty and the queue would never drain.
    const int maximumBatchSize = juce::jmax (1, getMaximumBatchSize());

    while (! dispatcher.threadShouldExit())
    {
        juce::Array<AnalyticsEvent> batch;
        juce::int64 lastSequence = 0;
        {
            const juce::ScopedLock sl (queueLock);

            for (const auto& queued : queue)
            {
                // Stops at the first event of another identity instead of skipping it, so a batch
                // is an unbroken run from the front and lastSequence covers exactly its events.
                if (batch.size() >= maximumBatchSize || (! batch.isEmpty() && ! canShareBatch (batch.getReference (0), queued.event)))
                    break;

                batch.add (queued.event);
                lastSequence = queued.sequence;
            }
        }

        const auto attemptStart = clock->nowMs();

        if (! batch.isEmpty() && logBatchedEvents (batch))
        {
            const juce::ScopedLock sl (queueLock);

            // Events the capacity dropped meanwhile are already gone from the front.
            while (! queue.empty() && queue.front().sequence <= lastSequence)
                queue.pop_front();
        }

        // Checked after the removal, so a batch delivered during the stop is not saved for a
        // second delivery.
        if (dispatcher.threadShouldExit())
            break;

        // The period is read after the attempt, so a change made by logBatchedEvents applies at
        // once. With 1000 ms and a call that took 300, the wait is 700.
        clock->waitUntil (attemptStart + batchPeriod.load());
    }
}
} // namespace Zel::lrva::Analytics
