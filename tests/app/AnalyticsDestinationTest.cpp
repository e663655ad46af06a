// The analytics destination against a real HTTP server on 127.0.0.1: the request itself, the
// consent and settings gate, back-off, time-out, cancellation at shutdown, batches of one
// identity, and the unsent-events file across runs. The dispatcher waits on a hand-driven clock,
// so no test sleeps through a back-off period; the secret must never reach JUCE's logger.
#include <gtest/gtest.h>

#include "settings/analytics/AnalyticsValues.h"
#include "settings/analytics/GoogleAnalyticsDestination.h"
#include "settings/analytics/MeasurementProtocolPayload.h"
#include "settings/analytics/UnsentEventsFile.h"
#include "tests/app/AnalyticsTestSupport.h"
#include "tests/app/SettingsTestSupport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Zel::lrva;
using namespace Zel::lrva::Analytics;
using LiravaTest::LoopbackCollector;
using LiravaTest::makeEvent;
using LiravaTest::ManualDispatchClock;
using LiravaTest::params;

namespace
{
class AnalyticsDestinationTest : public ::testing::Test
{
protected:
    AnalyticsDestinationTest()
    {
        LiravaTest::writeUsageConsent (globalDat(), true);
    }

    ~AnalyticsDestinationTest() override
    {
        // Nothing the runs wrote, to the logger or to the file, may hold the secret.
        for (const auto& message : log.getMessages())
            EXPECT_FALSE (message.contains (LiravaTest::testApiSecret)) << message;
        EXPECT_FALSE (eventsFile().loadFileAsString().contains (LiravaTest::testApiSecret));
    }

    juce::File globalDat() const { return folder.get().getChildFile ("global.dat"); }
    juce::File eventsFile() const { return folder.get().getChildFile ("analytics_events.xml"); }

    GoogleAnalyticsDestination::Options options (const juce::String& host, int timeoutMs = GoogleAnalyticsDestination::defaultRequestTimeoutMs)
    {
        GoogleAnalyticsDestination::Options o;
        o.services.analyticsMeasurementId = LiravaTest::testMeasurementId;
        o.services.analyticsApiSecret = LiravaTest::testApiSecret;
        o.services.analyticsCollectionHost = host;
        o.unsentEventsFile = eventsFile();
        o.consentFile = globalDat();
        o.clock = clock;
        o.requestTimeoutMs = timeoutMs;
        return o;
    }

    /** A destination on the manual clock whose thread has restored its file and waits for its first period. */
    std::unique_ptr<GoogleAnalyticsDestination> start (GoogleAnalyticsDestination::Options o)
    {
        auto destination = std::make_unique<GoogleAnalyticsDestination> (std::move (o));
        waitsSeen = 1;
        EXPECT_TRUE (clock->waitForWait (waitsSeen).has_value());
        return destination;
    }

    /** Lets the dispatcher make its next attempt and waits until it waits again; the deadline it waits for. */
    juce::int64 nextAttempt()
    {
        const auto deadline = clock->waitForWait (waitsSeen);
        clock->advanceTo (deadline.value_or (0));
        const auto next = clock->waitForWait (++waitsSeen);
        EXPECT_TRUE (next.has_value()) << "the dispatcher did not come back to wait";
        return next.value_or (-1);
    }

    static void logEvents (GoogleAnalyticsDestination& destination, int count, const juce::String& clientId = "ABCDEF0123", int firstIndex = 0)
    {
        for (int i = 0; i < count; ++i)
            destination.logEvent (makeEvent ("voice_load", voiceLoadEvent,
                                             params ({ "version", "1.2.5", "voice", juce::String (firstIndex + i).toRawUTF8() }), clientId));
    }

    /** The "voice" of every event the server received, in order. */
    static juce::StringArray receivedVoices (const LoopbackCollector& collector)
    {
        juce::StringArray voices;
        for (const auto& request : collector.getRequests())
        {
            const auto body = LiravaTest::parseJson (request.body);
            for (const auto& event : *body["events"].getArray())
                voices.add (event["params"]["voice"].toString());
        }
        return voices;
    }

