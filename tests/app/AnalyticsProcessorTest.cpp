// The processor's analytics hooks end to end: the set-up posted by the first instance, "delete_plugin"
// from every instance, the last instance's "shutdown" with the merged totals, and what reaches a
// loopback collector named in "services.json".
#include <gtest/gtest.h>

#include <deque>

#include "AppTestSupport.h"
#include "plugin/EditorState.h"
#include "plugin/PluginProcessor.h"
#include "settings/SettingsFiles.h"
#include "settings/analytics/AnalyticsEventContext.h"
#include "settings/analytics/AnalyticsSetup.h"
#include "settings/analytics/AnalyticsValues.h"
#include "settings/analytics/GoogleAnalyticsDestination.h"
#include "settings/analytics/UnsentEventsFile.h"
#include "tests/app/AnalyticsTestSupport.h"

#include <functional>

using namespace Zel::lrva;
using namespace Zel::lrva::Analytics;

namespace
{
class AnalyticsProcessorTest : public LiravaTest::AppTest
{
protected:
    void configure (bool consent)
    {
        LiravaTest::writeUsageConsent (getGlobalSettingsFile(), consent); // makes the folder
        LiravaTest::writeServicesFile (folders.settings.getChildFile ("services.json"), collector.hostSetting());
    }

    static bool setUp() { return LiravaTest::runPostedTasksUntil ([] { return AnalyticsSetup::findDestination() != nullptr; }, 5000); }

    /** Names of the events the collector received, in order. */
    juce::StringArray receivedNames() const
    {
        juce::StringArray names;
        for (const auto& request : collector.getRequests())
        {
            const auto body = LiravaTest::parseJson (request.body);
            for (const auto& event : *body["events"].getArray())
                names.add (event["name"].toString());
        }
        return names;
    }

    bool receivedUntil (const juce::StringArray& names, int timeoutMs = 10000) const
    {
        for (int waited = 0; waited < timeoutMs; waited += 10)
        {
            if (receivedNames() == names)
                return true;
            juce::Thread::sleep (10);
        }
        return false;
    }

    /** Events an earlier run left unsent, then a run of one processor with the consent file as
        `prepare` leaves it: the names in the events file once the destination is gone. */
    juce::StringArray earlierEventsAfterARun (const std::function<void()>& prepare)
    {
        configure (true);
        const auto eventsFile = folders.settings.getChildFile (UnsentEventsFile::fileName);
        EXPECT_TRUE (UnsentEventsFile::append (eventsFile, { LiravaTest::makeEvent ("earlier", shutdownEvent, {}) }));
        prepare();

        auto processor = std::make_unique<AudioPluginAudioProcessor>();
        EXPECT_TRUE (setUp());
        // The destination's thread has taken the events in (the file goes as they are read).
        EXPECT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return ! eventsFile.exists(); }, 10000));
        processor.reset();
        juce::Analytics::getInstance()->getDestinations().clear();

        juce::StringArray names;
        std::deque<juce::AnalyticsDestination::AnalyticsEvent> events;
        UnsentEventsFile::restore (eventsFile, events);
        for (const auto& event : events)
            names.add (event.name);
        return names;
    }

    LiravaTest::LoopbackCollector collector;
    LiravaTest::ScopedAnalytics analytics;
    LiravaTest::ScopedLogCapture log;
};
} // namespace

TEST_F (AnalyticsProcessorTest, OneSessionFromStartupToShutdownReachesTheCollector)
{
    configure (true);
    auto processor = std::make_unique<AudioPluginAudioProcessor>();
    ASSERT_TRUE (setUp());
    EXPECT_FALSE (processor->getAnalyticsContext().countingDisabled.load());
    ASSERT_TRUE (receivedUntil ({ "startup" }));

    auto& context = processor->getAnalyticsContext();
    context.clickCounts["parameter_air"] = 3;
    context.clickCounts["parameter_custom"] = 1; // counted, merged, but not a reported counter
    context.doubleClickCount = 2;
    context.usageTimeMs = 120000;
    processor->getEditorState().setProperty (Editor::SequenceDefaultLyric, "Ooh", nullptr);

    auto* destination = AnalyticsSetup::findDestination();
    const auto sessionStart = destination->eventContext->startTimeMs;
    EXPECT_EQ (sessionStart, context.startTimeMs);
    processor.reset();

    // The last instance folded its counters into the session and reported it.
    const auto& session = *destination->eventContext;
    EXPECT_EQ (session.clickCounts.at ("parameter_air").load(), 3);
    EXPECT_EQ (session.clickCounts.at ("parameter_custom").load(), 1);
    EXPECT_GE (session.endTimeMs, sessionStart);

    const auto deleted = analytics.eventsOfType (deletePluginEvent);
    const auto shutdown = analytics.eventsOfType (shutdownEvent);
    ASSERT_EQ (deleted.size(), 1u);
    ASSERT_EQ (shutdown.size(), 1u);
    EXPECT_EQ (deleted[0].parameters["default_phoneme"], "Ooh");

    const auto& p = shutdown[0].parameters;
    EXPECT_EQ (p.getAllKeys().joinIntoString (","),
               "event_time,version,duration_milliseconds,total_time,usage_minutes,parameter_formant,parameter_attack,parameter_air,"
               "parameter_transpose,parameter_finetune,parameter_pitchbend,parameter_power,parameter_vibrato_auto,"
               "parameter_vibrato_manual,parameter_presence,parameter_output,doubleclick,session_id,engagement_time_msec");
    EXPECT_EQ (p["usage_minutes"], "2");
    EXPECT_EQ (p["parameter_air"], "3");
    EXPECT_EQ (p["parameter_output"], "0");
    EXPECT_EQ (p["doubleclick"], "2");
    EXPECT_EQ (p["total_time"], "0");
    EXPECT_EQ (p["session_id"], *session.sessionId);

    ASSERT_TRUE (receivedUntil ({ "startup", "delete_plugin", "shutdown" }));
    for (const auto& message : log.getMessages())
        EXPECT_FALSE (message.contains (LiravaTest::testApiSecret)) << message;
}

