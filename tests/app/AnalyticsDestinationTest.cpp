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
#include "util/FileSetAside.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace Zel::lrva;
using namespace Zel::lrva::Analytics;
using LiravaTest::LoopbackCollector;
using LiravaTest::makeEvent;
using LiravaTest::ManualDispatchClock;
using LiravaTest::params;

namespace
{
// Gives each test its own folder, consent file, manual clock and log capture. A test that runs
// several destinations one after another puts a new clock in place before each, because start()
// counts the waits from 1 again and that count has to match the clock's.
class AnalyticsDestinationTest : public ::testing::Test
{
protected:
    AnalyticsDestinationTest()
    {
        // Consent is given by default, so a test about sending needs no set-up of its own. Tests
        // of the gate rewrite or delete global.dat afterwards.
        LiravaTest::writeUsageConsent (globalDat(), true);
    }

    // The body runs before the members are destroyed, so the folder and the captured messages are
    // still there. The destinations are locals of the tests and are gone by now, so what they
    // logged and saved while stopping is checked too.
    ~AnalyticsDestinationTest() override
    {
        // Nothing the runs wrote, to the logger or to the file, may hold the secret.
        for (const auto& message : log.getMessages())
            EXPECT_FALSE (message.contains (LiravaTest::testApiSecret)) << message;
        // A missing file loads as an empty string, so the check also holds for tests that leave no
        // events file behind.
        EXPECT_FALSE (eventsFile().loadFileAsString().contains (LiravaTest::testApiSecret));
    }

    juce::File globalDat() const { return folder.get().getChildFile ("global.dat"); }
    juce::File eventsFile() const { return folder.get().getChildFile ("analytics_events.xml"); }

    // Takes the clock member as it is at the time of the call: a test that replaces the clock has
    // to do so first, or set the clock of the returned options itself.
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
        // The first wait comes after the restore and after the attempt that sends restored events.
        // When start() returns, both are over, and their effect on the file, the queue and the
        // collector can be checked without a race.
        waitsSeen = 1;
        EXPECT_TRUE (clock->waitForWait (waitsSeen).has_value());
        return destination;
    }

    /** Lets the dispatcher make its next attempt and waits until it waits again; the deadline it waits for. */
    juce::int64 nextAttempt()
    {
        // Moves the time exactly to the deadline the dispatcher is waiting for, so one call lets
        // one period end and no more. If it returns 3000 while the clock stands at 1000, the next
        // period is 2000 ms.
        const auto deadline = clock->waitForWait (waitsSeen);
        clock->advanceTo (deadline.value_or (0));
        // Waits for the wait after the one just ended. The dispatcher only gets there when its
        // attempt is finished, so request counts and queue sizes read after this call are final.
        const auto next = clock->waitForWait (++waitsSeen);
        EXPECT_TRUE (next.has_value()) << "the dispatcher did not come back to wait";
        return next.value_or (-1);
    }

    // Each event carries its running number as its "voice", so loss, repetition and order can all
    // be read from the voices. firstIndex continues the numbering of an earlier call: 3 events
    // from 0, then 2 from 3, give 0 to 4.
    static void logEvents (GoogleAnalyticsDestination& destination, int count, const juce::String& clientId = "ABCDEF0123", int firstIndex = 0)
    {
        for (int i = 0; i < count; ++i)
            destination.logEvent (makeEvent ("voice_load", voiceLoadEvent,
                                             params ({ "version", "1.2.5", "voice", juce::String (firstIndex + i).toRawUTF8() }), clientId));
    }

    /** The "voice" of every event the server received, in order. */
    static juce::StringArray receivedVoices (const LoopbackCollector& collector)
    {
        // Goes by requests, not by distinct events: one event sent again in three requests appears
        // three times. That lets the tests tell a retry from a single delivery.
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
    // The expected query is built by juce::URL from the same two values, so the escaping of the
    // secret is compared as well. The host "h" has no effect, because everything up to the
    // question mark is cut off.
    EXPECT_EQ (juce::String (request.target), "/mp/collect?" + expectedQuery);
    // Checks the order of the two parameters against a literal, so that it does not rest on the
    // computed string alone.
    EXPECT_TRUE (expectedQuery.startsWith ("measurement_id=G-TEST123&api_secret="));

    // Exactly one header of our own; the rest is what HTTP itself needs.
    EXPECT_EQ (request.headers.count ("Content-Type"), 1u);
    EXPECT_EQ (request.headers.find ("Content-Type")->second, "application/json");
    // Header names are compared ignoring case, since HTTP does not distinguish it. The list is
    // closed: a request that gains a header fails here until the list is extended.
    for (const auto& [name, value] : request.headers)
        EXPECT_TRUE (juce::StringArray ({ "Host", "Accept", "Content-Type", "Content-Length" }).contains (juce::String (name), true)) << name;

    // The body, as JSON values: identity and device block, then each event by the tables.
    const auto body = LiravaTest::parseJson (request.body);
    EXPECT_TRUE (LiravaTest::jsonEquals (juce::JSON::parse (R"({"client_id":"ABCDEF0123","user_id":"ABCDEF0123","non_personalized_ads":true,
        "device":{"category":"desktop","language":"","screen_resolution":"","operating_system":"Linux","operating_system_version":"",
                  "model":"","brand":"","browser":"","browser_version":""},"events":[]})"), [&]
    {
        // Works on a copy of the body with its events emptied, so identity and device block are
        // compared as one value. The events follow one by one below, where a mismatch can name its
        // type.
        const auto withoutEvents = body.getDynamicObject()->clone();
        withoutEvents->setProperty ("events", juce::Array<juce::var>());
        return juce::var (withoutEvents.get());
    }()));

