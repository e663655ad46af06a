/*
 * Lets a test follow an event from juce::Analytics through the dispatcher's timing to the body of
 * an HTTP request. The recorder in ScopedAnalytics shows what was logged, ManualDispatchClock
 * decides when the dispatcher's waits end, and LoopbackCollector keeps what was posted, which
 * parseJson and jsonEquals then compare with the bodies in eventTypeCases. The collector and the
 * clock are shared between the test and other threads, so each guards its state with a mutex and
 * wakes waiters through one condition variable. Analytics and the logger are process-wide, so
 * their scoped helpers put them back when they end.
 */
#pragma once
// Helpers for the analytics tests: a real HTTP collector on 127.0.0.1, a hand-driven dispatch
// clock, a destination that records what juce::Analytics hands it, a clean analytics singleton,
// a capture of JUCE's logger, and the consent and service-settings files.
#include <gtest/gtest.h>
#include <httplib.h>
#include <juce_analytics/juce_analytics.h>

#include "settings/GlobalSettingsDelegate.h"
#include "settings/GlobalSettingsFile.h"
#include "settings/LegalDocument.h"
#include "settings/ServiceSettings.h"
#include "settings/analytics/DispatchClock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace LiravaTest
{
using AnalyticsEvent = juce::AnalyticsDestination::AnalyticsEvent;

/** The secret every test configures; it must never show up in anything logged or written. */
inline const juce::String testApiSecret { "s3cr3t-Zq7+&/=value" };
inline const juce::String testMeasurementId { "G-TEST123" };

//==============================================================================
/** A real HTTP server on 127.0.0.1 at a free port that records every request. */
class LoopbackCollector
{
public:
    // A copy of what the client sent, kept after the server has finished with its own request
    // object. The target holds the request line's address as sent, query included; the path leaves
    // the query out.
    struct Request
    {
        std::string method, path, target, body;
        httplib::Headers headers;
    };

    // Binds before the thread starts, so the port is known and usable as soon as the constructor
    // returns.
    LoopbackCollector()
    {
        // One request per connection, so a client that keeps its connection open does not hold on
        // to a server worker.
        server.set_keep_alive_max_count (1);
        // The pattern matches any path, but only POST requests reach handle() and are recorded.
        server.Post (".*", [this] (const httplib::Request& request, httplib::Response& response) { handle (request, response); });
        port = server.bind_to_any_port ("127.0.0.1");
        // The socket already listens: requests wait in its backlog until the loop runs.
        thread = std::thread ([this] { server.listen_after_bind(); });
    }

    ~LoopbackCollector()
    {
        // Must come first: a handler still held back would never return, and the server cannot
        // finish while one of its handlers is blocked.
        setHanging (false);
        while (thread.joinable() && ! server.is_running())
            std::this_thread::sleep_for (std::chrono::milliseconds (1)); // stop() before the loop began would be lost
        server.stop();
        // Destroying a std::thread that is still joinable ends the process, and the loop uses the
        // members below until it returns.
        thread.join();
    }

    int getPort() const noexcept { return port; }
    juce::String hostSetting() const { return "http://127.0.0.1:" + juce::String (port); }

    // Takes effect for any request not yet answered, including those held back by setHanging,
    // because handle() reads the status only after its wait.
    void setStatus (int code)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        status = code;
    }

    /** While set, requests are received and recorded but never answered. */
    void setHanging (bool shouldHang)
    {
        {
            // The inner block releases the mutex before the notify, so the woken handlers can take
            // it straight away.
            const std::lock_guard<std::mutex> lock (mutex);
            hanging = shouldHang;
        }
        changed.notify_all();
    }

    // Returns a copy made under the lock, so a test can walk through it while further requests
    // arrive.
    std::vector<Request> getRequests() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return requests;
    }

    size_t getNumRequests() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return requests.size();
    }

    /** Waits (real time) until at least n requests arrived. */
    bool waitForRequests (size_t n, int timeoutMs = 10000)
    {
        // Returns false on timeout. Requests that came before the call count too, since the
        // condition is checked before waiting, so n is a total since construction and not a number
        // of new ones.
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return requests.size() >= n; });
    }