    Zel::lrva::testing::ScratchFolder folder;
    std::shared_ptr<ManualDispatchClock> clock = std::make_shared<ManualDispatchClock>();
    size_t waitsSeen = 0;
    LiravaTest::ScopedLogCapture log;
};
} // namespace

TEST_F (AnalyticsDestinationTest, OneRequestCarriesPathQueryHeaderAndTheBody)
{
    LoopbackCollector collector;
    auto destination = start (options (collector.hostSetting()));

    // One event of every type, as its logger fills it.
    for (const auto& c : LiravaTest::eventTypeCases())
        destination->logEvent (makeEvent ("name not sent", c.type, c.parameters));
    EXPECT_EQ (nextAttempt() - clock->nowMs(), 1000) << "a success keeps the one-second period";

    ASSERT_EQ (collector.getNumRequests(), 1u);
    const auto request = collector.getRequests()[0];
    EXPECT_EQ (request.method, "POST");
    EXPECT_EQ (request.path, "/mp/collect");

    // Query: the measurement id first, then the secret, escaped.
    const auto expectedQuery = juce::URL ("http://h/mp/collect").withParameter ("measurement_id", LiravaTest::testMeasurementId)
                                   .withParameter ("api_secret", LiravaTest::testApiSecret).toString (true).fromFirstOccurrenceOf ("?", false, false);
    EXPECT_EQ (juce::String (request.target), "/mp/collect?" + expectedQuery);
    EXPECT_TRUE (expectedQuery.startsWith ("measurement_id=G-TEST123&api_secret="));

    // Exactly one header of our own; the rest is what HTTP itself needs.
    EXPECT_EQ (request.headers.count ("Content-Type"), 1u);
    EXPECT_EQ (request.headers.find ("Content-Type")->second, "application/json");
    for (const auto& [name, value] : request.headers)
        EXPECT_TRUE (juce::StringArray ({ "Host", "Accept", "Content-Type", "Content-Length" }).contains (juce::String (name), true)) << name;

    // The body, as JSON values: identity and device block, then each event by the tables.
    const auto body = LiravaTest::parseJson (request.body);
    EXPECT_TRUE (LiravaTest::jsonEquals (juce::JSON::parse (R"({"client_id":"ABCDEF0123","user_id":"ABCDEF0123","non_personalized_ads":true,
        "device":{"category":"desktop","language":"","screen_resolution":"","operating_system":"Linux","operating_system_version":"",
                  "model":"","brand":"","browser":"","browser_version":""},"events":[]})"), [&]
    {
        const auto withoutEvents = body.getDynamicObject()->clone();
        withoutEvents->setProperty ("events", juce::Array<juce::var>());
        return juce::var (withoutEvents.get());
    }()));

    const auto& cases = LiravaTest::eventTypeCases();
    ASSERT_EQ (body["events"].size(), (int) cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_TRUE (LiravaTest::jsonEquals (juce::JSON::parse (cases[i].expected), body["events"][(int) i])) << "type " << cases[i].type;

    destination.reset();
    EXPECT_FALSE (eventsFile().exists()) << "nothing was left to save";
}

