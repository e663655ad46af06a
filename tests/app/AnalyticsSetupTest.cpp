// The analytics set-up: client id, user properties, the operating-system table, the "startup"
// parameters and the whole run, with the process's one destination pointed at a loopback server.
#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include "settings/analytics/AnalyticsEventContext.h"
#include "settings/analytics/AnalyticsSetup.h"
#include "settings/analytics/AnalyticsValues.h"
#include "settings/analytics/GoogleAnalyticsDestination.h"
#include "tests/app/AnalyticsTestSupport.h"
#include "tests/app/SettingsTestSupport.h"

#include <cstdlib>
#include <ctime>
#include <regex>
#include <set>

using namespace Zel::lrva::Analytics;
using Zel::lrva::SystemFacts;

namespace
{
// One fixed machine that the tests below share. The run test recomputes the client id from the
// same device id and logon name written out again as literals, so changing either value here means
// changing it there too.
SystemFacts makeFacts()
{
    SystemFacts facts;
    facts.uniqueDeviceId = "4C4C4544004D3510";
    facts.logonName = "sängerin";
    facts.userLanguage = "de";
    facts.userRegion = "AT";
    facts.operatingSystemType = 0x400;
    facts.operatingSystemName = "Linux";
    facts.deviceDescription = "Workstation 9";
    facts.deviceManufacturer = "Maker";
    facts.numPhysicalCpus = 6;
    facts.numCpus = 12;
    facts.memorySizeMb = 31999;
    facts.cpuVendor = "GenuineIntel";
    // An empty model and a zero speed show that blank facts keep their place in the startup
    // parameters: they come out as "" and "0", the "GenuineIntel||0" stretch of the expected text.
    facts.cpuModel = "";
    facts.cpuSpeedMHz = 0;
    facts.hostDescription = "Unknown";
    facts.hostFileName = "harbrook";
    return facts;
}

/** Sets the local time zone for the object's life. */
class ScopedTimeZone
{
public:
    // The environment member is built before the body runs, so tzset() already sees the new TZ.
    // Without that call the C library could go on using the zone it had loaded before.
    explicit ScopedTimeZone (const char* zone) : environment ("TZ", zone) { ::tzset(); }

private:
    // Does its work only in the destructor. Members die in reverse order of declaration, so this
    // one must stay declared above the environment; swapped, tzset() would run while TZ still held
    // the test's zone.
    struct ZoneReload
    {
        ~ZoneReload() { ::tzset(); }
    };

    ZoneReload reload; // destroyed last: reloads the zone once the variable is back
    Zel::lrva::testing::ScopedEnvironment environment;
};
} // namespace

TEST (AnalyticsSetup, ClientIdIsTheMD5OfTheUtf32TextInUpperCase)
{
    // The expected id is worked out here independently of makeClientId, from the three texts
    // joined in the order device, login, salt.
    const juce::String device = "4C4C4544004D3510", login = "sängerin", salt = "wobinz3kefumdjx9";
    const auto id = AnalyticsSetup::makeClientId (device, login, salt);

    // Each code point fed as four little-endian bytes.
    juce::MemoryOutputStream utf32;
    // No separator goes between the parts, so the hash sees one unbroken text.
    const auto text = device + login + salt;
    // getAndAdvance() yields one whole code point, not one byte, and writeInt stores it with the
    // low byte first. The letter "C" becomes 43 00 00 00.
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        utf32.writeInt ((int) p.getAndAdvance());
    // An MD5 is 32 hex digits; the id keeps the first ten of them, in upper case.
    const auto expected = juce::MD5 (utf32.getData(), utf32.getDataSize()).toHexString().toUpperCase().substring (0, 10);

    EXPECT_EQ (id, expected);
    EXPECT_EQ (id.length(), 10);
    EXPECT_TRUE (id.containsOnly ("0123456789ABCDEF"));
    EXPECT_EQ (AnalyticsSetup::makeClientId (device, login, salt), id) << "the same every run";
    EXPECT_NE (id, juce::MD5 (text.toUTF8()).toHexString().toUpperCase().substring (0, 10)) << "not the MD5 of UTF-8";
    EXPECT_NE (AnalyticsSetup::makeClientId (device, login, "pepper"), id) << "the salt counts";
    // Even with no device id and no login the id keeps its ten digits, because a digest has the
    // same length whatever goes in.
    EXPECT_EQ (AnalyticsSetup::makeClientId ({}, {}, salt).length(), 10);
}