private:
    // Runs on the server's own threads. The request is recorded before the hanging check, which is
    // how a test can see one that gets no answer. The wait gives up the mutex meanwhile, so other
    // requests and the getters carry on.
    void handle (const httplib::Request& request, httplib::Response& response)
    {
        std::unique_lock<std::mutex> lock (mutex);
        // The server adds the peer's address as pseudo headers; only what the client sent counts.
        auto headers = request.headers;
        for (const char* pseudo : { "REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT" })
            headers.erase (pseudo);

        requests.push_back ({ request.method, request.path, request.target, request.body, headers });
        // Both waitForRequests and held-back handlers wait on this variable, so notify_all is
        // needed; waking just one might pick a handler and leave the test asleep.
        changed.notify_all();
        changed.wait (lock, [this] { return ! hanging; });
        response.status = status;
        response.set_content ("{}", "application/json");
    }

    httplib::Server server;
    int port = -1;
    std::thread thread;
    // Mutable so that the const getters can lock it.
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Request> requests;
    // The answer given until a test calls setStatus.
    int status = 204;
    bool hanging = false;
};

/** A loopback port nobody listens on (bound once and released). */
inline int closedLoopbackPort()
{
    // The socket is bound but never listens, and it is closed before the function returns, so
    // connecting to the port is refused.
    const int descriptor = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 asks the system to pick a free one; getsockname then writes the chosen port back into
    // the address.
    address.sin_port = 0;
    socklen_t length = sizeof (address);
    ::bind (descriptor, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    ::getsockname (descriptor, reinterpret_cast<sockaddr*> (&address), &length);
    ::close (descriptor);
    // The address holds the port in network byte order.
    return ntohs (address.sin_port);
}

//==============================================================================
/** A clock that moves only when the test moves it, and tells the test when the dispatcher waits. */
class ManualDispatchClock : public Zel::lrva::Analytics::DispatchClock
{
public:
    // Starts at 0 and changes only through advanceTo.
    juce::int64 nowMs() override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return now;
    }

    // Called by the dispatcher. The deadline is noted before blocking, so once waitForWait
    // returns, the test knows what the dispatcher is waiting for and can move the time or wake it.
    void waitUntil (juce::int64 deadlineMs) override
    {
        std::unique_lock<std::mutex> lock (mutex);
        deadlines.push_back (deadlineMs);
        changed.notify_all();
        // Checks before it sleeps, so a deadline already reached returns at once, and a wake()
        // that came before the wait is not lost.
        changed.wait (lock, [&] { return woken || now >= deadlineMs; });
        // Uses up the wake, so it ends one wait only. Several wakes before a wait count as one,
        // and a wait ended by its deadline clears a pending wake too.
        woken = false;
    }

    // The flag is set under the lock; a bare notify would be missed by a dispatcher that is not
    // waiting yet.
    void wake() override
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            woken = true;
        }
        changed.notify_all();
    }

    // Takes an absolute time, not a step. With a deadline of 1500, advancing to 1499 leaves the
    // dispatcher waiting and 1500 lets it go. The notify is what makes it look at the new time.
    void advanceTo (juce::int64 time)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            now = time;
        }
        changed.notify_all();
    }

    /** Waits (real time) until the dispatcher has begun its n-th wait (1-based); its deadline. */
    std::optional<juce::int64> waitForWait (size_t n, int timeoutMs = 20000)
    {
        // Waits that have already ended count as well, so the number runs from the clock's
        // creation. n must be at least 1, as n - 1 is the index. A timeout gives nullopt instead
        // of a deadline.
        std::unique_lock<std::mutex> lock (mutex);
        if (! changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return deadlines.size() >= n; }))
            return std::nullopt;
        return deadlines[n - 1];
    }

    size_t getNumWaits()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return deadlines.size();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    juce::int64 now = 0;
    bool woken = false;
    // One entry per wait, never removed, because waitForWait numbers the waits by position.
    std::vector<juce::int64> deadlines;
};

//==============================================================================
/** Records every event juce::Analytics hands it. */
class RecordingDestination : public juce::AnalyticsDestination
{
public:
    // No lock here: juce::Analytics calls this on the thread that logs, so log and read the events
    // from the same thread.
    void logEvent (const AnalyticsEvent& event) override { events.push_back (event); }
    std::vector<AnalyticsEvent> events;
};

