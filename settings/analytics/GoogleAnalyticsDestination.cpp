#include "settings/analytics/GoogleAnalyticsDestination.h"

#include "settings/GlobalSettingsDelegate.h"
#include "settings/GlobalSettingsFile.h"
#include "settings/SettingsFiles.h"
#include "settings/analytics/MeasurementProtocolPayload.h"
#include "settings/analytics/UnsentEventsFile.h"

namespace Zel::lrva::Analytics
{
namespace
{
// The thread ends as soon as its request is cancelled, its wait woken or its restore sees the
// exit flag; this bound is only for the case nobody expects (JUCE kills a thread that outlives it).
constexpr int threadStopTimeoutMs = 10000;
} // namespace

GoogleAnalyticsDestination::Options GoogleAnalyticsDestination::Options::fromSettingsFolder()
{
    Options options;
    options.services = ServiceSettings::read();

    auto folder = getSettingsFolder();
    if (! folder.isDirectory())
        folder.createDirectory();

    options.unsentEventsFile = folder.getChildFile (UnsentEventsFile::fileName);
    options.consentFile = folder.getChildFile ("global.dat");
    return options;
}

GoogleAnalyticsDestination::GoogleAnalyticsDestination()
    : GoogleAnalyticsDestination (Options::fromSettingsFolder())
{
}

GoogleAnalyticsDestination::GoogleAnalyticsDestination (Options options)
    : BatchingAnalyticsDestination ("GoogleAnalyticsThread", options.clock),
      measurementId (options.services.analyticsMeasurementId),
      apiSecret (options.services.analyticsApiSecret),
      endpoint (CollectionEndpoint::fromHostSetting (options.services.analyticsCollectionHost)),
      unsentEventsFile (options.unsentEventsFile),
      consentFile (options.consentFile),
      requestTimeoutMs (options.requestTimeoutMs)
{
    eventContext = std::make_unique<AnalyticsEventContext>();
    startAnalyticsThread (initialBatchPeriodMs);
}

GoogleAnalyticsDestination::~GoogleAnalyticsDestination()
{
    // No pause for a last send: closing the last plug-in must not wait on the network. What is
    // still queued is saved and goes with the next run.
    stop();
    eventContext.reset();
}

bool GoogleAnalyticsDestination::stop()
{
    return stopAnalyticsThread (threadStopTimeoutMs);
}

juce::String GoogleAnalyticsDestination::buildPayload (const juce::Array<AnalyticsEvent>& batch)
{
    return Analytics::buildPayload (batch);
}

bool GoogleAnalyticsDestination::isUsageAnalyticsAccepted() const
{
    const GlobalSettingsFile settings (consentFile, GlobalSettingsFile::Access::readOnly);
    return GlobalSettingsDelegate::isUsageConsentCurrent (settings);
}

bool GoogleAnalyticsDestination::acceptsEvent (const AnalyticsEvent&)
{
    return isUsageAnalyticsAccepted();
}

bool GoogleAnalyticsDestination::canShareBatch (const AnalyticsEvent& first, const AnalyticsEvent& other)
{
    return haveSameIdentity (first, other);
}

bool GoogleAnalyticsDestination::logBatchedEvents (const juce::Array<AnalyticsEvent>& events)
{
    if (! isUsageAnalyticsAccepted() || measurementId.isEmpty() || apiSecret.isEmpty() || ! endpoint.has_value())
        return false;

    const auto body = buildPayload (events);
    const juce::MemoryBlock bytes (body.toRawUTF8(), body.getNumBytesAsUTF8());
    const auto address = endpoint->makeRequestUrl (measurementId, apiSecret).toString (true);

    {
        const juce::ScopedLock sl (requestLock);
        if (stopRequested)
            return false;
    }

    // A cancel from here on ends the request at once: the flag is looked at before it starts.
    const auto response = request.post (address, endpoint->plainHttp, bytes, { "Content-Type: application/json" }, requestTimeoutMs);
    // A batch the collector refuses for good would be retried forever and carried from run to
    // run: it counts as delivered, and is dropped.
    const bool delivered = response.delivered() || response.refusedForGood();

    const auto period = delivered ? initialBatchPeriodMs : juce::jmin (maximumBatchPeriodMs, batchPeriodMs.load() * 2);
    batchPeriodMs.store (period);
    setBatchPeriod (period);
    return delivered;
}

void GoogleAnalyticsDestination::stopLoggingEvents()
{
    const juce::ScopedLock sl (requestLock);
    stopRequested = true;
    request.cancel();
}

void GoogleAnalyticsDestination::saveUnloggedEvents (const std::deque<AnalyticsEvent>& eventsToSave)
{
    // Only a "no" drops them: a settings file set aside since they were collected answers nothing.
    const GlobalSettingsFile settings (consentFile, GlobalSettingsFile::Access::readOnly);
    if (! GlobalSettingsDelegate::isUsageRefused (settings) && ! eventsToSave.empty() && ! UnsentEventsFile::append (unsentEventsFile, eventsToSave))
        juce::Logger::writeToLog (juce::String ((int) eventsToSave.size()) + " unsent analytics events could not be saved beside "
                                  + unsentEventsFile.getFullPathName() + ".");
}

void GoogleAnalyticsDestination::restoreUnloggedEvents (std::deque<AnalyticsEvent>& restoredEventQueue)
{
    UnsentEventsFile::restore (unsentEventsFile, restoredEventQueue, [this] { return threadShouldExit(); });
}

void GoogleAnalyticsDestination::startNewSessionContext()
{
    // Made before the old one goes, so the process's shared session values live on.
    auto fresh = std::make_unique<AnalyticsEventContext>();
    std::swap (eventContext, fresh);
}
} // namespace Zel::lrva::Analytics