TEST (AnalyticsSetup, OperatingSystemTable)
{
    // The type number and the system's own name go in; the name and version to report are expected
    // back.
    struct Case { int type; const char* osName; const char* name; const char* version; };
    // For macOS and Windows the version follows from the type alone, as the name passed is empty.
    // iOS takes it from the text, and the extra blanks in "iOS  17.4 " must not survive. 0x10f
    // still yields the name macOS but no version, while 0x2000 and 0 yield neither.
    const Case cases[] = {
        { 0x400, "Linux", "Linux", "Unknown" },     { 0x112, "", "macOS", "13 (Ventura)" }, { 0x115, "", "macOS", "26 (Tahoe)" },
        { 0x10f, "", "macOS", "Unknown" },          { 0x207, "", "Windows", "10" },         { 0x201, "", "Windows", "2000" },
        { 0x1000, "iOS  17.4 ", "iOS", "17.4" },    { 0x2000, "", "Unknown", "Unknown" },   { 0, "", "Unknown", "Unknown" },
    };

    for (const auto& c : cases)
    {
        const auto [name, version] = AnalyticsSetup::describeOperatingSystem (c.type, c.osName);
        // Prints the failing type in hexadecimal, the way the table writes it.
        EXPECT_EQ (name, c.name) << std::hex << c.type;
        EXPECT_EQ (version, c.version) << std::hex << c.type;
    }
}

TEST (AnalyticsSetup, UserPropertiesAreTheTenPairsAndACustomNameReplacesModelAndBrand)
{
    // The manufacturer is "Maker" here, yet it appears in none of the expected values: the brand
    // repeats the model.
    const auto facts = makeFacts();

    // A void value and an empty text both count as no custom name and fall back to the device
    // description. Only "Studio Rig" takes over.
    for (const auto& [custom, model] : std::vector<std::pair<juce::var, juce::String>> {
             { juce::var(), "Workstation 9" }, { juce::var (""), "Workstation 9" }, { juce::var ("Studio Rig"), "Studio Rig" } })
    {
        SCOPED_TRACE (custom.toString());
        const auto properties = AnalyticsSetup::makeUserProperties ("ABCDEF0123", facts, custom);
        // StringArray compares element by element, so the order of the keys is checked as well as
        // their names.
        EXPECT_EQ (properties.getAllKeys(), juce::StringArray ({ "client_id", "user_id", "ga::device::category", "ga::device::language",
                                                                  "ga::device::operating_system", "ga::device::operating_system_version",
                                                                  "ga::device::model", "ga::device::brand", "ga::device::browser",
                                                                  "ga::device::browser_version" }));
        // The same id must fill both client_id and user_id. The raw pointers are good only while
        // model lives, which covers this statement.
        EXPECT_EQ (properties.getAllValues(), juce::StringArray ({ "ABCDEF0123", "ABCDEF0123", "desktop", "de", "Linux", "Unknown",
                                                                    model.toRawUTF8(), model.toRawUTF8(), "Lirava Beta", "1.2.5" }));
    }
}