/** juce::Analytics without destinations, not suspended, with no user data, for the test's life; a recorder attached. */
class ScopedAnalytics
{
public:
    // Resets first, so destinations or a suspension left by earlier code do not reach this test.
    // The recorder is added afterwards, since the reset destroys every destination.
    ScopedAnalytics()
    {
        reset();
        recorder = new RecordingDestination();
        // Hands the recorder over: juce::Analytics owns its destinations and deletes them.
        juce::Analytics::getInstance()->addDestination (recorder);
    }

    // Also destroys any destination that the test itself added.
    ~ScopedAnalytics() { reset(); }

    /** Events handed to the recorder so far. */
    const std::vector<AnalyticsEvent>& events() const { return recorder->events; }
    void clearEvents() { recorder->events.clear(); }

    /** The recorded events of one type. */
    std::vector<AnalyticsEvent> eventsOfType (int type) const
    {
        // Returns copies in the order they were logged, so they stay usable after clearEvents().
        std::vector<AnalyticsEvent> result;
        for (const auto& e : recorder->events)
            if (e.eventType == type)
                result.push_back (e);
        return result;
    }

    // Does not own the recorder; it is valid until the destinations are cleared.
    RecordingDestination* recorder = nullptr;

private:
    static void reset()
    {
        auto* analytics = juce::Analytics::getInstance();
        analytics->getDestinations().clear(); // destroys them: their threads stop here
        // A run without consent suspends the process-wide object, and a suspended one passes
        // nothing on, so the next test would record no events.
        analytics->setSuspended (false);
        analytics->setUserId ({});
        analytics->setUserProperties ({});
    }
};

/** Everything written to JUCE's logger while it lives. */
class ScopedLogCapture : public juce::Logger
{
public:
    // The old logger is noted before this one takes its place. Nothing is passed on to it, so
    // messages go only into the list.
    ScopedLogCapture() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    // Captures that overlap must end in the reverse order of their start, or a finished one would
    // be put back as the current logger.
    ~ScopedLogCapture() override { juce::Logger::setCurrentLogger (previous); }

    void logMessage (const juce::String& message) override
    {
        // Messages can come from background threads as well as from the test.
        const std::lock_guard<std::mutex> lock (mutex);
        messages.add (message);
    }

    juce::StringArray getMessages()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return messages;
    }

private:
    juce::Logger* previous;
    std::mutex mutex;
    juce::StringArray messages;
};

//==============================================================================
/** Writes the usage-analytics answer into a "global.dat", dated with the given document version. */
inline void writeUsageConsent (const juce::File& globalDat, bool accepted, std::optional<juce::Time> answered = std::nullopt)
{
    using namespace Zel::lrva;
    // With no date given, the answer carries the current document's own effective date.
    const auto date = answered.value_or (readLegalDocument (LegalDocumentKind::usageDataSharing).effectiveDate);
    // ASSERT_TRUE needs a function that returns void, and a failure leaves only this helper; the
    // calling test runs on.
    ASSERT_TRUE (GlobalSettingsFile::update (globalDat, [&] (juce::StringPairArray& values)
    {
        values.set (GlobalSettingsKeys::hasAcceptedToUsageAnalytics, accepted ? "1" : "0");
        values.set (GlobalSettingsKeys::effectiveDateOfAcceptedUsageAnalytics, GlobalSettingsDelegate::toDateText (date));
    }));
}

/** Writes a "services.json" with the given analytics values. */
inline void writeServicesFile (const juce::File& file, const juce::String& host, const juce::String& id = testMeasurementId,
                               const juce::String& secret = testApiSecret)
{
    // Reference counted: the var built below takes hold of it and frees it, so there is no delete.
    auto* object = new juce::DynamicObject();
    object->setProperty (Zel::lrva::ServiceSettings::Keys::analyticsMeasurementId, id);
    object->setProperty (Zel::lrva::ServiceSettings::Keys::analyticsApiSecret, secret);
    object->setProperty (Zel::lrva::ServiceSettings::Keys::analyticsCollectionHost, host);
    // Replaces the whole file, so nothing from earlier contents is kept.
    ASSERT_TRUE (file.replaceWithText (juce::JSON::toString (juce::var (object))));
}

