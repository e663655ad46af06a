#pragma once
#include "settings/ServiceSettings.h"
#include "settings/analytics/AnalyticsEventContext.h"
#include "settings/analytics/BatchingAnalyticsDestination.h"
#include "settings/analytics/CollectionEndpoint.h"
#include "settings/analytics/CollectionRequest.h"

#include <optional>

namespace Zel::lrva::Analytics
{
/**
    Sends the process's usage events to the Measurement Protocol collection endpoint from its
    thread "GoogleAnalyticsThread", in batches of at most 60 events of one identity.

    Nothing is queued, sent or saved unless "global.dat" holds a usage-analytics acceptance that
    answers the current usage document; it is read afresh for every event, attempt and save.
    Nothing is sent unless the measurement id, API secret and collection host are all set
    (ServiceSettings). A failed attempt doubles the pause before the next one, up to an hour;
    a success brings it back to a second. A batch refused with a client error that no retry can
    mend (a 4xx other than 408 and 429) counts as delivered and is dropped. Every request ends within its time-out, and stopping
    cancels the request in flight at once: the destructor never waits on the network. Events
    still queued then are appended to "analytics_events.xml" (with consent) and restored, once,
    by the next destination that starts; that restore gives up as soon as the thread is told to
    exit, so a stop never waits on it either.

    One destination serves the whole process (the analytics set-up adds it once); it owns the
    session context the last plug-in instance reports the session from.
*/
class GoogleAnalyticsDestination : public BatchingAnalyticsDestination
{
public:
    static constexpr int maximumBatchSize = 60;
    static constexpr int initialBatchPeriodMs = 1000;
    static constexpr int maximumBatchPeriodMs = 60 * 60 * 1000;
    static constexpr int defaultRequestTimeoutMs = 10000;

    struct Options
    {
        ServiceSettings services;
        juce::File unsentEventsFile;
        juce::File consentFile;
        std::shared_ptr<DispatchClock> clock; ///< null: the system clock
        int requestTimeoutMs = defaultRequestTimeoutMs;

        /** "services.json", "analytics_events.xml" and "global.dat" of the settings folder, which is created when missing. */
        static Options fromSettingsFolder();
    };

    /** From the settings folder. */
    GoogleAnalyticsDestination();
    explicit GoogleAnalyticsDestination (Options options);
    ~GoogleAnalyticsDestination() override;

    /** Stops the thread and saves what is still queued, as the destructor does (which then does
        nothing more); true when the thread left on its own, as it always should. */
    bool stop();

    int getMaximumBatchSize() override { return maximumBatchSize; }
    bool logBatchedEvents (const juce::Array<AnalyticsEvent>& events) override;
    void stopLoggingEvents() override;

    /** The request body of a batch (also built again for every retry). */
    static juce::String buildPayload (const juce::Array<AnalyticsEvent>& batch);

    /** The consent gate, read from the file now. */
    bool isUsageAnalyticsAccepted() const;

    /** The pause after the latest attempt (the destination's thread writes it). */
    int getCurrentBatchPeriodMs() const noexcept { return batchPeriodMs.load(); }

    /** Replaces the session context with a fresh one, for a new session of the set-up. */
    void startNewSessionContext();

    /** The session context (message thread). */
    std::unique_ptr<AnalyticsEventContext> eventContext;

protected:
    bool acceptsEvent (const AnalyticsEvent& event) override;
    bool canShareBatch (const AnalyticsEvent& first, const AnalyticsEvent& other) override;

private:
    void saveUnloggedEvents (const std::deque<AnalyticsEvent>& eventsToSave) override;
    void restoreUnloggedEvents (std::deque<AnalyticsEvent>& restoredEventQueue) override;

    const juce::String measurementId;
    const juce::String apiSecret;
    const std::optional<CollectionEndpoint> endpoint;
    const juce::File unsentEventsFile;
    const juce::File consentFile;
    const int requestTimeoutMs;

    std::atomic<int> batchPeriodMs { initialBatchPeriodMs };

    juce::CriticalSection requestLock; ///< orders starting a request against cancelling it
    bool stopRequested = false;
    CollectionRequest request;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GoogleAnalyticsDestination)
};
} // namespace Zel::lrva::Analytics