TEST (AnalyticsSetup, StartupParametersDescribeTheMachineInLocalTime)
{
    const auto facts = makeFacts();

    // POSIX zone texts count hours west of Greenwich, so their sign is the reverse of the printed
    // one: "<+01>-1" gives "+01:00" and "<-0330>3:30" gives "-03:30". The half-hour zone shows
    // that minutes are kept, and UTC must print as "Z", not "+00:00".
    for (const auto& [zone, suffix] : std::vector<std::pair<const char*, juce::String>> { { "UTC0", "Z" }, { "<+01>-1", "+01:00" },
                                                                                           { "<-0330>3:30", "-03:30" } })
    {
        SCOPED_TRACE (zone);
        // Has to be in place before the parameters are made, since they read the local zone at
        // that moment.
        ScopedTimeZone timeZone (zone);
        const auto parameters = AnalyticsSetup::makeStartupParameters (facts);

        EXPECT_EQ (parameters.getAllKeys(), juce::StringArray ({ "event_time", "version", "host", "host_file", "os", "device", "manufacturer",
                                                                  "cpu_cores", "cpu_logical_cores", "memory", "cpu_vendor", "cpu_model",
                                                                  "cpu_speed", "language", "utc" }));
        EXPECT_EQ (parameters["utc"], suffix);
        EXPECT_TRUE (parameters["event_time"].endsWith (suffix)) << parameters["event_time"];
        // regex_match must cover the whole text, so missing milliseconds or trailing characters
        // fail.
        EXPECT_TRUE (std::regex_match (parameters["event_time"].toStdString(),
                                       std::regex (R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))")));
        // Joins the fifteen values with bars, then cuts off the first (event_time) and the last
        // (utc), which change with clock and zone. The thirteen left are fixed by makeFacts, apart
        // from the program's own version.
        EXPECT_EQ (parameters.getAllValues().joinIntoString ("|").fromFirstOccurrenceOf ("|", false, false).upToLastOccurrenceOf ("|", false, false),
                   "1.2.5|Unknown|harbrook|Linux|Workstation 9|Maker|6|12|31999|GenuineIntel||0|de-AT");
    }

    auto noLocale = facts;
    noLocale.userLanguage = {};
    noLocale.userRegion = {};
    // The dash between language and region stays even when both are empty.
    EXPECT_EQ (AnalyticsSetup::makeStartupParameters (noLocale)["language"], "-");
}

TEST (AnalyticsSetup, SessionIdsAreFreshDecimalsWithinTheSignedRange)
{
    std::set<juce::String> seen;
    for (int i = 0; i < 200; ++i)
    {
        const auto id = AnalyticsSetup::makeSessionId();
        ASSERT_TRUE (id.containsOnly ("0123456789") && id.isNotEmpty()) << id;
        // The largest signed 64-bit number, 9223372036854775807, has 19 digits.
        EXPECT_LE (id.length(), 19);
        // Reading the text as a number and printing it again must change nothing. A leading zero
        // would show here: "007" would come back as "7".
        EXPECT_EQ (juce::String (leadingInteger (id)), id) << "the body carries it as itself";
        seen.insert (id);
    }
    // The set drops repeats, so 200 entries mean that no id came twice.
    EXPECT_EQ (seen.size(), 200u);
}

//==============================================================================
namespace
{
// Members are destroyed from the bottom up, so the analytics object goes before the collector and
// the folder. Destinations are thus gone while the server they post to and the files they use
// still exist; keep that order.
class AnalyticsSetupRunTest : public ::testing::Test
{
protected:
    AnalyticsSetupRunTest()
    {
        instance.startTimeMs = 1234567;
        // The stored answer is yes for every test here, so the run without consent is decided by
        // the accepted flag alone.
        LiravaTest::writeUsageConsent (folder.get().getChildFile ("global.dat"), true);
    }

    // Everything a run needs, with the fixture's own instance, so a test can read afterwards what
    // the run did to it. The factory captures this and must not outlive the fixture.
    AnalyticsSetup::Inputs inputs (bool accepted, juce::var debug = {})
    {
        return { instance, accepted, makeFacts(), "wobinz3kefumdjx9", debug, juce::var ("Rig"), [this]
        {
            GoogleAnalyticsDestination::Options o;
            o.services.analyticsMeasurementId = LiravaTest::testMeasurementId;
            o.services.analyticsApiSecret = LiravaTest::testApiSecret;
            o.services.analyticsCollectionHost = collector.hostSetting();
            o.unsentEventsFile = folder.get().getChildFile ("analytics_events.xml");
            o.consentFile = folder.get().getChildFile ("global.dat");
            // Counts the factory calls, which lets a test tell a reused destination from a new
            // one.
            ++destinationsMade;
            return std::make_unique<GoogleAnalyticsDestination> (o);
        } };
    }

    // The recorder is also registered with juce::Analytics; the cast leaves it out of the count.
    static int countDestinations()
    {
        int count = 0;
        for (auto* d : juce::Analytics::getInstance()->getDestinations())
            count += dynamic_cast<GoogleAnalyticsDestination*> (d) != nullptr ? 1 : 0;
        return count;
    }

    Zel::lrva::testing::ScratchFolder folder;
    LiravaTest::LoopbackCollector collector;
    LiravaTest::ScopedAnalytics analytics;
    AnalyticsEventContext instance;
    int destinationsMade = 0;
};
} // namespace

TEST_F (AnalyticsSetupRunTest, ARunIdentifiesTheUserStartsASessionAndTheStartupEventReachesTheServer)
{
    auto* destination = AnalyticsSetup::run (inputs (true, juce::var (true)));
    ASSERT_NE (destination, nullptr);

    const auto clientId = AnalyticsSetup::makeClientId ("4C4C4544004D3510", "sängerin", "wobinz3kefumdjx9");
    // The recorder is handed events directly on the logging thread, so no wait is needed here,
    // unlike for the server below.
    const auto startups = analytics.eventsOfType (startupEvent);
    ASSERT_EQ (startups.size(), 1u);
    EXPECT_EQ (startups[0].name, "startup");
    EXPECT_EQ (startups[0].userID, clientId);
    EXPECT_EQ (startups[0].userProperties["client_id"], clientId);
    EXPECT_EQ (startups[0].userProperties["ga::device::model"], "Rig");
    EXPECT_EQ (startups[0].parameters["device"], "Workstation 9") << "the custom name is not the device";
    EXPECT_EQ (startups[0].parameters["debug_mode"], "1");
    EXPECT_EQ (startups[0].parameters["session_id"], *destination->eventContext->sessionId);
    EXPECT_LT (startups[0].parameters["engagement_time_msec"].getLargeIntValue(), 2000) << "measured from the new session";

    EXPECT_EQ (destination->eventContext->startTimeMs, 1234567);
    EXPECT_EQ (*instance.sessionId, *destination->eventContext->sessionId) << "the instance shares the session";
    EXPECT_FALSE (instance.countingDisabled.load());

    ASSERT_TRUE (collector.waitForRequests (1));
    const auto body = LiravaTest::parseJson (collector.getRequests()[0].body);
    EXPECT_EQ (body["client_id"].toString(), clientId);
    EXPECT_EQ (body["device"]["model"].toString(), "Rig");
    // A member that is absent reads as void, whose text is empty, so this holds for a missing
    // member and for an empty one.
    EXPECT_EQ (body["device"]["screen_resolution"].toString(), "");
    EXPECT_EQ (body["events"][0]["name"].toString(), "startup");
    EXPECT_TRUE (body["events"][0]["params"]["debug_mode"].isBool());
    // The recorder saw the session id as text, but the body must hold it as a number, hence the
    // 64-bit comparison.
    EXPECT_EQ ((juce::int64) body["events"][0]["params"]["session_id"], destination->eventContext->sessionId->getLargeIntValue());
}

TEST_F (AnalyticsSetupRunTest, ARunWithoutConsentSuspendsEverythingButStillMakesTheDestination)
{
    AnalyticsSetup::run (inputs (false));
    EXPECT_TRUE (instance.countingDisabled.load());
    EXPECT_TRUE (analytics.events().empty()) << "juce::Analytics is suspended";
    EXPECT_EQ (countDestinations(), 1);
}

TEST_F (AnalyticsSetupRunTest, LaterRunsReuseTheOneDestinationWithAFreshSession)
{
    auto* first = AnalyticsSetup::run (inputs (true));
    // Copied by value, because the second run changes the session in this same context object.
    const auto firstSession = *first->eventContext->sessionId;
    // Puts counts into the first session so that their reset by the second run can be seen.
    first->eventContext->clickCounts["parameter_air"] = 4;
    first->eventContext->usageTimeMs = 60000;

    instance.startTimeMs = 7654321;
    auto* second = AnalyticsSetup::run (inputs (true));

    EXPECT_EQ (second, first);
    EXPECT_EQ (destinationsMade, 1);
    EXPECT_EQ (countDestinations(), 1);
    EXPECT_NE (*second->eventContext->sessionId, firstSession);
    EXPECT_EQ (second->eventContext->startTimeMs, 7654321);
    EXPECT_TRUE (second->eventContext->clickCounts.empty()) << "the new session counts from zero";
    EXPECT_EQ (second->eventContext->usageTimeMs.load(), 0);

    // Each startup event is handed on once, so each reaches the server once (a second destination
    // would queue and send the second one twice).
    const auto startups = [this]
    {
        // Counts events, not requests, since one request body may hold several events.
        int count = 0;
        for (const auto& request : collector.getRequests())
        {
            const auto body = LiravaTest::parseJson (request.body);
            for (const auto& event : *body["events"].getArray())
                count += event["name"] == "startup" ? 1 : 0;
        }
        return count;
    };

    // Polls for up to 1000 times 10 ms, about ten seconds, and stops as soon as both events have
    // arrived.
    for (int i = 0; i < 1000 && startups() < 2; ++i)
        juce::Thread::sleep (10);
    juce::Thread::sleep (1500); // a duplicate would follow within a period
    EXPECT_EQ (startups(), 2);
}