/** An event as juce::Analytics makes it. */
inline AnalyticsEvent makeEvent (const juce::String& name, int type, const juce::StringPairArray& parameters,
                                 const juce::String& clientId = "ABCDEF0123", juce::uint32 timestamp = 1000)
{
    // The client id goes into both id properties and into the event's user id, so all three agree.
    juce::StringPairArray properties;
    properties.set ("client_id", clientId);
    properties.set ("user_id", clientId);
    properties.set ("ga::device::category", "desktop");
    properties.set ("ga::device::operating_system", "Linux");
    return { name, type, timestamp, parameters, clientId, properties };
}

/** Parameters from alternating keys and values. */
inline juce::StringPairArray params (std::initializer_list<const char*> keysAndValues)
{
    juce::StringPairArray result;
    // Stops when no full pair is left, so a key without a value is dropped: "a", "1", "b" gives
    // just a=1. The end check comes first, because std::next must not be called on the end. An
    // empty list gives no parameters.
    for (auto it = keysAndValues.begin(); it != keysAndValues.end() && std::next (it) != keysAndValues.end(); it += 2)
        result.set (*it, *std::next (it));
    return result;
}

/** One event of each type as its logger fills it (extras included), and the "events" element the
    request body must hold for it, from the tables of event types. */
struct EventTypeCase
{
    // Also the case's position in the table, 0 to 6.
    int type;
    juce::StringPairArray parameters;
    // JSON text, parsed before comparing, so the line breaks inside the raw strings do not matter
    // but the member order does.
    const char* expected;
};

// Built on the first call and then shared. The cases differ from plain copying in several ways:
// "extra" is dropped, shutdown counters that were not given become "0" (parameter_formant),
// session_id "77" and engagement_time_msec "4006" become numbers, and debug_mode "1" becomes true.
// Other values stay text, even numeric ones such as "1920". An empty voice is still sent, and
// quotes must be escaped.
inline const std::vector<EventTypeCase>& eventTypeCases()
{
    // Every logger adds "event_time"; the loggers' other extras ("duration_milliseconds", stray keys) never go out.
    static const std::vector<EventTypeCase> cases {
        { 0, params ({ "event_time", "t", "version", "1.2.5", "host", "Harbrook", "host_file", "harbrook", "os", "Linux", "device", "pc",
                       "manufacturer", "m", "cpu_cores", "4", "cpu_logical_cores", "8", "memory", "16000", "cpu_vendor", "v",
                       "cpu_model", "cm", "cpu_speed", "3000", "language", "en-GB", "utc", "Z", "extra", "x" }),
          R"({"name":"startup","params":{"version":"1.2.5","host":"Harbrook","host_file":"harbrook","os":"Linux","device":"pc",
              "manufacturer":"m","cpu_cores":"4","cpu_logical_cores":"8","memory":"16000","cpu_vendor":"v","cpu_model":"cm",
              "cpu_speed":"3000","language":"en-GB","utc":"Z"}})" },
        { 1, params ({ "event_time", "t", "version", "1.2.5", "duration_milliseconds", "120000", "total_time", "2", "usage_minutes", "1",
                       "parameter_air", "3", "parameter_output", "9", "doubleclick", "2" }),
          R"({"name":"shutdown","params":{"version":"1.2.5","total_time":"2","usage_minutes":"1","parameter_formant":"0",
              "parameter_attack":"0","parameter_air":"3","parameter_transpose":"0","parameter_finetune":"0","parameter_pitchbend":"0",
              "parameter_power":"0","parameter_vibrato_auto":"0","parameter_vibrato_manual":"0","parameter_presence":"0",
              "parameter_output":"9","doubleclick":"2"}})" },
        { 2, params ({ "version", "1.2.5", "screen_width", "1920", "screen_height", "1080", "screen_dpi", "96", "screen_scale", "1",
                       "window_width", "780", "window_height", "664", "window_scale", "1.5" }),
          R"({"name":"close_window","params":{"version":"1.2.5","screen_width":"1920","screen_height":"1080","screen_dpi":"96",
              "screen_scale":"1","window_width":"780","window_height":"664","window_scale":"1.5"}})" },
        { 3, params ({ "event_time", "t", "version", "1.2.5", "voice", "bank-1", "session_id", "77", "engagement_time_msec", "4006" }),
          R"({"name":"voice_load","params":{"version":"1.2.5","voice":"bank-1","session_id":77,"engagement_time_msec":4006}})" },
        { 4, params ({ "event_time", "t", "version", "1.2.5", "voice", "", "singer_style", "-1", "voicing_seconds", "1" }),
          R"({"name":"smpl_voice_synth","params":{"version":"1.2.5","voice":"","singer_style":"-1","voicing_seconds":"1"}})" },
        { 5, params ({ "event_time", "t", "version", "1.2.5", "synth_time", "5", "debug_mode", "1" }),
          R"({"name":"synth_time","params":{"version":"1.2.5","synth_time":"5","debug_mode":true}})" },
        { 6, params ({ "event_time", "t", "version", "1.2.5", "default_phoneme", "Ahh \"quoted\"" }),
          R"({"name":"delete_plugin","params":{"version":"1.2.5","default_phoneme":"Ahh \"quoted\""}})" },
    };
    return cases;
}

