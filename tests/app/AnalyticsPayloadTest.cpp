// The request body: identity and device block from the batch's first event, each type's name and
// exact parameter list, and the three typed common parameters, compared as JSON values.
#include <gtest/gtest.h>

#include "settings/analytics/AnalyticsValues.h"
#include "settings/analytics/MeasurementProtocolPayload.h"
#include "tests/app/AnalyticsTestSupport.h"

using namespace Zel::lrva::Analytics;
using LiravaTest::jsonEquals;
using LiravaTest::makeEvent;
using LiravaTest::params;

namespace
{
// Feeds hand-made batches to buildPayload, parses the returned text and compares the result with
// expected JSON, so spacing in the text does not matter. Tests of a whole request use bodyOf,
// which copies its events into the array that buildPayload takes; tests of a single event's
// parameters go through paramsOf. The line break test reads the raw text first, because parsing
// would hide how a break was written. The last test calls leadingInteger directly, with texts
// around the limits of a signed 64-bit number.
juce::var bodyOf (std::initializer_list<AnalyticsEvent> events)
{
    juce::Array<AnalyticsEvent> batch;
    for (const auto& e : events)
        batch.add (e);
    return juce::JSON::parse (buildPayload (batch));
}

// The batch holds this one event, so index 0 is the event that was passed in.
juce::var paramsOf (const AnalyticsEvent& event)
{
    return bodyOf ({ event })["events"][0]["params"];
}
} // namespace

TEST (AnalyticsPayload, EveryTypeSendsItsNameAndExactlyItsParametersInOrder)
{
    for (const auto& c : LiravaTest::eventTypeCases())
    {
        SCOPED_TRACE (c.type);
        // The event carries a name that no expected body contains, which shows that the name sent
        // is derived from the type.
        const auto body = bodyOf ({ makeEvent ("ignored name", c.type, c.parameters) });
        EXPECT_TRUE (jsonEquals (juce::JSON::parse (c.expected), body["events"][0]));
    }
}