TEST_F (AnalyticsDestinationTest, NothingLeavesWithoutConsentOrSettings)
{
    LoopbackCollector collector;
    const auto current = readLegalDocument (LegalDocumentKind::usageDataSharing).effectiveDate;

    struct Case
    {
        const char* name;
        std::function<void (juce::File&)> consent; ///< prepares global.dat
        juce::String id, secret, host;             ///< empty host: the collector
        bool consentGiven;
    };

    const auto accept = [] (juce::File& f) { LiravaTest::writeUsageConsent (f, true); };
    const Case cases[] = {
        { "no global.dat", [] (juce::File& f) { f.deleteFile(); }, LiravaTest::testMeasurementId, LiravaTest::testApiSecret, {}, false },
        { "revoked", [] (juce::File& f) { LiravaTest::writeUsageConsent (f, false); }, LiravaTest::testMeasurementId, LiravaTest::testApiSecret, {}, false },
        { "accepted an older version", [&] (juce::File& f) { LiravaTest::writeUsageConsent (f, true, current - juce::RelativeTime::days (30)); },
          LiravaTest::testMeasurementId, LiravaTest::testApiSecret, {}, false },
        { "damaged global.dat", [] (juce::File& f) { f.replaceWithText ("CPRP garbage"); }, LiravaTest::testMeasurementId, LiravaTest::testApiSecret, {}, false },
        { "no measurement id", accept, {}, LiravaTest::testApiSecret, {}, true },
        { "no secret", accept, LiravaTest::testMeasurementId, {}, {}, true },
        { "no host", accept, LiravaTest::testMeasurementId, LiravaTest::testApiSecret, "none", true },
        { "plain http beyond loopback", accept, LiravaTest::testMeasurementId, LiravaTest::testApiSecret,
          "http://192.0.2.1:" + juce::String (collector.getPort()), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        eventsFile().deleteFile();
        auto file = globalDat();
        c.consent (file);

        auto o = options (c.host == "none" ? juce::String() : c.host.isEmpty() ? collector.hostSetting() : c.host);
        o.services.analyticsMeasurementId = c.id;
        o.services.analyticsApiSecret = c.secret;
        clock = std::make_shared<ManualDispatchClock>();
        o.clock = clock;

        auto destination = start (o);
        logEvents (*destination, 3);
        EXPECT_EQ (destination->getNumQueuedEvents(), c.consentGiven ? 3 : 0) << "nothing is queued without consent";

        for (int attempt = 0; attempt < 4; ++attempt)
            EXPECT_EQ (nextAttempt() - clock->nowMs(), 1000) << "a refused attempt leaves the period";

        destination.reset();
        EXPECT_EQ (collector.getNumRequests(), 0u);
        EXPECT_EQ (eventsFile().exists(), c.consentGiven) << "events are saved only with consent";
    }
}

TEST_F (AnalyticsDestinationTest, ConsentWithdrawnWhileRunningStopsQueueingAndSending)
{
    LoopbackCollector collector;
    auto destination = start (options (collector.hostSetting()));
    logEvents (*destination, 2);
    nextAttempt();
    ASSERT_EQ (collector.getNumRequests(), 1u);

    collector.setStatus (500); // keeps the next batch queued
    logEvents (*destination, 2, "ABCDEF0123", 2);
    nextAttempt();
    ASSERT_EQ (collector.getNumRequests(), 2u);

    LiravaTest::writeUsageConsent (globalDat(), false);
    logEvents (*destination, 5, "ABCDEF0123", 4);
    EXPECT_EQ (destination->getNumQueuedEvents(), 2);
    collector.setStatus (204);
    nextAttempt();
    nextAttempt();
    destination.reset();

    EXPECT_EQ (collector.getNumRequests(), 2u);
    EXPECT_FALSE (eventsFile().exists()) << "without consent the queue is dropped, not saved";
}

TEST_F (AnalyticsDestinationTest, FailuresDoubleThePeriodUpToAnHourAndASuccessResetsIt)
{
    LoopbackCollector collector;
    collector.setStatus (500);
    auto destination = start (options (collector.hostSetting()));
    logEvents (*destination, 1);

    juce::int64 expectedPeriod = 1000;
    for (int failure = 1; failure <= 14; ++failure)
    {
        SCOPED_TRACE (failure);
        expectedPeriod = std::min<juce::int64> (expectedPeriod * 2, 3600000);
        const auto deadline = nextAttempt();
        EXPECT_EQ (deadline - clock->nowMs(), expectedPeriod);
        EXPECT_EQ (destination->getCurrentBatchPeriodMs(), expectedPeriod);
        EXPECT_EQ (collector.getNumRequests(), (size_t) failure) << "one attempt per period, never earlier";
    }
    EXPECT_EQ (expectedPeriod, 3600000) << "the cap was reached";

    collector.setStatus (200);
    EXPECT_EQ (nextAttempt() - clock->nowMs(), 1000);
    EXPECT_EQ (destination->getNumQueuedEvents(), 0);

    // Each retry sent the same event again; the success took it out of the queue.
    const auto voices = receivedVoices (collector);
    EXPECT_EQ (voices.size(), 15);
    EXPECT_EQ (voices[0], "0");
}

TEST_F (AnalyticsDestinationTest, AClosedPortAndASilentServerCountAsFailures)
{
    {
        SCOPED_TRACE ("closed port");
        auto destination = start (options ("http://127.0.0.1:" + juce::String (LiravaTest::closedLoopbackPort())));
        logEvents (*destination, 1);
        EXPECT_EQ (nextAttempt() - clock->nowMs(), 2000);
        EXPECT_EQ (destination->getNumQueuedEvents(), 1);
    }

    SCOPED_TRACE ("a server that never answers");
    eventsFile().deleteFile();
    clock = std::make_shared<ManualDispatchClock>();
    LoopbackCollector collector;
    collector.setHanging (true);
    constexpr int timeoutMs = 300;
    auto destination = start (options (collector.hostSetting(), timeoutMs));
    logEvents (*destination, 1);

    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ (nextAttempt() - clock->nowMs(), 2000);
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ (collector.getNumRequests(), 1u);
    EXPECT_GE (tookMs, timeoutMs - 20) << "the request waited for its time-out";
    EXPECT_LT (tookMs, 20000) << "and not for the server";
    EXPECT_EQ (destination->getNumQueuedEvents(), 1);
}

TEST_F (AnalyticsDestinationTest, ShutdownCancelsAHangingRequestAtOnceAndKeepsItsEvents)
{
    LoopbackCollector collector;
    collector.setHanging (true);
    auto destination = start (options (collector.hostSetting())); // the full ten-second time-out
    logEvents (*destination, 3);
    clock->advanceTo (1000);
    ASSERT_TRUE (collector.waitForRequests (1));

    const auto began = std::chrono::steady_clock::now();
    destination.reset();
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - began).count();
    EXPECT_LT (tookMs, 5000) << "closing waited on the network (a request's time-out is ten seconds)";

    // The batch in flight was not delivered: it is kept for the next run.
    std::deque<AnalyticsEvent> saved;
    UnsentEventsFile::restore (eventsFile(), saved);
    EXPECT_EQ (saved.size(), 3u);
}