//==============================================================================
/** JSON values equal in type, value and member order (juce::var's own == compares objects by identity). */
inline ::testing::AssertionResult jsonEquals (const juce::var& expected, const juce::var& actual, const juce::String& path = "$")
{
    // Names the kind of a value. 32-bit and 64-bit integers share one name, as the parser chooses
    // between them by size, but 77, 77.0 and "77" are three different kinds.
    const auto typeOf = [] (const juce::var& v) -> juce::String
    {
        if (v.isVoid() || v.isUndefined()) return "null";
        if (v.isBool()) return "bool";
        if (v.isInt() || v.isInt64()) return "integer";
        if (v.isDouble()) return "double";
        if (v.isString()) return "string";
        if (v.isArray()) return "array";
        if (v.isObject()) return "object";
        return "other";
    };

    if (typeOf (expected) != typeOf (actual))
        return ::testing::AssertionFailure() << path << ": " << typeOf (expected) << " expected, " << typeOf (actual) << " found ("
                                             << juce::JSON::toString (actual, true) << ")";

    if (expected.isArray())
    {
        // Checked before the loop, which would otherwise miss extra elements and read past the end
        // of a shorter array.
        if (expected.size() != actual.size())
            return ::testing::AssertionFailure() << path << ": " << expected.size() << " elements expected, " << actual.size() << " found";
        // Stops at the first difference. The path grows on the way down, for instance to
        // "$.events[0].params.session_id", so the message says where it was.
        for (int i = 0; i < expected.size(); ++i)
            if (auto r = jsonEquals (expected[i], actual[i], path + "[" + juce::String (i) + "]"); ! r)
                return r;
        return ::testing::AssertionSuccess();
    }

    if (expected.isObject())
    {
        const auto& e = expected.getDynamicObject()->getProperties();
        const auto& a = actual.getDynamicObject()->getProperties();
        juce::StringArray expectedNames, actualNames;
        for (const auto& p : e) expectedNames.add (p.name.toString());
        for (const auto& p : a) actualNames.add (p.name.toString());
        // Compares the names in order, so a missing, an extra or a moved member fails here, and
        // the message lists both sides.
        if (expectedNames != actualNames)
            return ::testing::AssertionFailure() << path << ": members [" << expectedNames.joinIntoString (",") << "] expected, ["
                                                 << actualNames.joinIntoString (",") << "] found";
        // The names are known to match by now, so each lookup finds its member.
        for (const auto& p : e)
            if (auto r = jsonEquals (p.value, a[p.name], path + "." + p.name.toString()); ! r)
                return r;
        return ::testing::AssertionSuccess();
    }

    // Both values have the same kind here, so testing the expected one is enough. Integers are
    // compared as 64-bit, which lets an int equal an int64 of the same value. Two nulls are equal,
    // and doubles must match exactly.
    const bool same = expected.isString() ? expected.toString() == actual.toString()
                    : expected.isBool()   ? (bool) expected == (bool) actual
                    : (expected.isInt() || expected.isInt64()) ? (juce::int64) expected == (juce::int64) actual
                    : expected.isVoid() || expected == actual;
    if (! same)
        return ::testing::AssertionFailure() << path << ": " << juce::JSON::toString (expected, true) << " expected, "
                                             << juce::JSON::toString (actual, true) << " found";
    return ::testing::AssertionSuccess();
}

inline juce::var parseJson (const std::string& text)
{
    // Reads the bytes as UTF-8 with their length given. Text that is not valid JSON gives a void
    // value, which jsonEquals reports as "null".
    return juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int) text.size()));
}
} // namespace LiravaTest