TEST (AnalyticsPayload, CommonParametersAreTypedAndReadWithoutOverflow)
{
    struct Case
    {
        const char* name;
        juce::StringPairArray parameters;
        const char* expected;
    };

    // Version and voice belong to the voice load type and are sent as empty strings when missing,
    // whereas the three common parameters appear only if the event has them. An empty session id
    // is therefore sent as 0, not left out. Numbers are read from the leading digits, so " +12ab"
    // gives 12, and values beyond the signed range stop at 9223372036854775807. The debug flag is
    // true for a nonzero number: "2" is true, "yes" reads as 0 and is false.
    const Case cases[] = {
        { "no common parameters", params ({ "version", "1.2.5", "voice", "v" }), R"({"version":"1.2.5","voice":"v"})" },
        { "debug 1", params ({ "debug_mode", "1" }), R"({"version":"","voice":"","debug_mode":true})" },
        { "debug 0", params ({ "debug_mode", "0" }), R"({"version":"","voice":"","debug_mode":false})" },
        { "debug text", params ({ "debug_mode", "yes" }), R"({"version":"","voice":"","debug_mode":false})" },
        { "empty session id", params ({ "session_id", "" }), R"({"version":"","voice":"","session_id":0})" },
        { "digits then letters", params ({ "session_id", " +12ab" }), R"({"version":"","voice":"","session_id":12})" },
        { "negative engagement", params ({ "engagement_time_msec", "-250" }), R"({"version":"","voice":"","engagement_time_msec":-250})" },
        { "largest signed", params ({ "session_id", "9223372036854775807" }), R"({"version":"","voice":"","session_id":9223372036854775807})" },
        { "beyond signed range", params ({ "session_id", "18446744073709551615" }), R"({"version":"","voice":"","session_id":9223372036854775807})" },
        { "far beyond", params ({ "session_id", "99999999999999999999999999" }), R"({"version":"","voice":"","session_id":9223372036854775807})" },
        { "order of the three", params ({ "engagement_time_msec", "5", "session_id", "6", "debug_mode", "2" }),
          R"({"version":"","voice":"","debug_mode":true,"session_id":6,"engagement_time_msec":5})" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_TRUE (jsonEquals (juce::JSON::parse (c.expected), paramsOf (makeEvent ("voice_load", voiceLoadEvent, c.parameters))));
    }
}

TEST (AnalyticsPayload, IdentityAndDeviceComeFromTheFirstEventAndUnknownTypesAreNull)
{
    // The first event has its own id, so "SECOND0002" would show up in the body if identity were
    // read from a later event.
    auto first = makeEvent ("a", voiceLoadEvent, params ({ "voice", "x" }), "FIRST00001");
    // Only the model and the screen resolution are set here; category and operating system come
    // with makeEvent, and device members without a property are expected as empty strings.
    first.userProperties.set ("ga::device::model", "rig");
    first.userProperties.set ("ga::device::screen_resolution", "1920x1080");
    // Type 7 has no payload of its own. It becomes null in the events array instead of being
    // skipped, so the event after it keeps index 2.
    const auto second = makeEvent ("b", 7, {}, "SECOND0002");
    const auto third = makeEvent ("c", synthTimeEvent, params ({ "synth_time", "3" }), "SECOND0002");

    const auto body = bodyOf ({ first, second, third });
    const auto expected = juce::JSON::parse (R"({
        "client_id": "FIRST00001", "user_id": "FIRST00001", "non_personalized_ads": true,
        "device": { "category": "desktop", "language": "", "screen_resolution": "1920x1080",
                    "operating_system": "Linux", "operating_system_version": "", "model": "rig", "brand": "", "browser": "",
                    "browser_version": "" },
        "events": [ { "name": "voice_load", "params": { "version": "", "voice": "x" } },
                    null,
                    { "name": "synth_time", "params": { "version": "", "synth_time": "3" } } ] })");
    EXPECT_TRUE (jsonEquals (expected, body));

    // A batch without user properties still has every member, as empty strings.
    const auto bare = bodyOf ({ AnalyticsEvent { "x", voiceLoadEvent, 0, {}, {}, {} } });
    EXPECT_TRUE (jsonEquals (juce::JSON::parse (R"({"client_id":"","user_id":"","non_personalized_ads":true,
        "device":{"category":"","language":"","screen_resolution":"","operating_system":"","operating_system_version":"",
                  "model":"","brand":"","browser":"","browser_version":""},
        "events":[{"name":"voice_load","params":{"version":"","voice":""}}]})"), bare));
}

TEST (AnalyticsPayload, BodyIsOneLine)
{
    // The break sits inside a parameter value, where JSON has to write it as an escape.
    const auto text = buildPayload ({ makeEvent ("a", deletePluginEvent, params ({ "default_phoneme", "line\nbreak" })) });
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    // Parsing gives the real line break back, so it was escaped and not removed or replaced.
    EXPECT_EQ (juce::JSON::parse (text)["events"][0]["params"]["default_phoneme"].toString(), "line\nbreak");
}

TEST (AnalyticsPayload, LeadingIntegerReadsAsTheCLibraryDoesButClamps)
{
    struct Case { const char* text; juce::int64 value; };
    // Leading blanks are skipped, then at most one sign is taken, then digits up to the first
    // other character. In "- 5" and "--5" no digit follows the sign, so both give 0. One step past
    // either limit yields that limit: ...808 becomes ...807, while -...808 still fits and is the
    // lowest value. "00012" is read as decimal, and 4294967296, which is 2 to the power of 32,
    // would come out as 0 if the value passed through 32 bits.
    const Case cases[] = { { "", 0 }, { "abc", 0 }, { "  \t42", 42 }, { "+7x", 7 }, { "-0", 0 }, { "- 5", 0 }, { "--5", 0 },
                           { "9223372036854775807", std::numeric_limits<juce::int64>::max() },
                           { "9223372036854775808", std::numeric_limits<juce::int64>::max() },
                           { "-9223372036854775808", std::numeric_limits<juce::int64>::min() },
                           { "-9223372036854775809", std::numeric_limits<juce::int64>::min() },
                           { "00012", 12 }, { "4294967296", 4294967296LL } };

    // The failure message puts the text in quotes so that blanks and the empty case stay visible.
    for (const auto& c : cases)
        EXPECT_EQ (leadingInteger (c.text), c.value) << "\"" << c.text << "\"";
}