TEST_F (AnalyticsDestinationTest, UnsentEventsAreRestoredFirstAndSentOnce)
{
    {
        auto destination = start (options ("http://127.0.0.1:" + juce::String (LiravaTest::closedLoopbackPort())));
        logEvents (*destination, 3);
        nextAttempt(); // fails: still queued
    }
    ASSERT_TRUE (eventsFile().existsAsFile());

    // The next run sends the restored events at once, then what it logs itself.
    LoopbackCollector collector;
    clock = std::make_shared<ManualDispatchClock>();
    auto destination = start (options (collector.hostSetting()));
    EXPECT_FALSE (eventsFile().exists()) << "the file is taken at start";
    EXPECT_EQ (receivedVoices (collector), juce::StringArray ({ "0", "1", "2" }));
    logEvents (*destination, 2, "ABCDEF0123", 3);
    nextAttempt();
    nextAttempt();
    destination.reset();

    EXPECT_EQ (receivedVoices (collector), juce::StringArray ({ "0", "1", "2", "3", "4" }));
    EXPECT_EQ (collector.getNumRequests(), 2u);
    EXPECT_FALSE (eventsFile().exists());

    // A third run finds nothing to send again.
    clock = std::make_shared<ManualDispatchClock>();
    auto third = start (options (collector.hostSetting()));
    nextAttempt();
    third.reset();
    EXPECT_EQ (collector.getNumRequests(), 2u);
}