TEST_F (AnalyticsProcessorTest, OnlyTheLastOfTwoInstancesReportsTheSessionAndThereIsOneDestination)
{
    configure (true);
    auto first = std::make_unique<AudioPluginAudioProcessor>();
    auto second = std::make_unique<AudioPluginAudioProcessor>();
    ASSERT_TRUE (setUp());
    LiravaTest::runPostedTasks();

    first->getAnalyticsContext().clickCounts["parameter_power"] = 5; // closed first: not merged
    second->getAnalyticsContext().clickCounts["parameter_power"] = 1;

    first.reset();
    EXPECT_EQ (analytics.eventsOfType (deletePluginEvent).size(), 1u);
    EXPECT_TRUE (analytics.eventsOfType (shutdownEvent).empty());

    second.reset();
    const auto shutdown = analytics.eventsOfType (shutdownEvent);
    ASSERT_EQ (shutdown.size(), 1u);
    EXPECT_EQ (shutdown[0].parameters["parameter_power"], "1");
    EXPECT_EQ (analytics.eventsOfType (startupEvent).size(), 1u);

    // A new instance later in the process: a new session in the same destination.
    auto* destination = AnalyticsSetup::findDestination();
    const auto firstSession = *destination->eventContext->sessionId;
    auto third = std::make_unique<AudioPluginAudioProcessor>();
    LiravaTest::runPostedTasksUntil ([&] { return analytics.eventsOfType (startupEvent).size() == 2; }, 5000);
    EXPECT_EQ (AnalyticsSetup::findDestination(), destination);
    EXPECT_NE (*destination->eventContext->sessionId, firstSession);
    third.reset();

    int ours = 0;
    for (auto* d : juce::Analytics::getInstance()->getDestinations())
        ours += dynamic_cast<GoogleAnalyticsDestination*> (d) != nullptr ? 1 : 0;
    EXPECT_EQ (ours, 1);
    ASSERT_TRUE (receivedUntil ({ "startup", "delete_plugin", "delete_plugin", "shutdown", "startup", "delete_plugin", "shutdown" }));
}

TEST_F (AnalyticsProcessorTest, WithoutConsentNothingIsSentOrKept)
{
    configure (false);
    auto processor = std::make_unique<AudioPluginAudioProcessor>();
    ASSERT_TRUE (setUp()) << "the destination exists all the same";
    EXPECT_TRUE (processor->getAnalyticsContext().countingDisabled.load());

    // A later instance runs no set-up of its own: it starts from the stored answer all the same.
    auto second = std::make_unique<AudioPluginAudioProcessor>();
    EXPECT_TRUE (second->getAnalyticsContext().countingDisabled.load());
    second.reset();

    processor->getAnalyticsContext().setVoice ("bank");
    processor.reset();

    EXPECT_TRUE (analytics.events().empty()) << "juce::Analytics was suspended";

    // Even an event that reaches the destination directly is refused.
    auto* destination = AnalyticsSetup::findDestination();
    destination->logEvent (LiravaTest::makeEvent ("shutdown", shutdownEvent, {}));
    EXPECT_EQ (destination->getNumQueuedEvents(), 0);

    juce::Analytics::getInstance()->getDestinations().clear();
    EXPECT_EQ (collector.getNumRequests(), 0u);
    EXPECT_FALSE (folders.settings.getChildFile ("analytics_events.xml").exists());
}

TEST_F (AnalyticsProcessorTest, AnInstanceClosedBeforeItsSetUpRanLeavesNoDestination)
{
    configure (true);
    auto processor = std::make_unique<AudioPluginAudioProcessor>();
    processor.reset();
    LiravaTest::runPostedTasks();

    EXPECT_EQ (AnalyticsSetup::findDestination(), nullptr);
    EXPECT_TRUE (analytics.eventsOfType (startupEvent).empty());
    EXPECT_TRUE (analytics.eventsOfType (shutdownEvent).empty());
    EXPECT_EQ (analytics.eventsOfType (deletePluginEvent).size(), 1u) << "handed to juce::Analytics, which had no destination of ours";
}

TEST_F (AnalyticsProcessorTest, UnsentEventsOutliveAConsentFileSetAsideAndGoOnlyWithANo)
{
    // The consent file damaged since: set aside, it answers nothing, so nothing is sent and the
    // events wait for the answer the consent window asks for again.
    const auto damaged = earlierEventsAfterARun ([] { ASSERT_TRUE (getGlobalSettingsFile().replaceWithText ("damaged")); });
    EXPECT_EQ (damaged.joinIntoString (","), "earlier");
    EXPECT_EQ (collector.getNumRequests(), 0u);
}

TEST_F (AnalyticsProcessorTest, UnsentEventsGoWithARefusal)
{
    const auto refused = earlierEventsAfterARun ([] { LiravaTest::writeUsageConsent (getGlobalSettingsFile(), false); });
    EXPECT_TRUE (refused.isEmpty()) << refused.joinIntoString (",");
    EXPECT_EQ (collector.getNumRequests(), 0u);
}