    const auto& cases = LiravaTest::eventTypeCases();
    // An assertion that ends the test, because the loop below indexes both lists by the same i.
    ASSERT_EQ (body["events"].size(), (int) cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_TRUE (LiravaTest::jsonEquals (juce::JSON::parse (cases[i].expected), body["events"][(int) i])) << "type " << cases[i].type;

    // Stopping the destination is what writes unsent events, so the file can only be judged after
    // the reset.
    destination.reset();
    EXPECT_FALSE (eventsFile().exists()) << "nothing was left to save";
}

TEST_F (AnalyticsDestinationTest, NothingLeavesWithoutConsentOrSettings)
{
    LoopbackCollector collector;
    // A consent is tied to the date of the document that was accepted. Taking the date from the
    // document itself keeps the "older version" case 30 days behind whenever the text is renewed.
    const auto current = readLegalDocument (LegalDocumentKind::usageDataSharing).effectiveDate;

    struct Case
    {
        const char* name;
        std::function<void (juce::File&)> consent; ///< prepares global.dat
        juce::String id, secret, host;             ///< empty host: the collector
        bool consentGiven;
    };

    // Each case writes the state of global.dat it needs, consent included, since the previous case
    // may have deleted, revoked or damaged it.
    const auto accept = [] (juce::File& f) { LiravaTest::writeUsageConsent (f, true); };
    // The first four cases fail on consent, so nothing is queued, sent or saved. The last four
    // have consent but no usable target: their events are queued and saved for a later run, yet
    // the collector sees no request.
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
        // A case with consent leaves three saved events behind. The next destination would restore
        // them, and its queue would no longer hold the expected number.
        eventsFile().deleteFile();
        auto file = globalDat();
        c.consent (file);

        // Turns the table's host into a setting: "none" becomes an empty one, an empty entry the
        // collector's own, and anything else is used as written.
        auto o = options (c.host == "none" ? juce::String() : c.host.isEmpty() ? collector.hostSetting() : c.host);
        o.services.analyticsMeasurementId = c.id;
        o.services.analyticsApiSecret = c.secret;
        clock = std::make_shared<ManualDispatchClock>();
        // options() has already taken the clock of the previous case, so the new one has to be set
        // here as well.
        o.clock = clock;

        auto destination = start (o);
        logEvents (*destination, 3);
        EXPECT_EQ (destination->getNumQueuedEvents(), c.consentGiven ? 3 : 0) << "nothing is queued without consent";

        // Several attempts in a row show that a refusal is not treated as a failed request, which
        // would double the period to 2000, then 4000, and so on.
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

    // Needed so that two events are still in the queue when consent is withdrawn; after a success
    // it would be empty and the rest of the test would show nothing.
    collector.setStatus (500); // keeps the next batch queued
    logEvents (*destination, 2, "ABCDEF0123", 2);
    nextAttempt();
    ASSERT_EQ (collector.getNumRequests(), 2u);

    LiravaTest::writeUsageConsent (globalDat(), false);
    // Consent is looked at for each event as it is logged, not only at the start: these five are
    // refused, and the queue stays at 2 instead of growing to 7.
    logEvents (*destination, 5, "ABCDEF0123", 4);
    EXPECT_EQ (destination->getNumQueuedEvents(), 2);
    // The server would now accept the batch. The request count staying at 2 is therefore due to
    // the missing consent and not to the server.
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
    // The period runs 2000, 4000, 8000 and reaches 2048000 at the eleventh failure. The twelfth
    // would give 4096000 and is cut to 3600000; the last two rounds show that it stays there.
    for (int failure = 1; failure <= 14; ++failure)
    {
        SCOPED_TRACE (failure);
        expectedPeriod = std::min<juce::int64> (expectedPeriod * 2, 3600000);
        // nextAttempt() moves the clock, so its result is stored first and the clock is read
        // afterwards.
        const auto deadline = nextAttempt();
        EXPECT_EQ (deadline - clock->nowMs(), expectedPeriod);
        EXPECT_EQ (destination->getCurrentBatchPeriodMs(), expectedPeriod);
        EXPECT_EQ (collector.getNumRequests(), (size_t) failure) << "one attempt per period, never earlier";
    }
    EXPECT_EQ (expectedPeriod, 3600000) << "the cap was reached";

    // The server recovers while the period is at its cap. One success brings it straight back to
    // 1000 instead of halving it step by step.
    collector.setStatus (200);
    EXPECT_EQ (nextAttempt() - clock->nowMs(), 1000);
    EXPECT_EQ (destination->getNumQueuedEvents(), 0);

    // Each retry sent the same event again; the success took it out of the queue.
    const auto voices = receivedVoices (collector);
    // Fourteen failed requests and the successful one each carried the same single event, hence 15
    // entries that all stand for voice "0".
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
    // The first destination saved its undelivered event when it stopped. Left in place, it would
    // be restored here and the queue would hold two events at the end instead of one.
    eventsFile().deleteFile();
    clock = std::make_shared<ManualDispatchClock>();
    LoopbackCollector collector;
    collector.setHanging (true);
    // The request's time-out runs in real time, not on the manual clock, so it is set short here
    // to keep the test quick.
    constexpr int timeoutMs = 300;
    auto destination = start (options (collector.hostSetting(), timeoutMs));
    logEvents (*destination, 1);

    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ (nextAttempt() - clock->nowMs(), 2000);
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ (collector.getNumRequests(), 1u);
    // The lower bound allows 20 ms for rounding between clocks. The upper bound is far above the
    // 300 ms on purpose, so a busy machine does not fail the test.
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
    // Moves the clock by hand because nextAttempt() would wait for the dispatcher to wait again,
    // which it cannot do while its request hangs. At 1000 the first period ends.
    clock->advanceTo (1000);
    // The request has to have reached the server before the reset. Otherwise the destination might
    // stop before sending, and the cancelling of a request would go untested.
    ASSERT_TRUE (collector.waitForRequests (1));

    const auto began = std::chrono::steady_clock::now();
    destination.reset();
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - began).count();
    // Five seconds lie well below the request's own time-out of ten, so passing means that the
    // request was cut short and did not merely run out.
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
        // Leaving this scope destroys the destination, which saves the three events as its last
        // act. That file is what the second run starts from.
        logEvents (*destination, 3);
        nextAttempt(); // fails: still queued
    }
    ASSERT_TRUE (eventsFile().existsAsFile());

    // The next run sends the restored events at once, then what it logs itself.
    LoopbackCollector collector;
    clock = std::make_shared<ManualDispatchClock>();
    auto destination = start (options (collector.hostSetting()));
    EXPECT_FALSE (eventsFile().exists()) << "the file is taken at start";
    // No attempt has been made through the clock yet: the restored events went out before the
    // dispatcher's first wait, which start() has waited for.
    EXPECT_EQ (receivedVoices (collector), juce::StringArray ({ "0", "1", "2" }));
    logEvents (*destination, 2, "ABCDEF0123", 3);
    // The first attempt sends events 3 and 4. The second finds the queue empty and makes no
    // request, so the total is two: one at the start and one here.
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
    // A 2xx status delivers the batch. A 4xx drops it, except 408 and 429, which describe a
    // passing state. The other statuses, 1xx and 3xx among them, keep the batch for another try.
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

        // A kept batch doubles the period to 2000. A dropped one leaves it at 1000, because the
        // queue is free for the next events and there is nothing to back off from.
        const auto deadline = nextAttempt();
        EXPECT_EQ (collector.getNumRequests(), 1u);
        EXPECT_EQ (destination->getNumQueuedEvents(), c.keptForRetry ? 2 : 0);
        EXPECT_EQ (deadline - clock->nowMs(), c.keptForRetry ? 2000 : 1000) << "a dropped batch counts as delivered";

        nextAttempt();
        EXPECT_EQ (collector.getNumRequests(), c.keptForRetry ? 2u : 1u) << "sent again only when a retry can help";

        // The status has not changed, so a kept batch has failed twice by now and is still queued.
        // Stopping must then write it to the file.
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
        // Written straight to the file instead of by a first destination, which is the shortest
        // way to have events of another identity at the head of the queue.
        ASSERT_TRUE (UnsentEventsFile::append (eventsFile(), earlier));
    }

    auto destination = start (options (collector.hostSetting()));
    // One event more than a batch may hold, so the last has to travel alone.
    logEvents (*destination, 61, "NEWIDENTIT");
    // The old identity's events go out at the start. Two of these four attempts send 60 events and
    // 1 event; the other two find nothing left and show that no batch is repeated.
    for (int i = 0; i < 4; ++i)
        nextAttempt();

    const auto requests = collector.getRequests();
    ASSERT_EQ (requests.size(), 3u);
    // The two old events leave room for 58 more in their batch, yet no new one joins them: a
    // request names one client_id and one user_id, so a change of identity ends the batch.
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
    // Five more than the queue holds. The oldest five, 0 to 4, are dropped, so the queue and later
    // the file run from 5 to 1004.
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
    // Neither save exceeds the cap alone: 950 and 150 events make 1100 only together. The cap must
    // therefore be applied to the merged file, where events 0 to 99 fall away.
    for (int i = 0; i < 950; ++i)
        first.push_back (makeEvent ("e", voiceLoadEvent, params ({ "voice", juce::String (i).toRawUTF8() })));
    for (int i = 950; i < 1100; ++i)
        second.push_back (makeEvent ("e", voiceLoadEvent, params ({ "voice", juce::String (i).toRawUTF8() })));

    ASSERT_TRUE (UnsentEventsFile::append (eventsFile(), first));
    ASSERT_TRUE (UnsentEventsFile::append (eventsFile(), second));

    struct stat info {};
    ASSERT_EQ (::stat (eventsFile().getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file-type bits and keeps the permissions, which must be read and write
    // for the owner and nothing for anyone else.
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    // No temporary file is left beside it.
    EXPECT_EQ (folder.get().findChildFiles (juce::File::findFiles, false, "analytics_events_temp*").size(), 0);

    // Parses the file itself before any restore. A restore keeps only the newest thousand as well,
    // so going through it alone would not show that the cap holds on disk.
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
    // The timestamp is written as a signed 32-bit number: 0x90000000 is 2415919104, and less 2^32
    // that is -1879048192. Reading it back has to turn it into the same unsigned value.
    EXPECT_TRUE (eventsFile().loadFileAsString().contains ("timestamp=\"-1879048192\""));

    std::deque<AnalyticsEvent> restored;
    UnsentEventsFile::restore (eventsFile(), restored);
    ASSERT_EQ (restored.size(), 1u);
    EXPECT_EQ (restored[0].name, event.name);
    EXPECT_EQ (restored[0].eventType, event.eventType);
    EXPECT_EQ (restored[0].timestamp, event.timestamp);
    EXPECT_EQ (restored[0].userID, event.userID);
    // Keys and values are compared as ordered lists, so a changed order of the parameters fails as
    // well as a lost or altered one. The voice holds quotes, angle brackets and an ampersand to
    // test the escaping.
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

    // JUCE's XML parser calls itself for each level of nesting, so 200000 open tags could use up
    // the stack if they were handed to it. The text must come out as unreadable instead.
    std::string deep = "<events>";
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";

    // The flag tells the two outcomes apart. Odd values or an empty root still make a readable
    // file, which is deleted once read; the other contents make the file unreadable, and it is
    // moved aside whole.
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

    const auto setAside = Zel::Utility::setAsideName (eventsFile(), 1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The checks look for the first set-aside name in each case, so the copy left by the
        // previous case has to go.
        setAside.deleteFile();
        ASSERT_TRUE (eventsFile().replaceWithData (c.content.data(), c.content.size()));
        std::deque<AnalyticsEvent> found;
        UnsentEventsFile::restore (eventsFile(), found);
        EXPECT_EQ (found.size(), c.events);
        EXPECT_FALSE (eventsFile().exists()) << "read and deleted, or set aside";

        // What could not be read is kept, byte for byte, and never read again.
        EXPECT_EQ (setAside.existsAsFile(), ! c.restoredAndDeleted);
        if (! c.restoredAndDeleted)
        {
            juce::MemoryBlock kept;
            ASSERT_TRUE (setAside.loadFileAsData (kept));
            EXPECT_EQ (kept.toString().toStdString(), c.content);
        }

        if (c.events == 1)
        {
            // Numbers are read from their leading digits: "x7" has none and gives 0, "12abc" gives
            // 12. Damaged attributes change the event but do not cost it.
            EXPECT_EQ (found[0].eventType, 0);
            EXPECT_EQ (found[0].timestamp, 12u);
            EXPECT_EQ (found[0].parameters["a"], "1") << "the child's tag is compared ignoring case";
        }

        // The next save starts afresh beside it.
        if (! c.restoredAndDeleted)
        {
            // The unreadable file no longer blocks the name. The new save must hold exactly its
            // own event, and must leave the set-aside copy where it is.
            ASSERT_TRUE (UnsentEventsFile::append (eventsFile(), { event }));
            std::deque<AnalyticsEvent> after;
            UnsentEventsFile::restore (eventsFile(), after);
            EXPECT_EQ (after.size(), 1u);
            EXPECT_TRUE (setAside.existsAsFile());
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

    // A bare host gets https; spaces around it, capitals and a closing slash are evened out. Plain
    // http is taken only with a literal loopback address, so even the name localhost is refused. A
    // path, a query, a user name, a space inside, or a port that is empty, zero or too large
    // refuses the whole setting.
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
        // Ends the test on a mismatch, so the lines below do not read an endpoint that is absent
        // or compare with a null origin.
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
    // Creates the lock file if it is not there yet and does not wait for the lock: a failed
    // attempt shows in locked, which the tests assert before relying on it.
    explicit HeldSettingsLock (const juce::File& file)
        : descriptor (::open ((file.getFullPathName() + ".lock").toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        locked = descriptor >= 0 && ::flock (descriptor, LOCK_EX | LOCK_NB) == 0;
    }

    ~HeldSettingsLock() { release(); }

    // Closing the descriptor gives up the lock, since it is the only one for this open file.
    // Setting it to -1 lets release() run again, as it does in the destructor after an early call.
    void release()
    {
        if (descriptor >= 0)
            ::close (descriptor);
        descriptor = -1;
    }

    // Tells whether the constructor got the lock; release() does not change it.
    bool locked = false;

private:
    int descriptor;
};

// The voices run from first to first + count - 1, so numberedEvents (600, 300) gives 600 to 899.
// Tests choose ranges that do not overlap, so each voice shows which save it came from.
std::deque<AnalyticsEvent> numberedEvents (int first, int count)
{
    std::deque<AnalyticsEvent> events;
    for (int i = first; i < first + count; ++i)
        events.push_back (makeEvent ("e", voiceLoadEvent, params ({ "voice", juce::String (i).toRawUTF8() })));
    return events;
}

// Matches regular files only. A file set aside gets another ending and drops out of the count, as
// does a folder with a matching name.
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

        // Taken only after start(), because the destination's own restore needs the lock at the
        // beginning. From here on the save at the stop finds it held.
        HeldSettingsLock other (eventsFile());
        ASSERT_TRUE (other.locked);
        // Has to be explicit: at the end of the scope the lock, declared later, would be released
        // before the destination was destroyed, and the save would find it free.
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
    // The one request is the second run's. The third run finds neither the main file nor an
    // unmerged one, so the count does not move.
    EXPECT_EQ (collector.getNumRequests(), 1u);
}

TEST_F (AnalyticsDestinationTest, SavesThatFoundTheLockHeldAreMergedOldestFirstUpToTheCap)
{
    ASSERT_TRUE (UnsentEventsFile::append (eventsFile(), numberedEvents (0, 600)));
    {
        HeldSettingsLock other (eventsFile());
        ASSERT_TRUE (other.locked);
        // Both saves report success although the lock is held, because each writes its events to a
        // file of its own. The main file keeps its 600 events untouched.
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

    // Merged oldest first by modification time (to the millisecond), the main file among them: the
    // later save is made the oldest here, and named to sort last, and the main file falls between,
    // so neither the names, the order of writing nor the main file's place decide.
    for (const auto& f : unmerged)
    {
        // The file names are random, so the content tells the two saves apart: voice 900 occurs
        // only in the later one, which holds 900 to 1099.
        const bool later = f.loadFileAsString().contains ("voice=\"900\"");
        const auto renamed = folder.get().getChildFile (later ? "analytics_events.xml.ffffffff.unmerged" : "analytics_events.xml.00000000.unmerged");
        ASSERT_TRUE (f.moveFileTo (renamed));
        ASSERT_TRUE (Zel::lrva::testing::setModificationTimeMs (renamed, later ? 1000000 : 2000000));
    }
    // Set after the last write to the main file, since writing would give it the current time and
    // move it to the end of the order.
    ASSERT_TRUE (Zel::lrva::testing::setModificationTimeMs (eventsFile(), 1500000));

    // 1100 events in all: 900-1099, then the main file's, then 600-899; the newest thousand kept.
    std::deque<AnalyticsEvent> restored;
    UnsentEventsFile::restore (eventsFile(), restored);
    const auto voices = voicesOf (restored);
    ASSERT_EQ (voices.size(), 1000);
    // The 200, 600 and 300 events are 100 too many, and the oldest hundred, 900 to 999, fall away.
    // That leaves 1000 to 1099 at positions 0 to 99, the main file at 100 to 699 and 600 to 899 at
    // 700 to 999.
    EXPECT_EQ (voices[0], "1000");
    EXPECT_EQ (voices[99], "1099");
    EXPECT_EQ (voices[100], "0");
    EXPECT_EQ (voices[699], "599");
    EXPECT_EQ (voices[700], "600");
    EXPECT_EQ (voices[999], "899");

    EXPECT_FALSE (eventsFile().exists()) << "everything read is gone";
    EXPECT_EQ (unmergedFilesIn (folder.get()).size(), 0);
}

//==============================================================================
namespace
{
// Builds the text of an events file without append(), so a test can damage it, or exceed a limit,
// before it reaches the disk. addChildElement() takes ownership of the element, hence the
// release().
std::string eventsText (const std::deque<AnalyticsEvent>& events)
{
    juce::XmlElement document ("events");
    for (const auto& e : events)
        document.addChildElement (UnsentEventsFile::toXml (e).release());
    return document.toString().toStdString();
}

// Takes the length from the string rather than from a terminator and converts nothing, so invalid
// UTF-8 and control bytes reach the file as they are.
bool writeBytes (const juce::File& file, const std::string& bytes)
{
    return file.replaceWithData (bytes.data(), bytes.size());
}

// Looks at the name itself without opening it: opening a pipe could block, and lstat does not
// follow a symbolic link to something else.
bool isFifo (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISFIFO (info.st_mode);
}

/** Opens the write end of named pipes whenever something waits on their read end, so a reader
    that opened one blocking is let go at once (it reads an empty file) and counted. */
class PipeReleaser
{
public:
    explicit PipeReleaser (juce::Array<juce::File> pipesToWatch) : pipes (std::move (pipesToWatch))
    {
        // Started in the body, when all members exist, because the thread reads done, which is
        // declared after pipes.
        thread = std::thread ([this] {
            while (! done.load())
            {
                for (const auto& pipe : pipes)
                    if (const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); fd >= 0)
                    {
                        ++readersReleased;
                        ::close (fd);
                    }
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });
    }

    ~PipeReleaser()
    {
        // The flag must be set before the join, or the loop would not end. After the join the
        // thread no longer touches pipes or done, and they can be destroyed.
        done.store (true);
        thread.join();
    }

    std::atomic<int> readersReleased { 0 };

private:
    juce::Array<juce::File> pipes;
    std::atomic<bool> done { false };
    std::thread thread;
};

/** About 15 MiB of well-formed events whose document is cut off before its end. */
std::string truncatedLargeDocument()
{
    std::string text = "<events>";
    const std::string one = R"(<google_analytics_event name="e" type="1" timestamp="1" user_id="u"><parameters voice="v"/></google_analytics_event>)";
    // Fifteen MiB stay below maximumFileBytes, so the size alone does not turn the file down and
    // it has to be looked into. The missing closing tag makes it unreadable.
    while (text.size() < (size_t) 15 * 1024 * 1024)
        text += one;
    return text;
}

/** About 10 MiB: one event whose parameter holds two million escaped ampersands. */
std::string entityDocument()
{
    std::string value;
    // Two million times the five characters of an escaped ampersand are 10000000 bytes, just under
    // the reserved 10485760, so the string does not grow while it is filled.
    value.reserve (10 * 1024 * 1024);
    for (int i = 0; i < 2000000; ++i)
        value += "&amp;";
    return R"(<events><google_analytics_event name="e" type="1" timestamp="1" user_id="u"><parameters voice=")" + value
           + R"("/></google_analytics_event></events>)";
}

/** Every file of the folder whose name starts with the events file's. */
juce::StringArray namesBeside (const juce::File& file)
{
    juce::StringArray names;
    for (const auto& f : file.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, file.getFileName() + "*"))
        names.add (f.getFileName());
    // The order in which a folder lists its files is not fixed; sorting lets a test compare the
    // names with a literal list. Folders and the lock file are included.
    names.sort (false);
    return names;
}
} // namespace

TEST_F (AnalyticsDestinationTest, ASaveSetsAsideWhatItCannotReadBeforeWritingItsOwn)
{
    // A file of ten events as we write it, then damaged; seven new events are saved over it.
    const auto ten = eventsText (numberedEvents (0, 10));
    // Numbered from 100, apart from the 0 to 9 of the damaged file, so the restored voices show
    // whether old events were kept or only the new ones are there.
    const auto seven = numberedEvents (100, 7);

    struct Case
    {
        const char* name;
        std::string content;
        bool unreadable = true;
    };

    // Cutting 4 characters into the closing tag leaves "</ev"; cutting 8 from voice=" keeps the
    // quote and one digit of the last value. The oversized file is good XML followed by spaces, so
    // only its length rules it out. In the last case each of 20000 ampersands is written as an
    // entity.
    const Case cases[] = {
        // JUCE's parser takes a document cut off inside its last closing tag as it is: its events are kept.
        { "cut off inside its closing tag", ten.substr (0, ten.rfind ("</events>") + 4), false },
        { "cut off after its last event", ten.substr (0, ten.rfind ("</events>")) },
        { "cut off inside a value", ten.substr (0, ten.rfind ("voice=\"") + 8) },
        { "larger than the limit", ten + std::string ((size_t) UnsentEventsFile::maximumFileBytes, ' ') },
        { "not UTF-8", ten.substr (0, 40) + "\xff\xfe" + ten.substr (40) },
        { "another root", "<other>" + ten + "</other>" },
        { "more entities than our events hold", eventsText ({ makeEvent ("e", voiceLoadEvent, params ({ "voice", std::string (20000, '&').c_str() })) }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto setAside = Zel::Utility::setAsideName (eventsFile(), 1);
        setAside.deleteFile();
        ASSERT_TRUE (writeBytes (eventsFile(), c.content));

        // Succeeds in each case: a readable file is extended, an unreadable one is moved away
        // first and a new file is written under the free name.
        ASSERT_TRUE (UnsentEventsFile::append (eventsFile(), seven));

        std::deque<AnalyticsEvent> restored;
        UnsentEventsFile::restore (eventsFile(), restored);
        // A readable file gives its ten events and then the seven new ones, 17 in all. From an
        // unreadable one nothing is salvaged, and the seven stand alone.
        auto expected = c.unreadable ? juce::StringArray() : voicesOf (numberedEvents (0, 10));
        expected.addArray (voicesOf (seven));
        EXPECT_EQ (voicesOf (restored), expected);

        EXPECT_EQ (setAside.existsAsFile(), c.unreadable) << "set aside, and never read again";
        if (c.unreadable)
        {
            juce::MemoryBlock kept;
            ASSERT_TRUE (setAside.loadFileAsData (kept));
            EXPECT_EQ (kept.toString().toStdString(), c.content) << "byte for byte";
        }
    }
}

TEST_F (AnalyticsDestinationTest, APipeOrFolderInPlaceOfAFileIsNeverOpenedAndIsSetAside)
{
    // A pipe as the main file and as an unmerged file, a folder as another: the destination starts,
    // sends nothing it could not read, saves its own events at the stop, and ends on its own.
    const auto pipe = eventsFile();
    const auto unmergedPipe = folder.get().getChildFile ("analytics_events.xml.0000aaaa.unmerged");
    const auto unmergedFolder = folder.get().getChildFile ("analytics_events.xml.0000bbbb.unmerged");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (::mkfifo (unmergedPipe.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (unmergedFolder.createDirectory());

    PipeReleaser releaser ({ pipe, unmergedPipe });
    {
        auto destination = start (options ({})); // never sends
        logEvents (*destination, 3);
        // stop() returns true when the thread ended by itself within its time, and not because it
        // was killed, as would happen to one stuck on a pipe.
        EXPECT_TRUE (destination->stop()) << "the thread left on its own";
    }
    EXPECT_EQ (releaser.readersReleased.load(), 0) << "something waited on a pipe";

    EXPECT_TRUE (isFifo (Zel::Utility::setAsideName (pipe, 1)));
    EXPECT_TRUE (isFifo (Zel::Utility::setAsideName (unmergedPipe, 1)));
    EXPECT_TRUE (unmergedFolder.isDirectory()) << "a folder is no unmerged file, and is left alone";

    std::deque<AnalyticsEvent> saved;
    UnsentEventsFile::restore (eventsFile(), saved);
    EXPECT_EQ (voicesOf (saved), juce::StringArray ({ "0", "1", "2" }));
    for (const auto& p : { pipe, unmergedPipe })
    {
        // The path is matched together with the colon after it. The main file's path is also the
        // beginning of the unmerged pipe's, and without the colon that pipe's message would be
        // counted for both.
        int said = 0;
        for (const auto& message : log.getMessages())
            said += message.startsWith (p.getFullPathName() + ": ") && message.contains ("not a regular file") ? 1 : 0;
        EXPECT_EQ (said, 1) << p.getFileName() << " is logged once";
    }
}

TEST_F (AnalyticsDestinationTest, AStopDuringASlowRestoreEndsTheThreadOnItsOwnAndLosesNothing)
{
    struct Case
    {
        const char* name;
        std::string content;
        int links; ///< names of one file, so forty large files take the disk of one
    };

    const Case cases[] = {
        { "forty large unreadable unmerged files", truncatedLargeDocument(), 40 },
        { "an unmerged file of two million entities", entityDocument(), 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Removes what the previous case left, set-aside copies and lock file included, because
        // the count at the end takes in everything with this beginning.
        for (const auto& f : folder.get().findChildFiles (juce::File::findFiles, false, "analytics_events.xml*"))
            f.deleteFile();

        const auto first = folder.get().getChildFile ("analytics_events.xml.00000000.unmerged");
        ASSERT_TRUE (writeBytes (first, c.content));
        for (int i = 1; i < c.links; ++i)
        {
            const auto link = folder.get().getChildFile ("analytics_events.xml." + juce::String::toHexString (i).paddedLeft ('0', 8) + ".unmerged");
            // Each hard link is a name of its own for the same content: moving one aside leaves
            // the other names in place, so the restore meets forty separate files.
            ASSERT_EQ (::link (first.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
        }

        // Stopped as the last plug-in closes right after the first opened: during the restore.
        auto destination = std::make_unique<GoogleAnalyticsDestination> (options ({}));
        // The destination is built directly and not through start(), which would wait until the
        // restore was over. Here the stop is meant to arrive while the restore is still working.
        EXPECT_TRUE (destination->stop()) << "JUCE killed the thread";
        destination.reset();

        // Every file is still there, under its name or set aside.
        const auto names = namesBeside (eventsFile());
        // How far the restore got before the stop varies from run to run, so a file counts under
        // either ending. Only the sum is fixed: 40 in the first case and 1 in the second.
        int kept = 0;
        for (const auto& name : names)
            kept += name.endsWith (".unmerged") || name.endsWith (".unreadable") ? 1 : 0;
        EXPECT_EQ (kept, c.links) << names.joinIntoString (" ");
    }
}

TEST_F (AnalyticsDestinationTest, ARestoreStopsAtOnceWhenToldToAndLeavesWhatItWasReading)
{
    // A readable file of some 3 MiB, and a stop asked for at the third look (inside its read):
    // nothing is merged, deleted or set aside, and the flag is not asked again once it said stop.
    std::deque<AnalyticsEvent> large;
    // A thousand events of 3000 characters stay within the event and size limits. The file is
    // readable, so nothing but the stop can keep its events from being merged.
    const std::string value (3000, 'x');
    for (int i = 0; i < UnsentEventsFile::maximumEvents; ++i)
        large.push_back (makeEvent ("e", voiceLoadEvent, params ({ "voice", value.c_str() })));
    const auto first = folder.get().getChildFile ("analytics_events.xml.00000000.unmerged");
    ASSERT_TRUE (writeBytes (first, eventsText (large)));

    int looks = 0, looksAfterStop = 0;
    std::deque<AnalyticsEvent> restored;
    // The first two looks say go on, the third says stop. A fourth would raise looksAfterStop to
    // 1, which shows whether the answer was heeded at once.
    UnsentEventsFile::restore (eventsFile(), restored, [&] {
        if (++looks > 3)
            ++looksAfterStop;
        return looks >= 3;
    });

    EXPECT_EQ (looksAfterStop, 0);
    EXPECT_TRUE (restored.empty());
    // The file keeps its name, so it is neither deleted nor set aside. The lock file was made by
    // the restore and stays, although the lock itself has been given up.
    EXPECT_EQ (namesBeside (eventsFile()), juce::StringArray ({ "analytics_events.xml.00000000.unmerged", "analytics_events.xml.lock" }));
}

TEST_F (AnalyticsDestinationTest, EveryRestoreGetsThroughAtLeastOneFileWithinItsBudget)
{
    // Forty unreadable 15 MiB files, then one readable one written last: each restore sets aside
    // at least one of them and stops at its budget, until the readable one is merged.
    const auto big = folder.get().getChildFile ("analytics_events.xml.00000000.unmerged");
    ASSERT_TRUE (writeBytes (big, truncatedLargeDocument()));
    // Hard links share one modification time, so this single call dates all forty names. The
    // readable file gets the present time and therefore comes last in the order.
    ASSERT_TRUE (Zel::lrva::testing::setModificationTimeMs (big, 1000000));
    for (int i = 1; i < 40; ++i)
    {
        const auto link = folder.get().getChildFile ("analytics_events.xml." + juce::String::toHexString (i).paddedLeft ('0', 8) + ".unmerged");
        ASSERT_EQ (::link (big.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    }
    ASSERT_TRUE (writeBytes (folder.get().getChildFile ("analytics_events.xml.ffffffff.unmerged"), eventsText (numberedEvents (0, 3))));

    const auto setAsideCount = [this] { return folder.get().findChildFiles (juce::File::findFiles, false, "*.unreadable").size(); };
    // The budget is twice 16 MiB and each file slightly over 15, so the division gives 2: one
    // restore may set aside at most two of them.
    const auto largeFilesInBudget = (int) (UnsentEventsFile::mergeBudgetBytes / big.getSize());

    std::deque<AnalyticsEvent> restored;
    int restores = 0;
    // There are 41 files and each round must get through at least one, so 41 rounds are enough.
    // The bound on restores only keeps a faulty run from going on without end.
    for (auto left = unmergedFilesIn (folder.get()).size(); left > 0 && restores <= 41; ++restores)
    {
        const auto setAsideBefore = setAsideCount();
        UnsentEventsFile::restore (eventsFile(), restored);
        const auto now = unmergedFilesIn (folder.get()).size();
        ASSERT_LT (now, left) << "restore " << restores << " got through no file";
        // An upper bound and not an exact number, because the time budget can end a restore after
        // its first file on a slow machine.
        EXPECT_LE (setAsideCount() - setAsideBefore, largeFilesInBudget) << "restore " << restores << " read beyond its budget";
        left = now;
    }

    // restored is handed to each round and is only appended to, so it ends up with the events of
    // the one readable file, whichever round reached it.
    EXPECT_EQ (voicesOf (restored), juce::StringArray ({ "0", "1", "2" }));
    EXPECT_EQ (folder.get().findChildFiles (juce::File::findFiles, false, "*.unreadable").size(), 40) << "none lost";
}

TEST_F (AnalyticsDestinationTest, SavesBesideTheFileStayBounded)
{
    // A folder in the lock's place is set aside once: saves then take the lock as ever, instead of
    // each writing an unmerged file no restore could merge.
    const auto lockPath = folder.get().getChildFile ("analytics_events.xml.lock");
    ASSERT_TRUE (lockPath.createDirectory());
    ASSERT_TRUE (UnsentEventsFile::append (eventsFile(), numberedEvents (0, 3)));
    // The second save has to find a working lock file again: both saves go to the main file, and
    // no unmerged file appears.
    ASSERT_TRUE (UnsentEventsFile::append (eventsFile(), numberedEvents (3, 3)));
    EXPECT_EQ (unmergedFilesIn (folder.get()).size(), 0);
    EXPECT_TRUE (Zel::Utility::setAsideName (lockPath, 1).isDirectory());

    std::deque<AnalyticsEvent> restored;
    UnsentEventsFile::restore (eventsFile(), restored);
    EXPECT_EQ (voicesOf (restored), juce::StringArray ({ "0", "1", "2", "3", "4", "5" }));

    // A lock held for good leaves at most so many unmerged files: the saves past them fail.
    for (int i = 0; i < UnsentEventsFile::maximumUnmergedFiles; ++i)
        ASSERT_TRUE (writeBytes (folder.get().getChildFile ("analytics_events.xml." + juce::String::toHexString (i).paddedLeft ('0', 8) + ".unmerged"),
                                 eventsText (numberedEvents (i, 1))));
    // Taken after the 32 files are in place. With the lock free, the save below would go to the
    // main file and would not meet the limit.
    HeldSettingsLock other (eventsFile());
    ASSERT_TRUE (other.locked);
    // The unmerged files are at their maximum, so a 33rd is not written. The false tells the
    // caller that this event was not saved.
    EXPECT_FALSE (UnsentEventsFile::append (eventsFile(), numberedEvents (50, 1)));
    EXPECT_EQ (unmergedFilesIn (folder.get()).size(), UnsentEventsFile::maximumUnmergedFiles);
}

TEST_F (AnalyticsDestinationTest, EventsSavedBesideTheFileAreSentInTheOrderTheyHappened)
{
    // A save that found the lock held (events 0-2), then a later one into the main file (3-5).
    {
        HeldSettingsLock other (eventsFile());
        ASSERT_TRUE (other.locked);
        ASSERT_TRUE (UnsentEventsFile::append (eventsFile(), numberedEvents (0, 3)));
    }
    ASSERT_EQ (unmergedFilesIn (folder.get()).size(), 1);
    // Both saves could fall into the same millisecond, and their order would then be open. An old
    // date puts the unmerged file clearly before the main file.
    ASSERT_TRUE (Zel::lrva::testing::setModificationTimeMs (unmergedFilesIn (folder.get())[0], 1000000));
    ASSERT_TRUE (UnsentEventsFile::append (eventsFile(), numberedEvents (3, 3)));

    LoopbackCollector collector;
    auto destination = start (options (collector.hostSetting()));
    // The restored events are sent before start() returns, in the order of the merge: first those
    // of the unmerged file, then those of the main file.
    EXPECT_EQ (receivedVoices (collector), juce::StringArray ({ "0", "1", "2", "3", "4", "5" }));
}