TEST_F (AnalyticsDestinationTest, TheStatusDecidesWhetherABatchIsKeptForAnotherTry)
{
    // A client error no retry can mend would be sent again forever and carried from run to run.
    struct Case { int status; bool delivered; bool keptForRetry; };
    const Case cases[] = {
        { 200, true, false },  { 204, true, false },
        { 400, false, false }, { 401, false, false }, { 403, false, false }, { 404, false, false },
        { 413, false, false }, { 422, false, false }, { 499, false, false },
        { 408, false, true },  { 429, false, true },  { 500, false, true },  { 503, false, true },
        { 302, false, true },  { 399, false, true },  { 100, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        eventsFile().deleteFile();
        clock = std::make_shared<ManualDispatchClock>();
        LoopbackCollector collector;
        collector.setStatus (c.status);
        auto destination = start (options (collector.hostSetting()));
        logEvents (*destination, 2);

        const auto deadline = nextAttempt();
        EXPECT_EQ (collector.getNumRequests(), 1u);
        EXPECT_EQ (destination->getNumQueuedEvents(), c.keptForRetry ? 2 : 0);
        EXPECT_EQ (deadline - clock->nowMs(), c.keptForRetry ? 2000 : 1000) << "a dropped batch counts as delivered";

        nextAttempt();
        EXPECT_EQ (collector.getNumRequests(), c.keptForRetry ? 2u : 1u) << "sent again only when a retry can help";

        destination.reset();
        EXPECT_EQ (eventsFile().existsAsFile(), c.keptForRetry) << "carried to the next run only when a retry can help";
    }
}

TEST_F (AnalyticsDestinationTest, ABatchHoldsOneIdentityAndAtMostSixtyEvents)
{
    LoopbackCollector collector;
    {
        // An earlier run under another identity left two events.
        std::deque<AnalyticsEvent> earlier { makeEvent ("voice_load", voiceLoadEvent, params ({ "voice", "old-0" }), "OLDIDENTIT"),
                                             makeEvent ("voice_load", voiceLoadEvent, params ({ "voice", "old-1" }), "OLDIDENTIT") };
        ASSERT_TRUE (UnsentEventsFile::append (eventsFile(), earlier));
    }

    auto destination = start (options (collector.hostSetting()));
    logEvents (*destination, 61, "NEWIDENTIT");
    for (int i = 0; i < 4; ++i)
        nextAttempt();

    const auto requests = collector.getRequests();
    ASSERT_EQ (requests.size(), 3u);
    const std::pair<const char*, int> expected[] = { { "OLDIDENTIT", 2 }, { "NEWIDENTIT", 60 }, { "NEWIDENTIT", 1 } };
    for (size_t i = 0; i < requests.size(); ++i)
    {
        SCOPED_TRACE (i);
        const auto body = LiravaTest::parseJson (requests[i].body);
        EXPECT_EQ (body["client_id"].toString(), expected[i].first);
        EXPECT_EQ (body["user_id"].toString(), expected[i].first);
        EXPECT_EQ (body["events"].size(), expected[i].second);
    }
}

TEST_F (AnalyticsDestinationTest, TheQueueKeepsTheNewestThousand)
{
    auto destination = start (options ({})); // never sends
    logEvents (*destination, 1005);
    EXPECT_EQ (destination->getNumQueuedEvents(), 1000);
    destination.reset();

    std::deque<AnalyticsEvent> saved;
    UnsentEventsFile::restore (eventsFile(), saved);
    ASSERT_EQ (saved.size(), 1000u);
    EXPECT_EQ (saved.front().parameters["voice"], "5");
    EXPECT_EQ (saved.back().parameters["voice"], "1004");
}

//==============================================================================
TEST_F (AnalyticsDestinationTest, TheFileIsCappedPrivateAndWrittenWhole)
{
    std::deque<AnalyticsEvent> first, second;
    for (int i = 0; i < 950; ++i)
        first.push_back (makeEvent ("e", voiceLoadEvent, params ({ "voice", juce::String (i).toRawUTF8() })));
    for (int i = 950; i < 1100; ++i)
        second.push_back (makeEvent ("e", voiceLoadEvent, params ({ "voice", juce::String (i).toRawUTF8() })));

    ASSERT_TRUE (UnsentEventsFile::append (eventsFile(), first));
    ASSERT_TRUE (UnsentEventsFile::append (eventsFile(), second));

    struct stat info {};
    ASSERT_EQ (::stat (eventsFile().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    // No temporary file is left beside it.
    EXPECT_EQ (folder.get().findChildFiles (juce::File::findFiles, false, "analytics_events_temp*").size(), 0);

    const auto document = juce::parseXML (eventsFile());
    ASSERT_NE (document, nullptr);
    EXPECT_EQ (document->getNumChildElements(), 1000);
    EXPECT_EQ (document->getFirstChildElement()->getChildByName ("parameters")->getStringAttribute ("voice"), "100");

    std::deque<AnalyticsEvent> restored;
    UnsentEventsFile::restore (eventsFile(), restored);
    ASSERT_EQ (restored.size(), 1000u);
    EXPECT_EQ (restored.front().parameters["voice"], "100");
    EXPECT_EQ (restored.back().parameters["voice"], "1099");
    EXPECT_FALSE (eventsFile().exists());
}

TEST_F (AnalyticsDestinationTest, TheFileRoundTripsEventsAndRefusesWhatIsNotOurs)
{
    // Every field survives, a timestamp from 2^31 up included.
    auto event = makeEvent ("smpl_voice_synth", voicingTimeEvent,
                            params ({ "event_time", "2025-01-01T00:00:00.000Z", "voice", "a \"<b>\" & c", "singer_style", "-1" }),
                            "ABCDEF0123", 0x90000000u);
    ASSERT_TRUE (UnsentEventsFile::append (eventsFile(), { event }));
    EXPECT_TRUE (eventsFile().loadFileAsString().contains ("timestamp=\"-1879048192\""));

    std::deque<AnalyticsEvent> restored;
    UnsentEventsFile::restore (eventsFile(), restored);
    ASSERT_EQ (restored.size(), 1u);
    EXPECT_EQ (restored[0].name, event.name);
    EXPECT_EQ (restored[0].eventType, event.eventType);
    EXPECT_EQ (restored[0].timestamp, event.timestamp);
    EXPECT_EQ (restored[0].userID, event.userID);
    EXPECT_EQ (restored[0].parameters.getAllKeys(), event.parameters.getAllKeys());
    EXPECT_EQ (restored[0].parameters.getAllValues(), event.parameters.getAllValues());
    EXPECT_EQ (restored[0].userProperties.getAllValues(), event.userProperties.getAllValues());

    struct Case
    {
        const char* name;
        std::string content;
        bool restoredAndDeleted;
        size_t events;
    };

    std::string deep = "<events>";
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";

    const Case cases[] = {
        { "edited numbers", R"(<events><google_analytics_event name="n" type="x7" timestamp="12abc" user_id="u"><PARAMETERS a="1"/></google_analytics_event></events>)", true, 1 },
        { "empty root", "<events/>", true, 0 },
        { "another root", "<other><google_analytics_event/></other>", false, 0 },
        { "not XML", "\x01\x02garbage", false, 0 },
        { "nested far too deep", deep, false, 0 },
        // JUCE's parser steps past the end of text that ends inside a multi-byte sequence.
        { "a cut-off UTF-8 sequence", "<events><google_analytics_event name=\"\xe3", false, 0 },
        { "a document type", R"(<!DOCTYPE events [<!ENTITY x "y">]><events><google_analytics_event name="&x;"/></events>)", false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (eventsFile().replaceWithData (c.content.data(), c.content.size()));
        std::deque<AnalyticsEvent> found;
        UnsentEventsFile::restore (eventsFile(), found);
        EXPECT_EQ (found.size(), c.events);
        EXPECT_EQ (eventsFile().exists(), ! c.restoredAndDeleted);

        if (c.events == 1)
        {
            EXPECT_EQ (found[0].eventType, 0);
            EXPECT_EQ (found[0].timestamp, 12u);
            EXPECT_EQ (found[0].parameters["a"], "1") << "the child's tag is compared ignoring case";
        }

        // The next save replaces what could not be read.
        if (! c.restoredAndDeleted)
        {
            ASSERT_TRUE (UnsentEventsFile::append (eventsFile(), { event }));
            std::deque<AnalyticsEvent> after;
            UnsentEventsFile::restore (eventsFile(), after);
            EXPECT_EQ (after.size(), 1u);
        }
    }
}

TEST (CollectionEndpoint, PlainHttpOnlyToLoopbackAndNothingButAHost)
{
    struct Case
    {
        const char* setting;
        const char* origin; ///< null: refused
    };

    const Case cases[] = {
        { "collect.example.com", "https://collect.example.com" },
        { "https://Collect.Example.com:8443/", "https://collect.example.com:8443" },
        { "  collect.example.com  ", "https://collect.example.com" },
        { "[2001:db8::1]:443", "https://[2001:db8::1]:443" },
        { "http://127.0.0.1:8080", "http://127.0.0.1:8080" },
        { "http://127.1.2.3", "http://127.1.2.3" },
        { "http://[::1]:9", "http://[::1]:9" },
        { "http://collect.example.com", nullptr },
        { "http://localhost:8080", nullptr },
        { "http://10.0.0.1", nullptr },
        { "http://127.0.0.256", nullptr },
        { "ftp://collect.example.com", nullptr },
        { "collect.example.com/mp/collect", nullptr },
        { "collect.example.com?x=1", nullptr },
        { "user@collect.example.com", nullptr },
        { "collect.example.com:0", nullptr },
        { "collect.example.com:99999", nullptr },
        { "collect.example.com:", nullptr },
        { "collect example.com", nullptr },
        { "", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.setting);
        const auto endpoint = CollectionEndpoint::fromHostSetting (c.setting);
        ASSERT_EQ (endpoint.has_value(), c.origin != nullptr);
        if (endpoint)
        {
            EXPECT_EQ (endpoint->origin, c.origin);
            EXPECT_EQ (endpoint->plainHttp, endpoint->origin.startsWith ("http:"));
        }
    }
}

namespace
{
/** The file's lock as another process would hold it (a lock of its own open file, which flock
    sets against every other open file, this process's included). */
class HeldSettingsLock
{
public:
    explicit HeldSettingsLock (const juce::File& file)
        : descriptor (::open ((file.getFullPathName() + ".lock").toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        locked = descriptor >= 0 && ::flock (descriptor, LOCK_EX | LOCK_NB) == 0;
    }

    ~HeldSettingsLock() { release(); }

    void release()
    {
        if (descriptor >= 0)
            ::close (descriptor);
        descriptor = -1;
    }

    bool locked = false;

private:
    int descriptor;
};

std::deque<AnalyticsEvent> numberedEvents (int first, int count)
{
    std::deque<AnalyticsEvent> events;
    for (int i = first; i < first + count; ++i)
        events.push_back (makeEvent ("e", voiceLoadEvent, params ({ "voice", juce::String (i).toRawUTF8() })));
    return events;
}

juce::Array<juce::File> unmergedFilesIn (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "analytics_events.xml.*.unmerged");
}

juce::StringArray voicesOf (const std::deque<AnalyticsEvent>& events)
{
    juce::StringArray voices;
    for (const auto& e : events)
        voices.add (e.parameters["voice"]);
    return voices;
}
} // namespace

TEST_F (AnalyticsDestinationTest, AQuitWhileAnotherProcessHoldsTheLockKeepsTheEventsForTheNextRun)
{
    {
        auto destination = start (options ("http://127.0.0.1:" + juce::String (LiravaTest::closedLoopbackPort())));
        logEvents (*destination, 3);
        nextAttempt(); // fails: still queued

        HeldSettingsLock other (eventsFile());
        ASSERT_TRUE (other.locked);
        destination.reset(); // the save gives up on the lock
    }
    EXPECT_FALSE (eventsFile().exists());
    EXPECT_EQ (unmergedFilesIn (folder.get()).size(), 1) << "saved beside the file, under a name of its own";

    // The next run sends them first, and once.
    LoopbackCollector collector;
    clock = std::make_shared<ManualDispatchClock>();
    auto destination = start (options (collector.hostSetting()));
    EXPECT_EQ (receivedVoices (collector), juce::StringArray ({ "0", "1", "2" }));
    destination.reset();
    EXPECT_FALSE (eventsFile().exists());
    EXPECT_EQ (unmergedFilesIn (folder.get()).size(), 0);

    clock = std::make_shared<ManualDispatchClock>();
    auto third = start (options (collector.hostSetting()));
    nextAttempt();
    third.reset();
    EXPECT_EQ (collector.getNumRequests(), 1u);
}

TEST_F (AnalyticsDestinationTest, SavesThatFoundTheLockHeldAreMergedOldestFirstUpToTheCap)
{
    ASSERT_TRUE (UnsentEventsFile::append (eventsFile(), numberedEvents (0, 600)));
    {
        HeldSettingsLock other (eventsFile());
        ASSERT_TRUE (other.locked);
        ASSERT_TRUE (UnsentEventsFile::append (eventsFile(), numberedEvents (600, 300)));
        ASSERT_TRUE (UnsentEventsFile::append (eventsFile(), numberedEvents (900, 200)));

        // A restore that cannot take the lock reads and deletes nothing.
        std::deque<AnalyticsEvent> none;
        UnsentEventsFile::restore (eventsFile(), none);
        EXPECT_TRUE (none.empty());
    }
    const auto unmerged = unmergedFilesIn (folder.get());
    ASSERT_EQ (unmerged.size(), 2);
    for (const auto& f : unmerged)
    {
        struct stat info {};
        ASSERT_EQ (::stat (f.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 0777, 0600u) << f.getFileName();
    }

    // Merged oldest first by modification time (to the millisecond): the later save is made the
    // older one here, and named to sort last, so neither the names nor the order of writing decide.
    for (const auto& f : unmerged)
    {
        const bool later = f.loadFileAsString().contains ("voice=\"900\"");
        const auto renamed = folder.get().getChildFile (later ? "analytics_events.xml.ffffffff.unmerged" : "analytics_events.xml.00000000.unmerged");
        ASSERT_TRUE (f.moveFileTo (renamed));
        ASSERT_TRUE (Zel::lrva::testing::setModificationTimeMs (renamed, later ? 1000000 : 2000000));
    }

    // 1100 events in all: the main file's, then 900-1099, then 600-899; the newest thousand kept.
    std::deque<AnalyticsEvent> restored;
    UnsentEventsFile::restore (eventsFile(), restored);
    const auto voices = voicesOf (restored);
    ASSERT_EQ (voices.size(), 1000);
    EXPECT_EQ (voices[0], "100");
    EXPECT_EQ (voices[499], "599");
    EXPECT_EQ (voices[500], "900");
    EXPECT_EQ (voices[699], "1099");
    EXPECT_EQ (voices[700], "600");
    EXPECT_EQ (voices[999], "899");

    EXPECT_FALSE (eventsFile().exists()) << "everything read is gone";
    EXPECT_EQ (unmergedFilesIn (folder.get()).size(), 0);
}
